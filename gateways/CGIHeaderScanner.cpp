/*
 * Checks and then rewrites the header block a CGI child prints before its body. scan() is called
 * again and again with the growing output. It keeps `scanned` at the first line not yet checked,
 * and at the first empty line it records `end` and reports COMPLETE, or it stops for good through
 * refuse(), which stores the fault. After COMPLETE, interpret() reads the first getEnd() bytes,
 * takes out Status and Location, and rebuilds the remaining lines with CR LF endings. parseStatus
 * serves both: scan() uses it to refuse a bad Status line, and interpret() uses it to read the
 * code.
 */
#include "gateways/CGIHeaderScanner.h"

#include <cstring>
#include <strings.h>

namespace {

// A name the client's parser reads as one field name and nothing else.
bool isToken(const unsigned char* p, const unsigned char* end) {
    // An empty name, as in ": value", is not a token.
    if (p == end) {
        return false;
    }
    for (; p < end; ++p) {
        const unsigned char c = *p;
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // strchr also matches the string's terminating zero, so without the c == 0 test a zero
        // byte in a name would pass as a separator.
        if (!alnum && (c == 0 || std::strchr("!#$%&'*+-.^_`|~", c) == nullptr)) {
            return false;
        }
    }
    return true;
}

// A lone carriage return or another control byte would let a client see a line the block
// does not have.
bool isFieldValue(const unsigned char* p, const unsigned char* end) {
    for (; p < end; ++p) {
        // HTAB is the only control byte allowed, DEL is refused as well, and bytes from 0x80 up
        // pass.
        if ((*p < 0x20 && *p != '\t') || *p == 0x7F) {
            return false;
        }
    }
    return true;
}

bool nameIs(const unsigned char* p, size_t length, const char* name) {
    // The lengths are compared first, so "Stat" and "Statusx" never match; strncasecmp then makes
    // "STATUS" equal to "Status".
    return std::strlen(name) == length &&
           strncasecmp(reinterpret_cast<const char*>(p), name, length) == 0;
}

} // namespace

// NONE leaves the switch and gets the empty string, as does any value outside the enum.
const char* CGIHeaderScanner::describe(Fault fault) {
    switch (fault) {
    case Fault::NONE:
        break;
    case Fault::NOT_A_FIELD:
        return "a line of the header block is not a header field";
    case Fault::BAD_NAME:
        return "a header field name is not a token";
    case Fault::BAD_VALUE:
        return "a header field value holds a control character";
    case Fault::BAD_STATUS:
        return "the Status field holds no code from 100 to 599";
    case Fault::TOO_LONG:
        return "the header block is too long";
    }
    return "";
}

CGIHeaderScanner::State CGIHeaderScanner::refuse(Fault why) {
    fault = why;
    state = State::MALFORMED;
    return state;
}

CGIHeaderScanner::State CGIHeaderScanner::scan(const unsigned char* output, size_t length) {
    // Once the state has left NEED_MORE, every later call returns the same verdict without looking
    // at the bytes.
    while (state == State::NEED_MORE) {
        // The search starts at `scanned`, so each call must pass at least the bytes of the call
        // before.
        const void* found = std::memchr(output + scanned, '\n', length - scanned);
        if (found == nullptr) {
            // Example: 70000 bytes without any line feed are refused at once, while 60000 stay
            // NEED_MORE until more output arrives.
            if (length > HEADER_LIMIT) {
                refuse(Fault::TOO_LONG);
            }
            break;
        }
        const size_t lineEnd =
            static_cast<size_t>(static_cast<const unsigned char*>(found) - output);
        // Past the limit even when its lines came whole: the verdict must not depend on how
        // the output was cut into reads.
        if (lineEnd >= HEADER_LIMIT) {
            refuse(Fault::TOO_LONG);
            break;
        }
        size_t contentEnd = lineEnd;
        // The contentEnd > scanned test keeps the CR strip inside the current line, so a line of
        // only "\r\n" counts as empty and ends the block.
        if (contentEnd > scanned && output[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        if (contentEnd == scanned) {
            // Example: for "Status: 200\r\n\r\nhi" the empty line's feed is at 14, so getEnd() is
            // 15, the first byte of "hi".
            end = lineEnd + 1;
            state = State::COMPLETE;
            break;
        }
        const unsigned char* line = output + scanned;
        const unsigned char* lineStop = output + contentEnd;
        // Only the first colon splits the name from the value, so a value such as "12:30" may hold
        // more colons.
        const auto* colon =
            static_cast<const unsigned char*>(std::memchr(line, ':', contentEnd - scanned));
        if (colon == nullptr) {
            refuse(Fault::NOT_A_FIELD);
            break;
        }
        if (!isToken(line, colon)) {
            refuse(Fault::BAD_NAME);
            break;
        }
        if (!isFieldValue(colon + 1, lineStop)) {
            refuse(Fault::BAD_VALUE);
            break;
        }
        if (nameIs(line, static_cast<size_t>(colon - line), "Status") &&
            parseStatus(colon + 1, lineStop) == 0) {
            refuse(Fault::BAD_STATUS);
            break;
        }
        // Only a line that passed every check moves `scanned`; an unfinished last line is looked
        // at again on the next call.
        scanned = lineEnd + 1;
    }
    return state;
}

CGIHeaderScanner::Block CGIHeaderScanner::interpret(const unsigned char* block, size_t length) {
    Block out;
    out.kept.resize(static_cast<KvULong>(length + length / 8 + 3));
    size_t pos = 0;
    while (pos < length) {
        const unsigned char* line = block + pos;
        const unsigned char* newline =
            static_cast<const unsigned char*>(std::memchr(line, '\n', length - pos));
        // A last line without a line feed ends at `length`, and it still goes into `kept` with CR
        // LF added.
        const size_t next = newline == nullptr ? length : static_cast<size_t>(newline - block) + 1;
        const unsigned char* lineEnd = newline == nullptr ? block + length : newline;
        if (lineEnd > line && lineEnd[-1] == '\r') {
            --lineEnd;
        }
        const unsigned char* colon =
            static_cast<const unsigned char*>(std::memchr(line, ':', lineEnd - line));
        bool keep = true;
        // A line without a colon, which after a COMPLETE scan can only be the final empty line, is
        // kept, so `kept` still ends with an empty CR LF line.
        if (colon != nullptr) {
            const size_t nameLength = static_cast<size_t>(colon - line);
            if (nameIs(line, nameLength, "Status")) {
                const unsigned code = parseStatus(colon + 1, lineEnd);
                // A Status line without a valid code stays in `kept` as an ordinary line.
                if (code != 0) {
                    out.status = code;
                    keep = false;
                }
            } else if (nameIs(line, nameLength, "Location")) {
                // Location is only noted; its line stays in `kept` and reaches the client
                // unchanged.
                out.location = true;
            } else if (nameIs(line, nameLength, "Connection") || nameIs(line, nameLength, "Date")) {
                // The server writes its own, once.
                keep = false;
            }
        }
        if (keep) {
            out.kept.append(line, static_cast<KvULong>(lineEnd - line));
            out.kept.append("\r\n");
        }
        pos = next;
    }
    return out;
}

unsigned CGIHeaderScanner::parseStatus(const unsigned char* p, const unsigned char* end) {
    // Example: " 404 Not Found" gives 404, while "40", "4040", "404x" and "099" all give 0.
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    unsigned code = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        code = code * 10 + static_cast<unsigned>(*p - '0');
        // Returning at the fourth digit keeps a long run of digits from overflowing `code`.
        if (++digits > 3) {
            return 0;
        }
    }
    if (digits != 3 || code < 100 || code > 599 ||
        (p < end && *p != ' ' && *p != '\t' && *p != '\r')) {
        return 0;
    }
    return code;
}

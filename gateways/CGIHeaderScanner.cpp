#include "gateways/CGIHeaderScanner.h"

#include <cstring>
#include <strings.h>

namespace {

bool isHeaderName(const unsigned char* p, const unsigned char* end) {
    if (p == end) {
        return false;
    }
    for (; p < end; ++p) {
        if (*p <= 32 || *p >= 127) {
            return false;
        }
    }
    return true;
}

bool nameIs(const unsigned char* p, size_t length, const char* name) {
    return std::strlen(name) == length &&
           strncasecmp(reinterpret_cast<const char*>(p), name, length) == 0;
}

} // namespace

CGIHeaderScanner::State CGIHeaderScanner::scan(const unsigned char* output, size_t length) {
    while (state == State::NEED_MORE) {
        const void* found = std::memchr(output + scanned, '\n', length - scanned);
        if (found == nullptr) {
            if (length > HEADER_LIMIT) {
                state = State::NOT_A_HEADER;
            }
            break;
        }
        const size_t lineEnd =
            static_cast<size_t>(static_cast<const unsigned char*>(found) - output);
        // Past the limit even when its lines came whole: the verdict must not depend on how
        // the output was cut into reads.
        if (lineEnd >= HEADER_LIMIT) {
            state = State::NOT_A_HEADER;
            break;
        }
        size_t contentEnd = lineEnd;
        if (contentEnd > scanned && output[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        if (contentEnd == scanned) {
            end = lineEnd + 1;
            state = State::COMPLETE;
            break;
        }
        const void* colon = std::memchr(output + scanned, ':', contentEnd - scanned);
        if (colon == nullptr ||
            !isHeaderName(output + scanned, static_cast<const unsigned char*>(colon))) {
            state = State::NOT_A_HEADER;
            break;
        }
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
        const size_t next = newline == nullptr ? length : static_cast<size_t>(newline - block) + 1;
        const unsigned char* lineEnd = newline == nullptr ? block + length : newline;
        if (lineEnd > line && lineEnd[-1] == '\r') {
            --lineEnd;
        }
        const unsigned char* colon =
            static_cast<const unsigned char*>(std::memchr(line, ':', lineEnd - line));
        bool keep = true;
        if (colon != nullptr) {
            const size_t nameLength = static_cast<size_t>(colon - line);
            if (nameIs(line, nameLength, "Status")) {
                const unsigned code = parseStatus(colon + 1, lineEnd);
                if (code != 0) {
                    out.status = code;
                    keep = false;
                }
            } else if (nameIs(line, nameLength, "Location")) {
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
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    unsigned code = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        code = code * 10 + static_cast<unsigned>(*p - '0');
        if (++digits > 3) {
            return 0;
        }
    }
    if (digits != 3 || code < 100 || (p < end && *p != ' ' && *p != '\t' && *p != '\r')) {
        return 0;
    }
    return code;
}

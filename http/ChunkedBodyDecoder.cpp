/*
 * Turns a chunked request body into its plain bytes one feed at a time. Every parse position lives
 * in fields, so a size line or chunk split between calls resumes where it stopped. feed runs a
 * phase machine: hex size digits, then blanks or an ignored extension up to the line end, then a
 * bulk copy of the chunk data and the line end after it. After a zero size it reads trailer lines
 * up to an empty one. refuse freezes the decoder with a status and message that later feed and
 * finish calls only report.
 */
#include "http/ChunkedBodyDecoder.h"

#include "http/HTTPPathDecoder.h"

namespace {

const char* const MALFORMED = "Bad HTTP request. Malformed chunked body.";

// KvString counts in 32 bits; data is appended in pieces that stay below that.
constexpr uint64_t APPEND_STEP = uint64_t(1) << 30;

} // namespace

ChunkedBodyDecoder::ChunkedBodyDecoder(uint64_t limit)
    : limit(limit), decodedSize(0), chunkSize(0), remaining(0), sizeDigits(0), lineBytes(0),
      trailerBytes(0), trailerLine(0), trailerColon(false), pendingCR(false), phase(Phase::SIZE),
      state(State::NEED_MORE), status(0) {}

// Once state leaves NEED_MORE, feed and finish return it at once with nothing consumed.
ChunkedBodyDecoder::Result ChunkedBodyDecoder::refuse(int code, const char* message,
                                                      size_t consumed) {
    state = State::REFUSED;
    status = code;
    errorMessage = message;
    return {state, consumed};
}

// Clearing the size-line counters lets the next size line, after this chunk's data, start from
// zero.
void ChunkedBodyDecoder::endSizeLine() {
    if (chunkSize == 0) {
        phase = Phase::TRAILER;
    } else {
        remaining = chunkSize;
        phase = Phase::DATA;
    }
    chunkSize = 0;
    sizeDigits = 0;
    lineBytes = 0;
}

ChunkedBodyDecoder::Result ChunkedBodyDecoder::feed(const void* data, size_t size, KvString& out) {
    if (state != State::NEED_MORE) {
        return {state, 0};
    }
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // Exact-fit strings would otherwise reallocate once per chunk of this call.
    const uint64_t most = size < limit - decodedSize ? size : limit - decodedSize;
    const uint64_t spare = out.getBufLength() - 1 - out.length();
    // There is no pre-sizing in the trailer, which adds no output, or once the string would reach
    // APPEND_STEP.
    if (phase != Phase::TRAILER && most > spare && out.length() + most < APPEND_STEP) {
        out.resize(static_cast<KvULong>(out.length() + most));
    }
    size_t i = 0;
    while (i < size) {
        if (phase == Phase::DATA) {
            // Copies as much of the current chunk as this call holds, at most APPEND_STEP at a
            // time; the loop comes back here for the rest.
            const uint64_t left = size - i;
            uint64_t n = remaining < left ? remaining : left;
            n = n < APPEND_STEP ? n : APPEND_STEP;
            out.append(in + i, static_cast<KvULong>(n));
            decodedSize += n;
            remaining -= n;
            i += static_cast<size_t>(n);
            if (remaining == 0) {
                phase = Phase::DATA_END;
            }
            continue;
        }
        const unsigned char c = in[i];
        if (phase == Phase::SIZE) {
            const int digit = HTTPPathDecoder::hexValue(c);
            if (digit >= 0) {
                if (++sizeDigits > MAX_SIZE_DIGITS) {
                    return refuse(400, "Bad HTTP request. Chunk size out of range.", i);
                }
                // Sixteen digits fill 64 bits exactly, so the shift never drops one.
                chunkSize = (chunkSize << 4) | static_cast<uint64_t>(digit);
                lineBytes++;
                i++;
                continue;
            }
            // A line with no digits, such as an empty one or one starting with ';', is malformed.
            if (sizeDigits == 0) {
                return refuse(400, MALFORMED, i);
            }
            // Refused before any of the chunk's data is taken.
            if (chunkSize > limit - decodedSize) {
                return refuse(413, "Request body too large.", i);
            }
            // The non-digit byte is not consumed yet; it is handled below as the first byte after
            // the digits.
            phase = Phase::SIZE_SPACE;
        }
        // Line ends count too, so even a run of short trailer lines stays bounded.
        if (phase == Phase::TRAILER && ++trailerBytes > MAX_TRAILER) {
            return refuse(400, "Bad HTTP request. Chunk trailer too large.", i);
        }
        if (pendingCR && c != '\n') {
            return refuse(400, "Bad HTTP request. Carriage return without line feed.", i);
        }
        i++;
        if (c == '\r') {
            pendingCR = true;
            continue;
        }
        if (c == '\n') {
            pendingCR = false;
            switch (phase) {
            case Phase::DATA_END:
                phase = Phase::SIZE;
                break;
            case Phase::TRAILER:
                // An empty line ends the body, and i already counts its line feed. For
                // 5\r\nhello\r\n0\r\n\r\n consumed is 15, and any later bytes stay with the
                // caller.
                if (trailerLine == 0) {
                    state = State::COMPLETE;
                    return {state, i};
                }
                if (!trailerColon) {
                    return refuse(400, MALFORMED, i - 1);
                }
                trailerLine = 0;
                trailerColon = false;
                break;
            default:
                endSizeLine();
                break;
            }
            continue;
        }
        // Offending bytes are left out of consumed, hence i - 1 after the increment above.
        switch (phase) {
        case Phase::SIZE_SPACE:
            if (c == ';') {
                phase = Phase::EXTENSION;
            } else if (c != ' ' && c != '\t') {
                return refuse(400, MALFORMED, i - 1);
            }
            break;
        case Phase::TRAILER:
            trailerLine++;
            trailerColon = trailerColon || c == ':';
            continue;
        case Phase::DATA_END:
            return refuse(400, MALFORMED, i - 1);
        default:
            break;
        }
        // Digits, blanks and extension bytes count here; CR and LF do not.
        if (++lineBytes > MAX_SIZE_LINE) {
            return refuse(400, "Bad HTTP request. Chunk size line too long.", i - 1);
        }
    }
    return {state, size};
}

ChunkedBodyDecoder::Result ChunkedBodyDecoder::finish() {
    if (state != State::NEED_MORE) {
        return {state, 0};
    }
    // Called before COMPLETE, this means the stream ended mid-body.
    return refuse(400, "Bad HTTP request. Chunked body ended early.", 0);
}

#ifndef HTTP_CHUNKEDBODYDECODER_H
#define HTTP_CHUNKEDBODYDECODER_H

#include <cstddef>
#include <cstdint>

#include "kvbase/core/KvString.h"

// Decodes a chunked request body from bytes as they arrive, without a socket: feed what came,
// take the decoded bytes, learn whether the body ended and how many of the bytes it used.
// Chunk data is copied through in bulk; only size lines and trailers are looked at byte by
// byte. Lines end at a line feed, one carriage return right before it belongs to the line end
// and any other one is refused, as in the head parser. Every count is bounded: at most 16 hex
// digits of chunk size, MAX_SIZE_LINE bytes of size line (extensions are skipped, never kept),
// MAX_TRAILER bytes of trailer section (discarded), and the decoded size never passes the
// limit. One decoder per body; used by one thread.
class ChunkedBodyDecoder {
public:
    enum class State {
        NEED_MORE, // every byte taken; the body goes on
        COMPLETE,  // the last chunk and the trailer section ended among the bytes
        REFUSED    // getStatus() and getErrorMessage() say why
    };
    struct Result {
        State state;
        // Bytes of this call that belong to the body; after REFUSED, those before the
        // offending byte.
        size_t consumed;
    };

    static constexpr size_t MAX_SIZE_DIGITS = 16;
    static constexpr size_t MAX_SIZE_LINE = 4096;
    static constexpr size_t MAX_TRAILER = 65536;

    // `limit`: decoded bytes allowed; a chunk that would pass it is refused with 413 before
    // any of its data is taken.
    explicit ChunkedBodyDecoder(uint64_t limit);

    // Appends the decoded bytes of `data` to `out`. The caller passes them on and empties
    // `out` (truncate(0) keeps its buffer for the next call); a call adds at most `size`
    // bytes. After COMPLETE or REFUSED it takes nothing more and repeats that state.
    Result feed(const void* data, size_t size, KvString& out);
    // The peer ended the stream: REFUSED (400) unless the body was complete.
    Result finish();

    State getState() const { return state; }
    // 400 for a malformed body, 413 past the limit; 0 while not refused.
    int getStatus() const { return status; }
    const KvString& getErrorMessage() const { return errorMessage; }
    uint64_t getDecodedSize() const { return decodedSize; }

private:
    enum class Phase {
        SIZE,       // hex digits of a chunk size
        SIZE_SPACE, // blanks after the digits: only ";" or the line end may follow
        EXTENSION,  // skipped up to the line end
        DATA,       // chunk data still to copy
        DATA_END,   // the line end after chunk data
        TRAILER     // trailer lines up to the empty one
    };

    Result refuse(int code, const char* message, size_t consumed);
    // After the line end of a size line: data follows, or the trailer after the last chunk.
    void endSizeLine();

    const uint64_t limit;
    uint64_t decodedSize;
    uint64_t chunkSize; // of the size line being read
    uint64_t remaining; // data bytes of the current chunk still to come
    size_t sizeDigits;
    size_t lineBytes;    // of the size line, without its line end
    size_t trailerBytes; // of the whole trailer section
    size_t trailerLine;  // bytes of the current trailer line
    bool trailerColon;   // the current trailer line has a ":"
    bool pendingCR;
    Phase phase;
    State state;
    int status;
    KvString errorMessage;
};

#endif

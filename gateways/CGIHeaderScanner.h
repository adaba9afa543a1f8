#ifndef GATEWAYS_CGIHEADERSCANNER_H
#define GATEWAYS_CGIHEADERSCANNER_H

#include <cstddef>

#include "kvbase/core/KvString.h"

// Finds the header block at the start of a CGI child's output, without pipes or processes:
// feed it the output collected so far, learn whether a block ends in it, and then read the
// block's Status and Location fields. A line that is not a header field, or a block beyond
// HEADER_LIMIT, means the output has no header block and passes as it came. Lines end at a line
// feed, with or without a carriage return before it. Used by one thread.
class CGIHeaderScanner {
public:
    // A child's header block longer than this is not looked at.
    static constexpr size_t HEADER_LIMIT = 65536;

    enum class State {
        NEED_MORE,   // no verdict yet: feed the output again once more has come
        COMPLETE,    // a header block ends at getEnd()
        NOT_A_HEADER // the output starts with something else
    };

    // What the block says, and the block as it goes to the client.
    struct Block {
        unsigned status = 0;   // of a valid "Status:" line, 0 without one
        bool location = false; // a "Location:" line is present
        // Every other line as written, each ended by CR LF, the empty line included; a child's
        // Connection and Date lines are dropped (the server writes its own).
        KvString kept;
    };

    // `output` is everything the child printed so far, from its first byte; every call passes
    // the same bytes again, with more at the end. Lines already looked at are not looked at
    // again.
    State scan(const unsigned char* output, size_t length);
    // After COMPLETE: where the body starts.
    size_t getEnd() const { return end; }

    // Reads a complete block of `length` bytes (the empty line included).
    static Block interpret(const unsigned char* block, size_t length);
    // The status code of a "Status:" value ("404 Not Found"), or 0 when it holds none.
    static unsigned parseStatus(const unsigned char* p, const unsigned char* end);

private:
    size_t scanned = 0;
    size_t end = 0;
    State state = State::NEED_MORE;
};

#endif

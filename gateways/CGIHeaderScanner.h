#ifndef GATEWAYS_CGIHEADERSCANNER_H
#define GATEWAYS_CGIHEADERSCANNER_H

#include <cstddef>

#include "kvbase/core/KvString.h"

// Finds the header block at the start of a CGI child's output, without pipes or processes:
// feed it the output collected so far, learn whether a well-formed block ends in it, and then
// read the block's Status and Location fields. Every line of the block is "Name: value" with a
// token name (the tchar set of HTTP) and no control byte but HTAB in the value; a "Status" value
// starts with a code from 100 to 599; the block ends with an empty line within HEADER_LIMIT.
// Anything else is MALFORMED, with the fault named. Lines end at a line feed, with or without a
// carriage return before it. Used by one thread.
class CGIHeaderScanner {
public:
    // A child's header block longer than this is refused.
    static constexpr size_t HEADER_LIMIT = 65536;

    enum class State {
        NEED_MORE, // no verdict yet: feed the output again once more has come
        COMPLETE,  // a header block ends at getEnd()
        MALFORMED  // the output does not start with a well-formed header block: see getFault()
    };

    enum class Fault {
        NONE,
        NOT_A_FIELD, // a line without a colon
        BAD_NAME,    // a field name that is not a token (empty, blanks, separators, bytes >= 127)
        BAD_VALUE,   // a control byte in a value (a lone carriage return, a zero byte, ...)
        BAD_STATUS,  // a Status value without a code from 100 to 599
        TOO_LONG     // no empty line within HEADER_LIMIT
    };

    // What the block says, and the block as it goes to the client.
    struct Block {
        unsigned status = 0;   // of the "Status:" line, 0 without one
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
    // After MALFORMED: why.
    Fault getFault() const { return fault; }
    // A short English text for the log.
    static const char* describe(Fault fault);

    // Reads a block of `length` bytes that scan() found COMPLETE (the empty line included).
    static Block interpret(const unsigned char* block, size_t length);
    // The status code of a "Status:" value ("404 Not Found"), or 0 when it holds none from 100
    // to 599.
    static unsigned parseStatus(const unsigned char* p, const unsigned char* end);

private:
    State refuse(Fault why);

    size_t scanned = 0;
    size_t end = 0;
    State state = State::NEED_MORE;
    Fault fault = Fault::NONE;
};

#endif

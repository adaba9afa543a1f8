#ifndef HTTP_HTTPHEADPARSER_H
#define HTTP_HTTPHEADPARSER_H

#include <cstddef>

#include "http/HTTPRequest.h"
#include "http/HTTPStatus.h"
#include "kvbase/core/KvString.h"

// Collects the lines of one request head from bytes as they arrive, without a socket: feed
// what came, learn whether the head is complete, how many of the bytes it used (the rest is
// body), or why it is refused. Every byte is looked at once. A line ends at a line feed; one
// carriage return right before it belongs to the line end, any other one is refused, since peers
// that read it as a line end would see other header lines than we do. Bounds: those of
// HTTPRequest. One parser per head; used by one thread.
class HTTPHeadParser {
public:
    enum class State {
        NEED_MORE, // every byte taken; the head goes on
        COMPLETE,  // the empty line ending the head was among the bytes
        REFUSED    // a bad head: getErrorMessage says why, getErrorStatus how to answer
    };
    struct Result {
        State state;
        size_t consumed; // bytes of this call that belong to the head
    };

    HTTPHeadParser();

    // Takes the next bytes of the stream. After COMPLETE or REFUSED it takes nothing more and
    // repeats that state.
    Result feed(const void* data, size_t size);
    // The peer ended the stream: the complete lines are the head (an unfinished last line is
    // dropped), unless a carriage return was cut off by the end (REFUSED).
    Result finish();

    // The head's lines without their line ends: the request line first.
    HTTPRequest::LineList& getLines() { return lines; }
    // The start of a line not yet ended, as far as it was taken (a refused line among them).
    const KvString& getPendingLine() const { return line; }
    const KvString& getErrorMessage() const { return errorMessage; }
    // 414 for a request line over the bound, 431 for header lines or a head over theirs, else
    // 400.
    const HTTPStatus& getErrorStatus() const { return errorStatus; }

private:
    Result refuse(const char* message, const HTTPStatus& status = HTTPStatus::BAD_REQUEST);

    HTTPRequest::LineList lines;
    KvString line;
    KvULong lineBytes;
    KvULong total;
    bool pendingCR;
    State state;
    KvString errorMessage;
    HTTPStatus errorStatus;
};

#endif

/*
 * Splits a request head into lines byte by byte and keeps its state across feed() calls: the
 * partial line, that line's length without line ends, the total bytes seen, and whether the last
 * byte was a carriage return. Bytes between line ends are copied into line in runs, not one at a
 * time. Once refuse() or the empty line sets the state, every later call returns that state with
 * nothing consumed.
 */
#include "http/HTTPHeadParser.h"

HTTPHeadParser::HTTPHeadParser()
    : line(256), lineBytes(0), total(0), pendingCR(false), state(State::NEED_MORE),
      errorStatus(HTTPStatus::BAD_REQUEST) {}

HTTPHeadParser::Result HTTPHeadParser::refuse(const char* message, const HTTPStatus& status) {
    state = State::REFUSED;
    errorMessage = message;
    errorStatus = status;
    return {state, 0};
}

HTTPHeadParser::Result HTTPHeadParser::feed(const void* data, size_t size) {
    if (state != State::NEED_MORE) {
        return {state, 0};
    }
    const char* chunk = static_cast<const char*>(data);
    // Start of the bytes not yet appended to `line`.
    size_t run = 0;
    for (size_t i = 0; i < size; i++) {
        const char c = chunk[i];
        // A refused line stays readable up to where it was refused, for the log.
        const auto keepLine = [&] { line.append(chunk + run, static_cast<KvULong>(i - run)); };
        // total counts every byte of every call, line ends included, so this bound covers the
        // whole head.
        if (++total > HTTPRequest::MAX_HEADER_BLOCK) {
            keepLine();
            return refuse("Bad HTTP request. Header too large.", lookupStatus(431));
        }
        // pendingCR survives the return, so a carriage return is allowed only right before a line
        // feed, even when the two arrive in different feed() calls.
        if (pendingCR && c != '\n') {
            keepLine();
            return refuse("Bad HTTP request. Carriage return without line feed.");
        }
        pendingCR = c == '\r';
        if (c == '\n' || c == '\r') {
            line.append(chunk + run, static_cast<KvULong>(i - run));
            run = i + 1;
        }
        if (c == '\r') {
            continue;
        }
        if (c != '\n') {
            if (++lineBytes > HTTPRequest::MAX_LINE_LENGTH) {
                keepLine();
                // The request line carries the target: too long a one is a URI too long.
                return lines.size() == 0
                           ? refuse("Bad HTTP request. Request line too long.", lookupStatus(414))
                           : refuse("Bad HTTP request. Header line too long.", lookupStatus(431));
            }
            continue;
        }
        // Example: for "Host: a\r\n\r\nBODY" the first line feed adds "Host: a"; the second finds
        // line empty and reports COMPLETE with 11 bytes consumed, leaving "BODY" to the caller.
        if (line.isEmpty()) {
            state = State::COMPLETE;
            return {state, i + 1};
        }
        if (lines.size() > HTTPRequest::MAX_HEADER_LINES) {
            return refuse("Bad HTTP request. Too many header lines.", lookupStatus(431));
        }
        lines.add(line);
        line.truncate(0);
        lineBytes = 0;
    }
    // The bytes after the last line end start the next line; every byte was taken, so consumed is
    // size.
    line.append(chunk + run, static_cast<KvULong>(size - run));
    return {state, size};
}

HTTPHeadParser::Result HTTPHeadParser::finish() {
    if (state != State::NEED_MORE) {
        return {state, 0};
    }
    if (pendingCR) {
        return refuse("Bad HTTP request. Carriage return without line feed.");
    }
    state = State::COMPLETE;
    return {state, 0};
}

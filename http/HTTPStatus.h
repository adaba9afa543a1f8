#ifndef HTTP_HTTPSTATUS_H
#define HTTP_HTTPSTATUS_H

#include "kvbase/core/KvTypes.h"

// A status code with its reason text (static text, never owned).
class HTTPStatus {
public:
    constexpr HTTPStatus(KvULong code, const char* text) : code(code), text(text) {}

    constexpr KvULong getCode() const { return code; }
    constexpr const char* getText() const { return text; }

    static const HTTPStatus CONTINUE;              // 100
    static const HTTPStatus OK;                    // 200
    static const HTTPStatus NO_CONTENT;            // 204
    static const HTTPStatus PARTIAL_CONTENT;       // 206
    static const HTTPStatus MOVED_PERMANENTLY;     // 301
    static const HTTPStatus NOT_MODIFIED;          // 304
    static const HTTPStatus BAD_REQUEST;           // 400
    static const HTTPStatus NOT_FOUND;             // 404
    static const HTTPStatus REQUEST_TIMEOUT;       // 408
    static const HTTPStatus PAYLOAD_TOO_LARGE;     // 413
    static const HTTPStatus RANGE_NOT_SATISFIABLE; // 416
    static const HTTPStatus INTERNAL_SERVER_ERROR; // 500
    static const HTTPStatus NOT_IMPLEMENTED;       // 501
    static const HTTPStatus BAD_GATEWAY;           // 502

    // Reason text of codes missing from the table.
    static constexpr const char* UNKNOWN_TEXT = "Unknown status";

private:
    KvULong code;
    const char* text;
};

// The table entry for `code`, or `code` with "Unknown status".
HTTPStatus lookupStatus(unsigned code);

#endif

/*
 * Defines the named statuses and a table of codes with their reason texts, and lookupStatus, which
 * turns a bare code into a status by searching that table. The named constants are objects
 * separate from the table entries, so a code can appear in both with the same text. lookupStatus
 * never returns one of the named objects, only a copy of a table entry or a newly made status.
 */
#include "http/HTTPStatus.h"

#include <iterator>

// constinit forces these to be built at compile time, so code that runs during dynamic static
// initialization in other files already finds them set.
constinit const HTTPStatus HTTPStatus::CONTINUE(100, "Continue");
constinit const HTTPStatus HTTPStatus::OK(200, "OK");
constinit const HTTPStatus HTTPStatus::NO_CONTENT(204, "No Content");
constinit const HTTPStatus HTTPStatus::PARTIAL_CONTENT(206, "Partial Content");
constinit const HTTPStatus HTTPStatus::MOVED_PERMANENTLY(301, "Moved Permanently");
constinit const HTTPStatus HTTPStatus::NOT_MODIFIED(304, "Not Modified");
constinit const HTTPStatus HTTPStatus::BAD_REQUEST(400, "Bad Request");
constinit const HTTPStatus HTTPStatus::NOT_FOUND(404, "Not Found");
constinit const HTTPStatus HTTPStatus::REQUEST_TIMEOUT(408, "Request Timeout");
constinit const HTTPStatus HTTPStatus::RANGE_NOT_SATISFIABLE(416,
                                                             "Requested Range Not Satisfiable");
constinit const HTTPStatus HTTPStatus::PAYLOAD_TOO_LARGE(413, "Request Entity Too Large");
constinit const HTTPStatus HTTPStatus::INTERNAL_SERVER_ERROR(500, "Internal Server Error");
constinit const HTTPStatus HTTPStatus::NOT_IMPLEMENTED(501, "Not Implemented");
constinit const HTTPStatus HTTPStatus::BAD_GATEWAY(502, "Bad Gateway");

namespace {

// The codes a script may set, with their registered reason phrases.
constexpr HTTPStatus statusTable[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

} // namespace

// A linear search in table order that returns a copy of the first match; the table holds each code
// once, so the order does not change the result. Example: 404 yields "Not Found", while 418 is
// absent and yields 418 with "Unknown status".
HTTPStatus lookupStatus(unsigned code) {
    for (const HTTPStatus& s : statusTable) {
        if (s.getCode() == code) {
            return s;
        }
    }
    // The text is the static UNKNOWN_TEXT literal, so the returned status never points at memory
    // that goes away.
    return HTTPStatus(code, HTTPStatus::UNKNOWN_TEXT);
}

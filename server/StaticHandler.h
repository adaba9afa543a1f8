#ifndef SERVER_STATICHANDLER_H
#define SERVER_STATICHANDLER_H

#include <vector>

#include "http/HTTPResponse.h"
#include "kvbase/core/KvTypes.h"
#include "server/RequestHandler.h"

// Files, folder redirects and 404s: GET, HEAD and POST only (501 otherwise, after a redirect),
// with byte ranges and conditional requests.
class StaticHandler : public RequestHandler {
public:
    void handle(HTTPRequest& request, const RequestMapper::Mapping& mapping, HTTPResponse& response,
                const RequestContext& context) const override;

    // At most this many parts in a multipart answer: more is the whole file.
    static constexpr size_t MAX_RANGES = 16;

    // The byte ranges a Range header asks of a file of `fileSize` bytes, sorted, with the
    // overlapping and adjacent ones joined, and those beyond the end left out (none left: 416).
    // False when the header is to be ignored (whole file): another unit, a malformed or inverted
    // range, more than MAX_RANGES parts.
    static bool parseRange(const char* header, KvULong fileSize,
                           std::vector<HTTPResponse::ByteRange>& ranges);
};

#endif

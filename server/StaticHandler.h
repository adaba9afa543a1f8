#ifndef SERVER_STATICHANDLER_H
#define SERVER_STATICHANDLER_H

#include "kvbase/core/KvTypes.h"
#include "server/RequestHandler.h"

// Files, folder redirects and 404s: GET, HEAD and POST only (501 otherwise, after a redirect),
// with byte ranges and conditional requests.
class StaticHandler : public RequestHandler {
public:
    void handle(HTTPRequest& request, const RequestMapper::Mapping& mapping, HTTPResponse& response,
                const RequestContext& context) const override;

    // Reads a Range header's first range over a file of `fileSize` bytes into start and end
    // (left alone when the header names no byte range); a suffix range past the whole file or
    // of zero bytes sets start to fileSize (416).
    static void parseRange(const char* header, KvULong fileSize, KvULong& start, KvULong& end);
};

#endif

#ifndef SERVER_REQUESTHANDLER_H
#define SERVER_REQUESTHANDLER_H

#include <sys/types.h>

#include <atomic>

#include "server/RequestMapper.h"

class HTTPRequest;
class HTTPResponse;
class OstrelConfig;
class OstrelControl;

// What one request may use besides itself and its answer: the settings in force, the owner's
// control (or null) and where a CGI child's process group is published for a stop. Lives on the
// serving thread for the request's duration; owns nothing.
struct RequestContext {
    const OstrelConfig& config;
    OstrelControl* control;
    std::atomic<pid_t>* childGroup;
};

// Answers a request that the mapping step has placed: a static file, PHP or a CGI program.
// Handlers keep no state between requests; one may serve several threads at once.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Writes the whole answer into `response`; a refused request throws HTTPHeaderException.
    virtual void handle(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                        HTTPResponse& response, const RequestContext& context) const = 0;
};

#endif

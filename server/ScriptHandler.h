#ifndef SERVER_SCRIPTHANDLER_H
#define SERVER_SCRIPTHANDLER_H

#include "server/RequestHandler.h"

// What every script request goes through: the body limit (a chunked body is collected first,
// since scripts read a body of known length), the log line and the script-done report.
class ScriptHandler : public RequestHandler {
public:
    void handle(HTTPRequest& request, const RequestMapper::Mapping& mapping, HTTPResponse& response,
                const RequestContext& context) const final;

protected:
    // The log text of the kind (OstrelControl::TEXT_EXECUTE_PHP or _CGI).
    virtual const char* logText() const = 0;
    virtual void run(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                     HTTPResponse& response, const RequestContext& context) const = 0;
};

#endif

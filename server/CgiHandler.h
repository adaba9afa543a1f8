#ifndef SERVER_CGIHANDLER_H
#define SERVER_CGIHANDLER_H

#include "server/ScriptHandler.h"

// Scripts run by a configured interpreter as a child process.
class CgiHandler : public ScriptHandler {
protected:
    const char* logText() const override;
    void run(HTTPRequest& request, const RequestMapper::Mapping& mapping, HTTPResponse& response,
             const RequestContext& context) const override;
};

#endif

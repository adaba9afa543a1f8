#ifndef SERVER_PHPHANDLER_H
#define SERVER_PHPHANDLER_H

#include "server/ScriptHandler.h"

// Scripts of the interpreter PHPBuildIn, run inside the server.
class PhpHandler : public ScriptHandler {
protected:
    const char* logText() const override;
    void run(HTTPRequest& request, const RequestMapper::Mapping& mapping, HTTPResponse& response,
             const RequestContext& context) const override;
};

#endif

/*
 * Serves PHP mappings in-process: logText supplies the PHP log text and run hands the mapping's
 * target to executePhpScript.
 */
#include "server/PhpHandler.h"

#include "gateways/PhpBridge.h"
#include "server/OstrelControl.h"

const char* PhpHandler::logText() const {
    return OstrelControl::TEXT_EXECUTE_PHP;
}

void PhpHandler::run(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                     HTTPResponse& response, const RequestContext&) const {
    executePhpScript(request, mapping.target, response);
}

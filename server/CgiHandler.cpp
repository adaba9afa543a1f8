/*
 * Runs a mapped script as a CGI child process. A CGIRunner is built for each request from the
 * configured exit wait and kill grace, and is given the search path, the authorization setting and
 * the time and stderr limits. It then runs the mapping's interpreter on the target's script file
 * in the context's child group.
 */
#include "server/CgiHandler.h"

#include "gateways/CGIRunner.h"
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"

const char* CgiHandler::logText() const {
    return OstrelControl::TEXT_EXECUTE_CGI;
}

void CgiHandler::run(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                     HTTPResponse& response, const RequestContext& context) const {
    const OstrelConfig& config = context.config;
    CGIRunner runner(config.cgiExitWaitMs, config.cgiKillGraceMs);
    runner.setSearchPath(config.cgiSearchPath);
    runner.setPassAuthorization(config.cgiPassAuthorization);
    runner.setTimeLimit(config.cgiTimeLimitMs);
    runner.setStderrLimit(config.cgiStderrLimit);
    runner.run(mapping.interpreter, mapping.target.scriptFilename, request, mapping.target,
               response, context.childGroup);
}

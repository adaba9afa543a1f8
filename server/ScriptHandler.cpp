/*
 * Wraps every script request: the body limit check, then the request log line, the subclass's run,
 * and the script-done report.
 */
#include "server/ScriptHandler.h"

#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"
#include "http/HTTPStatus.h"
#include "kvbase/core/KvFormattedString.h"
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"

void ScriptHandler::handle(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                           HTTPResponse& response, const RequestContext& context) const {
    const KvULong limit = context.config.maxRequestBody;
    // A chunked body has no declared length, so spoolChunkedBody collects it against the limit; a
    // sized one is refused with 413 from its declared length.
    if (request.chunked) {
        request.spoolChunkedBody(limit);
    } else if (request.contentLength > limit) {
        throw HTTPHeaderException("Request body too large.", HTTPStatus::PAYLOAD_TOO_LARGE);
    }
    if (context.control != nullptr) {
        KvFormattedString text(logText(), mapping.target.scriptFilename.c_str());
        context.control->log(text, OstrelControl::LOG_REQUEST);
    }
    run(request, mapping, response, context);
    // Skipped when run throws, so only scripts that returned are reported done.
    if (context.control != nullptr) {
        context.control->onScriptDone();
    }
}

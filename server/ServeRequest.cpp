#include "server/ServeRequest.h"

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "server/CgiHandler.h"
#include "server/OstrelControl.h"
#include "server/OstrelWorker.h"
#include "server/PhpHandler.h"
#include "server/RequestMapper.h"
#include "server/SiteTables.h"
#include "server/StaticHandler.h"

namespace {

// The handlers keep no state: one of each serves every worker.
const StaticHandler staticHandler;
const PhpHandler phpHandler;
const CgiHandler cgiHandler;

// Maps the request, then hands it to the handler of what answers it.
void dispatch(OstrelWorker& worker, HTTPRequest& request, HTTPResponse& response) {
    const RequestContext context{worker.getConfig(), worker.getControl(), &worker.getChildGroup()};
    const RequestMapper::Mapping mapping =
        worker.getMapper().map(request.scriptName, worker.getDocPath(),
                               context.config.fallbackScript, context.config.serveHiddenFiles);
    const RequestHandler* handler = &staticHandler;
    if (mapping.action == RequestMapper::Action::SCRIPT) {
        handler = mapping.interpreter.equals(SiteTables::PHP_BUILT_IN)
                      ? static_cast<const RequestHandler*>(&phpHandler)
                      : &cgiHandler;
    }
    handler->handle(request, mapping, response, context);
}

// Whole seconds of a time-out, rounded up, for the texts that name it.
unsigned secondsOf(KvULong ms) {
    return static_cast<unsigned>((ms + 999) / 1000);
}

void answerTimeout(HTTPResponse& response, KvULong ms) {
    KvFormattedString message("Max. %u Seconds", secondsOf(ms));
    response.sendError(HTTPStatus::REQUEST_TIMEOUT, message, true);
}

} // namespace

void serveRequest(OstrelWorker& worker, HTTPResponse& response) {
    KvSocket& connection = worker.getConnection();
    OstrelControl* control = worker.getControl();
    HTTPRequest request;
    try {
        // The listener hands over every connection with its collected head.
        HeadCollector::HeadPtr head = worker.takeHead();
        if (head->outcome == HeadCollector::Outcome::COMPLETE) {
            takeRequest(connection, request, control, head->parser.getLines(),
                        reinterpret_cast<const char*>(head->early.getBuf()), head->early.length());
        } else if (head->outcome == HeadCollector::Outcome::REFUSED) {
            throw HTTPHeaderException(head->parser.getErrorMessage(),
                                      head->parser.getErrorStatus());
        } else {
            worker.setUnreadInput(true);
            answerTimeout(response, head->outcome == HeadCollector::Outcome::BODY_TIMED_OUT
                                        ? worker.getConfig().recvTimeoutMs
                                        : worker.getConfig().headTimeoutMs);
            return;
        }
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        if (request.contentLength > 0) {
            worker.setUnreadInput(true);
        }
        dispatch(worker, request, response);
    } catch (HTTPHeaderException& e) {
        worker.setUnreadInput(true);
        if (control != nullptr) {
            control->onException(e);
        }
        response.sendError(e.getStatus(), e.getMessage(), true);
    } catch (KvSocketException& e) {
        if (e.isReceiveTimeout()) {
            answerTimeout(response, worker.getConfig().recvTimeoutMs);
        }
        // Any other socket failure: the client went away; nobody to answer.
    } catch (KvException& e) {
        if (control != nullptr) {
            control->onException(e);
        }
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), true);
    }
}

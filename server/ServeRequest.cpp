#include "server/ServeRequest.h"

#include <algorithm>
#include <cstdio>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/net/KvIPAddress.h"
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

constexpr const char* TEXT_SEND_TIMEOUT = "Client %s read nothing for %u seconds: dropped";
// Status, client address, the request line as received, the reason.
constexpr const char* TEXT_CLIENT_ERROR = "Client error %u from %s: \"%s\" (%s)";
// Of a request line in the log; a client chooses its length.
constexpr KvULong LOGGED_LINE_MAX = 200;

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

// Client bytes for one log line: control and non-ASCII bytes escaped, the length bounded.
KvString printable(const KvString& text) {
    KvString out;
    const KvULong n = std::min(text.length(), LOGGED_LINE_MAX);
    for (KvULong i = 0; i < n; i++) {
        const unsigned char c = text.getBuf()[i];
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.append(reinterpret_cast<const char*>(&text.getBuf()[i]), 1);
        }
    }
    if (text.length() > n) {
        out += "...";
    }
    return out;
}

// A malformed request is the client's doing, not a failure of the server: a notice at the
// request level, so that no client can grow the error log.
void logClientError(OstrelControl* control, KvSocket& connection, HeadCollector::Head* head,
                    const HTTPHeaderException& e) {
    if (control == nullptr) {
        return;
    }
    KvIPAddress peer(connection.getIpAddress(), connection.getPort());
    if (connection.getIpAddress() == 0 && connection.getPort() == 0) {
        connection.getPeerName(peer);
    }
    KvString line;
    if (head != nullptr) {
        const auto* first = head->parser.getLines().getFirst();
        line = first != nullptr ? first->value : head->parser.getPendingLine();
    }
    KvFormattedString text(TEXT_CLIENT_ERROR, static_cast<unsigned>(e.getStatus().getCode()),
                           peer.getIpAddressStr(), printable(line).c_str(),
                           printable(e.getMessage()).c_str());
    control->log(text, OstrelControl::LOG_REQUEST);
}

void answerTimeout(HTTPResponse& response, KvULong ms) {
    KvFormattedString message("Max. %u Seconds", secondsOf(ms));
    response.sendError(HTTPStatus::REQUEST_TIMEOUT, message, true);
}

} // namespace

void serveRequest(OstrelWorker& worker) {
    KvSocket& connection = worker.getConnection();
    OstrelControl* control = worker.getControl();
    HTTPResponse response(control, &connection);
    HTTPRequest request;
    HeadCollector::HeadPtr head;
    try {
        // The listener hands over every connection with its collected head.
        head = worker.takeHead();
        if (head->outcome == HeadCollector::Outcome::COMPLETE) {
            takeRequest(connection, request, control, head->parser.getLines(),
                        reinterpret_cast<const char*>(head->early.getBuf()), head->early.length());
        } else if (head->outcome == HeadCollector::Outcome::REFUSED) {
            throw HTTPHeaderException(head->parser.getErrorMessage(),
                                      head->parser.getErrorStatus());
        } else {
            worker.setUnreadInput(true);
            answerTimeout(response, worker.getConfig().headTimeoutMs);
            return;
        }
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        if (request.contentLength > 0) {
            worker.setUnreadInput(true);
        }
        dispatch(worker, request, response);
    } catch (HTTPHeaderException& e) {
        worker.setUnreadInput(true);
        logClientError(control, connection, head.get(), e);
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
    if (response.hasSendTimedOut() && control != nullptr) {
        KvFormattedString text(TEXT_SEND_TIMEOUT, request.remoteIp.c_str(),
                               secondsOf(worker.getConfig().sendTimeoutMs));
        control->log(text, OstrelControl::LOG_FRONTEND);
    }
}

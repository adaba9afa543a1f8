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
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"
#include "server/PhpHandler.h"
#include "server/RequestMapper.h"
#include "server/SiteTables.h"
#include "server/StaticHandler.h"

namespace {

// Status, client address, the request line as received, the reason.
constexpr const char* TEXT_CLIENT_ERROR = "Client error %u from %s: \"%s\" (%s)";
// Of a request line in the log; a client chooses its length.
constexpr KvULong LOGGED_LINE_MAX = 200;

// The handlers keep no state: one of each serves the loop and every worker.
const StaticHandler staticHandler;
const PhpHandler phpHandler;
const CgiHandler cgiHandler;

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
void logClientError(OstrelControl* control, KvSocket& connection, HeadCollector::Head& head,
                    const HTTPHeaderException& e) {
    if (control == nullptr) {
        return;
    }
    KvIPAddress peer(connection.getIpAddress(), connection.getPort());
    if (connection.getIpAddress() == 0 && connection.getPort() == 0) {
        connection.getPeerName(peer);
    }
    const auto* first = head.parser.getLines().getFirst();
    const KvString line = first != nullptr ? first->value : head.parser.getPendingLine();
    KvFormattedString text(TEXT_CLIENT_ERROR, static_cast<unsigned>(e.getStatus().getCode()),
                           peer.getIpAddressStr(), printable(line).c_str(),
                           printable(e.getMessage()).c_str());
    control->log(text, OstrelControl::LOG_REQUEST);
}

void answerTimeout(HTTPResponse& response, KvULong ms) {
    KvFormattedString message("Max. %u Seconds", secondsOf(ms));
    response.sendError(HTTPStatus::REQUEST_TIMEOUT, message, true);
}

// Runs `serve`; every failure becomes an error page (or silence for a client that went away).
template <typename Serve>
void guarded(const ServeSite& site, KvSocket& connection, HeadCollector::Head& head,
             HTTPResponse& response, bool& unreadInput, Serve&& serve) {
    OstrelControl* control = site.control;
    try {
        serve();
    } catch (HTTPHeaderException& e) {
        unreadInput = true;
        logClientError(control, connection, head, e);
        response.sendError(e.getStatus(), e.getMessage(), true);
    } catch (KvSocketException& e) {
        if (e.isReceiveTimeout()) {
            answerTimeout(response, site.config.recvTimeoutMs);
        }
        // Any other socket failure: the client went away; nobody to answer.
    } catch (KvException& e) {
        if (control != nullptr) {
            control->onException(e);
        }
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), true);
    }
}

} // namespace

std::unique_ptr<PreparedRequest> serveInLoop(const ServeSite& site, HeadCollector::Head& head,
                                             HTTPResponse& response, bool& unreadInput) {
    if (site.mapper == nullptr) {
        unreadInput = true;
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, site.siteError, true);
        return nullptr;
    }
    auto prepared = std::make_unique<PreparedRequest>();
    bool forWorker = false;
    guarded(site, head.connection, head, response, unreadInput, [&] {
        HTTPRequest& request = prepared->request;
        if (head.outcome == HeadCollector::Outcome::REFUSED) {
            throw HTTPHeaderException(head.parser.getErrorMessage(), head.parser.getErrorStatus());
        }
        if (head.outcome != HeadCollector::Outcome::COMPLETE) {
            unreadInput = true;
            answerTimeout(response, head.outcome == HeadCollector::Outcome::BODY_TIMED_OUT
                                        ? site.config.recvTimeoutMs
                                        : site.config.headTimeoutMs);
            return;
        }
        takeRequest(head.connection, request, site.control, head.parser.getLines(),
                    reinterpret_cast<const char*>(head.early.getBuf()), head.early.length());
        response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
        if (request.contentLength > 0) {
            unreadInput = true;
        }
        prepared->mapping = site.mapper->map(request.scriptName, site.config.docPath,
                                             site.config.fallbackScript,
                                             site.config.serveHiddenFiles);
        if (prepared->mapping.action == RequestMapper::Action::SCRIPT) {
            forWorker = true;
            return;
        }
        const RequestContext context{site.config, site.control, site.childGroup};
        staticHandler.handle(request, prepared->mapping, response, context);
    });
    return forWorker ? std::move(prepared) : nullptr;
}

void serveScript(const ServeSite& site, KvSocket& connection, HeadCollector::Head& head,
                 HTTPResponse& response, bool& unreadInput) {
    PreparedRequest& prepared = *head.prepared;
    HTTPRequest& request = prepared.request;
    // Parsed on the loop against the connection the worker now holds.
    request.connection = &connection;
    response.setHeadOnly(request.methodIndex == HTTPRequest::METHOD_HEAD);
    if (request.contentLength > 0) {
        unreadInput = true;
    }
    guarded(site, connection, head, response, unreadInput, [&] {
        const RequestContext context{site.config, site.control, site.childGroup};
        const RequestHandler* handler =
            prepared.mapping.interpreter.equals(SiteTables::PHP_BUILT_IN)
                ? static_cast<const RequestHandler*>(&phpHandler)
                : &cgiHandler;
        handler->handle(request, prepared.mapping, response, context);
    });
}

#include "server/ServeRequest.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateways/CGIRunner.h"
#include "gateways/PhpBridge.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvSystem.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/RequestTarget.h"
#include "server/OstrelControl.h"
#include "server/OstrelWorker.h"
#include "server/RequestMapper.h"
#include "server/SiteTables.h"

namespace {

constexpr const char* TEXT_SEND_TIMEOUT = "Client %s read nothing for %u seconds: dropped";

void parseRange(const char* header, KvULong fileSize, KvULong& start, KvULong& end) {
    KvString unit;
    KvString ranges;
    if (!KvString(header).split("=", unit, ranges, true)) {
        return;
    }
    unit.toLowerCase();
    if (!unit.equals("bytes")) {
        return;
    }
    const char* p = ranges.c_str();
    // A suffix range names the last N bytes.
    const bool suffix = *p == '-';
    if (suffix) {
        p++;
    }
    auto number = [&](KvULong& out) {
        if (*p == '+' && !suffix) {
            p++;
        }
        if (*p < '0' || *p > '9') {
            return false;
        }
        uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            if (v > 0xFFFFFFFFu) {
                v = 0xFFFFFFFFu;
            }
        }
        out = static_cast<KvULong>(v);
        return true;
    };
    if (suffix) {
        KvULong count = 0;
        if (!number(count) || count == 0 || fileSize == 0) {
            // Nothing to give: a start beyond the end answers 416.
            start = fileSize;
            end = 0;
            return;
        }
        start = count >= fileSize ? 0 : fileSize - count;
        end = fileSize - 1;
        return;
    }
    if (!number(start)) {
        return;
    }
    if (*p == '-') {
        p++;
        number(end);
    }
}

// Answers the request as the mapping says: a script runs, a file is sent, a folder redirects.
void dispatch(OstrelWorker& worker, HTTPRequest& request, HTTPResponse& response) {
    OstrelControl* control = worker.getControl();
    const RequestMapper::Mapping mapping = worker.getMapper().map(
        request.scriptName, worker.getDocPath(), worker.getConfig().fallbackScript);
    const RequestTarget& target = mapping.target;
    if (mapping.action == RequestMapper::Action::REDIRECT) {
        response.sendRedirect(mapping.location);
        return;
    }
    if (mapping.action == RequestMapper::Action::SCRIPT) {
        const KvULong limit = worker.getConfig().maxRequestBody;
        if (request.chunked) {
            // Scripts read a body of known length: the chunks are collected first.
            request.spoolChunkedBody(limit);
        } else if (request.contentLength > limit) {
            throw HTTPHeaderException("Request body too large.", HTTPStatus::PAYLOAD_TOO_LARGE);
        }
        const bool php = mapping.interpreter.equals(SiteTables::PHP_BUILT_IN);
        if (control != nullptr) {
            KvFormattedString text(php ? OstrelControl::TEXT_EXECUTE_PHP
                                       : OstrelControl::TEXT_EXECUTE_CGI,
                                   target.scriptFilename.c_str());
            control->log(text, OstrelControl::LOG_REQUEST);
        }
        if (php) {
            executePhpScript(request, target, response);
        } else {
            const OstrelConfig& config = worker.getConfig();
            CGIRunner runner(config.cgiExitWaitMs, config.cgiKillGraceMs);
            runner.setSearchPath(config.cgiSearchPath);
            runner.setPassAuthorization(config.cgiPassAuthorization);
            runner.setTimeLimit(config.cgiTimeLimitMs);
            runner.setStderrLimit(config.cgiStderrLimit);
            runner.run(mapping.interpreter, target.scriptFilename, request, target, response,
                       &worker.getChildGroup());
        }
        if (control != nullptr) {
            control->onScriptDone();
        }
        return;
    }

    // Files answer GET, HEAD and POST; every other method is for scripts.
    if (request.methodIndex > HTTPRequest::METHOD_POST) {
        KvFormattedString message("HTTP-Method: %s", request.method.c_str());
        response.sendError(HTTPStatus::NOT_IMPLEMENTED, message, false);
        return;
    }

    if (mapping.action == RequestMapper::Action::FILE) {
        const char* rangeHeader = request.getHeader("RANGE");
        const bool hasRange = *rangeHeader != 0;
        KvULong rangeStart = 0;
        KvULong rangeEnd = 0;
        if (hasRange) {
            parseRange(rangeHeader, mapping.fileSize, rangeStart, rangeEnd);
        }
        response.sendFile(target.scriptFilename, target.mimeType,
                          request.methodIndex == HTTPRequest::METHOD_HEAD,
                          request.getHeader("IF-MODIFIED-SINCE"), request.getHeader("IF-RANGE"),
                          rangeStart, rangeEnd, hasRange);
        return;
    }

    if (control != nullptr) {
        KvFormattedString text(OstrelControl::TEXT_FILE_NOT_FOUND, target.scriptFilename.c_str(),
                               target.mimeType.c_str());
        control->log(text, OstrelControl::LOG_REQUEST);
    }
    response.sendError(HTTPStatus::NOT_FOUND, target.scriptName, false);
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

void serveRequest(OstrelWorker& worker) {
    KvSocket& connection = worker.getConnection();
    OstrelControl* control = worker.getControl();
    HTTPResponse response(control, &connection);
    HTTPRequest request;
    try {
        // The listener hands over every connection with its collected head.
        HeadCollector::HeadPtr head = worker.takeHead();
        if (head->outcome == HeadCollector::Outcome::COMPLETE) {
            takeRequest(connection, request, control, head->parser.getLines(),
                        reinterpret_cast<const char*>(head->early.getBuf()), head->early.length());
        } else if (head->outcome == HeadCollector::Outcome::REFUSED) {
            throw HTTPHeaderException(head->parser.getErrorMessage());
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
    if (response.hasSendTimedOut() && control != nullptr) {
        KvFormattedString text(TEXT_SEND_TIMEOUT, request.remoteIp.c_str(),
                               secondsOf(worker.getConfig().sendTimeoutMs));
        control->log(text, OstrelControl::LOG_FRONTEND);
    }
}

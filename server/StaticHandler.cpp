/*
 * Answers the requests the mapper resolved to a redirect, an existing file or neither. A redirect
 * goes out before the method is looked at. A file goes to HTTPResponse::sendFile together with the
 * first range that parseRange read and the conditional headers. Anything else is logged through
 * the control, when there is one, and answered 404. parseRange only reads the header text and
 * writes start and end; the answer itself is left to sendFile.
 */
#include "server/StaticHandler.h"

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "kvbase/core/KvFormattedString.h"
#include "server/OstrelControl.h"

void StaticHandler::handle(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                           HTTPResponse& response, const RequestContext& context) const {
    const RequestTarget& target = mapping.target;
    // Tested before the method, so a folder redirect is sent even for a method that a file would
    // answer with 501.
    if (mapping.action == RequestMapper::Action::REDIRECT) {
        response.sendRedirect(mapping.location);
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
        // The first byte is read directly, so an absent header is expected as empty text. hasRange
        // goes to sendFile so that "no header" stays distinct from a header whose start and end
        // keep the 0 and 0 defaults.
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
    // Without a control the 404 is still sent; only the log line is skipped.
    if (context.control != nullptr) {
        KvFormattedString text(OstrelControl::TEXT_FILE_NOT_FOUND, target.scriptFilename.c_str(),
                               target.mimeType.c_str());
        context.control->log(text, OstrelControl::LOG_REQUEST);
    }
    response.sendError(HTTPStatus::NOT_FOUND, target.scriptName, false);
}

void StaticHandler::parseRange(const char* header, KvULong fileSize, KvULong& start, KvULong& end) {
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
    // A '+' is let through only before a start or end value, never after the '-' of a suffix. At
    // least one digit is required, and out is written only on success.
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
            // Clamping each step keeps v * 10 well inside 64 bits; "99999999999" ends as
            // 0xFFFFFFFF.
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
        // Over 100 bytes, "-30" gives 70..99 and "-500" gives 0..99.
        start = count >= fileSize ? 0 : fileSize - count;
        end = fileSize - 1;
        return;
    }
    if (!number(start)) {
        return;
    }
    // For "10-", number finds no digit and end keeps whatever the caller passed in.
    if (*p == '-') {
        p++;
        number(end);
    }
}

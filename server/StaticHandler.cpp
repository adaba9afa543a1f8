#include "server/StaticHandler.h"

#include <algorithm>
#include <cstdint>

#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "kvbase/core/KvFormattedString.h"
#include "server/OstrelControl.h"

void StaticHandler::handle(HTTPRequest& request, const RequestMapper::Mapping& mapping,
                           HTTPResponse& response, const RequestContext& context) const {
    const RequestTarget& target = mapping.target;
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
        HTTPResponse::FileRequest file;
        file.head = request.methodIndex == HTTPRequest::METHOD_HEAD;
        file.getOrHead = request.methodIndex <= HTTPRequest::METHOD_HEAD;
        file.ifMatch = request.getHeader("IF-MATCH");
        file.ifNoneMatch = request.getHeader("IF-NONE-MATCH");
        file.ifModifiedSince = request.getHeader("IF-MODIFIED-SINCE");
        file.ifUnmodifiedSince = request.getHeader("IF-UNMODIFIED-SINCE");
        file.ifRange = request.getHeader("IF-RANGE");
        const char* range = request.getHeader("RANGE");
        file.hasRange = *range != 0 && parseRange(range, mapping.fileSize, file.ranges);
        response.sendFile(target.scriptFilename, target.mimeType, file);
        return;
    }
    if (context.control != nullptr) {
        KvFormattedString text(OstrelControl::TEXT_FILE_NOT_FOUND, target.scriptFilename.c_str(),
                               target.mimeType.c_str());
        context.control->log(text, OstrelControl::LOG_REQUEST);
    }
    response.sendError(HTTPStatus::NOT_FOUND, target.scriptName, false);
}

namespace {

// Digits into `out` (saturating: any number past the file is as good as another).
bool readNumber(const char*& p, uint64_t& out) {
    if (*p < '0' || *p > '9') {
        return false;
    }
    out = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        out = out < 0xFFFFFFFFFFull ? out * 10 + static_cast<uint64_t>(*p - '0') : out;
    }
    return true;
}

void skipSpace(const char*& p) {
    while (*p == ' ' || *p == '\t') {
        p++;
    }
}

} // namespace

bool StaticHandler::parseRange(const char* header, KvULong fileSize,
                               std::vector<HTTPResponse::ByteRange>& ranges) {
    ranges.clear();
    KvString unit;
    KvString set;
    if (!KvString(header).split("=", unit, set, true)) {
        return false;
    }
    unit.toLowerCase();
    if (!unit.equals("bytes")) {
        return false;
    }
    const char* p = set.c_str();
    bool any = false;
    for (;;) {
        // A list: empty elements and blanks around commas are allowed.
        while (*p == ',' || *p == ' ' || *p == '\t') {
            p++;
        }
        if (*p == 0) {
            break;
        }
        uint64_t first = 0;
        uint64_t last = ~uint64_t(0);
        const bool suffix = *p == '-';
        if (suffix) {
            p++;
            if (!readNumber(p, last)) {
                return false;
            }
        } else {
            if (!readNumber(p, first) || *p++ != '-') {
                return false;
            }
            if (readNumber(p, last) && last < first) {
                return false;
            }
        }
        skipSpace(p);
        if (*p != ',' && *p != 0) {
            return false;
        }
        any = true;
        if (suffix) {
            // The last `last` bytes; none of an empty file.
            if (last > 0 && fileSize > 0) {
                ranges.push_back(
                    {last >= fileSize ? 0 : static_cast<KvULong>(fileSize - last), fileSize - 1});
            }
        } else if (first < fileSize) {
            ranges.push_back({static_cast<KvULong>(first),
                              last < fileSize ? static_cast<KvULong>(last) : fileSize - 1});
        }
    }
    if (!any) {
        return false;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const HTTPResponse::ByteRange& a, const HTTPResponse::ByteRange& b) {
                  return a.first < b.first;
              });
    // Overlapping or touching ranges go out as one part: no byte twice, fewer parts.
    size_t kept = 0;
    for (size_t i = 0; i < ranges.size(); i++) {
        if (kept > 0 && static_cast<uint64_t>(ranges[i].first) <=
                            static_cast<uint64_t>(ranges[kept - 1].last) + 1) {
            if (ranges[i].last > ranges[kept - 1].last) {
                ranges[kept - 1].last = ranges[i].last;
            }
        } else {
            ranges[kept++] = ranges[i];
        }
    }
    ranges.resize(kept);
    if (ranges.size() > MAX_RANGES) {
        ranges.clear();
        return false;
    }
    return true;
}

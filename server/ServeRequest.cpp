#include "server/ServeRequest.h"

#include <sys/stat.h>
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
#include "http/HTTPPathDecoder.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/RequestTarget.h"
#include "server/FallbackScript.h"
#include "server/OstrelControl.h"
#include "server/OstrelWorker.h"
#include "server/SiteTables.h"

namespace {

constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};
constexpr const char* TEXT_SEND_TIMEOUT = "Client %s read nothing for %u seconds: dropped";

enum class Kind { NONE, FILE, DIRECTORY };

// One look at the file system: a readable regular file, a directory, or anything else.
Kind kindOf(const char* path, KvULong* size = nullptr) {
    struct stat st;
    if (::stat(path, &st) != 0) {
        return Kind::NONE;
    }
    if (S_ISREG(st.st_mode)) {
        if (::access(path, R_OK) != 0) {
            return Kind::NONE;
        }
        if (size != nullptr) {
            *size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<KvULong>(st.st_size);
        }
        return Kind::FILE;
    }
    return S_ISDIR(st.st_mode) ? Kind::DIRECTORY : Kind::NONE;
}

// True when the path, appended to a root, stays below it: empty or starting with "/", and no
// "." or ".." segment.
bool staysInside(const char* relative) {
    return (*relative == 0 || *relative == '/') && !HTTPRequest::hasDotSegment(relative);
}

// Virtual directory: the alias is matched without case up to a path boundary; the part below
// it keeps the request's own case (file names are case-sensitive here). Sets the root that
// applies and returns the alias part of `path` (empty without one); `relative` gets the rest.
// A matched directory brings its own fallback script (or none) in place of `fallback`.
KvString mapVirtualDirectory(const KvString& path, RequestTarget& target, SiteTables& tables,
                             KvString& relative, KvString& fallback) {
    SiteTables::Table& vdirTable = tables.vdirTable;
    KvString lower = path;
    lower.toLowerCase();
    relative = path;
    KvString aliasPart;
    vdirTable.reset();
    while (vdirTable.hasMoreElements()) {
        const KvString& alias = vdirTable.currentKey();
        // Aliases are written with their trailing "/": "/test/" covers "/test" and "/test/...".
        KvULong base = alias.length();
        if (base > 0 && alias[base - 1] == '/') {
            base--;
        }
        if (lower.length() < base || std::strncmp(lower, alias, base) != 0) {
            continue;
        }
        const int next = lower[base];
        if (next != -1 && next != '/') {
            continue;
        }
        target.documentRoot = vdirTable.currentValue();
        const KvString* own = tables.vdirFallbacks.get(alias);
        fallback = own != nullptr ? own->c_str() : "";
        path.substring(0, base, aliasPart);
        path.substring(base, relative);
        break;
    }
    vdirTable.reset();
    return aliasPart;
}

// The configured script extension that `name` ends with, or null.
const KvString* scriptExtensionOf(const char* name, size_t length, SiteTables::Table& cgiTable) {
    const KvString* found = nullptr;
    cgiTable.reset();
    while (cgiTable.hasMoreElements()) {
        const KvString& key = cgiTable.currentKey();
        if (!key.isEmpty() && key.length() <= length &&
            std::memcmp(name + length - key.length(), key.c_str(), key.length()) == 0) {
            found = &key;
            break;
        }
    }
    cgiTable.reset();
    return found;
}

// The index file of `directory` (ending in "/"), or null.
const char* indexFileOf(const KvString& directory, KvULong& size) {
    for (const char* index : INDEX_FILES) {
        KvString candidate = directory;
        candidate += index;
        if (kindOf(candidate, &size) == Kind::FILE) {
            return index;
        }
    }
    return nullptr;
}

// Points the target at the fallback script below its root, as if the client had asked for
// it; false when the setting is unusable or its file is gone.
bool routeToFallback(const KvString& setting, const KvString& aliasPart,
                     SiteTables::Table& cgiTable, RequestTarget& target, KvULong& size) {
    KvString path;
    if (!FallbackScript::toPath(setting, path) || path.isEmpty()) {
        return false;
    }
    KvString file = target.documentRoot;
    file += path;
    if (kindOf(file, &size) != Kind::FILE) {
        return false;
    }
    target.scriptName = aliasPart;
    target.scriptName += path;
    KvSystem::extractPath(target.scriptName, target.fileName, true);
    target.scriptFilename = file;
    target.pathInfo.clear();
    target.scriptExtension.clear();
    // As with index files, only the file's own name can carry a script extension.
    const KvString* key =
        scriptExtensionOf(target.fileName, target.fileName.length(), cgiTable);
    if (key != nullptr) {
        target.scriptExtension = *key;
    }
    return true;
}

// The script of a path: the first segment, left to right, whose name ends with a configured
// extension and that is a regular file below `root`. Its length within `relative` and its
// extension, or 0 when there is none.
KvULong findScript(const KvString& root, const KvString& relative, SiteTables::Table& cgiTable,
                   KvString& extension) {
    const char* p = relative.c_str();
    const KvULong n = relative.length();
    KvULong segmentStart = 0;
    for (KvULong i = 0; i <= n; i++) {
        if (i < n && p[i] != '/') {
            continue;
        }
        if (i > segmentStart) {
            const KvString* key = scriptExtensionOf(p + segmentStart, i - segmentStart, cgiTable);
            if (key != nullptr) {
                KvString candidate = root;
                candidate.append(p, i);
                struct stat st;
                if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
                    extension = *key;
                    return i;
                }
            }
        }
        segmentStart = i + 1;
    }
    return 0;
}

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

// Maps the request onto the file system: the script or file, its path variables and the root
// that applies.
void dispatch(OstrelWorker& worker, HTTPRequest& request, HTTPResponse& response) {
    SiteTables& tables = worker.getTables();
    OstrelControl* control = worker.getControl();
    RequestTarget target;
    target.documentRoot = worker.getDocPath();

    // Names on disk are the decoded ones; an escaped way out of the root ends here with 400.
    KvString decoded;
    HTTPPathDecoder::decodePath(request.scriptName, decoded);
    KvString relative;
    KvString fallback = worker.getConfig().fallbackScript;
    const KvString aliasPart = mapVirtualDirectory(decoded, target, tables, relative, fallback);
    const KvULong scriptLength =
        findScript(target.documentRoot, relative, tables.cgiTable, target.scriptExtension);
    if (scriptLength > 0) {
        relative.substring(scriptLength, target.pathInfo);
        relative.truncate(scriptLength);
    }
    target.scriptName = aliasPart;
    target.scriptName += relative;

    KvSystem::extractPath(target.scriptName, target.fileName, true);
    target.scriptFilename = target.documentRoot;
    target.scriptFilename += relative;

    KvULong fileSize = 0;
    Kind kind = staysInside(relative) ? kindOf(target.scriptFilename, &fileSize) : Kind::NONE;
    if (kind == Kind::DIRECTORY) {
        const bool slash = !target.scriptName.isEmpty() &&
                           target.scriptName[target.scriptName.length() - 1] == '/';
        KvString folder = target.scriptFilename;
        if (!slash) {
            folder += "/";
        }
        const char* index =
            slash || !fallback.isEmpty() ? indexFileOf(folder, fileSize) : nullptr;
        // The slash only serves the index page's relative links; a folder without one is left
        // to the fallback script as the client spelled it.
        if (!slash && (index != nullptr || fallback.isEmpty())) {
            // The client's own spelling of the path, escapes and all.
            KvString location = request.scriptName;
            location += "/";
            response.sendRedirect(location);
            return;
        }
        if (slash && index != nullptr) {
            KvString candidate = folder;
            candidate += index;
            target.scriptName += index;
            target.fileName = index;
            // Only the index file's own name can carry a script extension.
            const KvString* key =
                scriptExtensionOf(target.fileName, target.fileName.length(), tables.cgiTable);
            if (key != nullptr) {
                target.scriptExtension = *key;
            }
            target.scriptFilename = candidate;
            kind = Kind::FILE;
        }
    }

    // Decoding refused dot segments already; links below the root are followed wherever they
    // point (the site's owner made them).
    const bool inside = staysInside(relative);
    if (!inside) {
        kind = Kind::NONE;
    }
    // Nothing on disk answers the path: a front controller routes it (REQUEST_URI as sent).
    if (inside && kind != Kind::FILE && !fallback.isEmpty() &&
        routeToFallback(fallback, aliasPart, tables.cgiTable, target, fileSize)) {
        kind = Kind::FILE;
    }

    if (!target.scriptExtension.isEmpty()) {
        KvSystem::extractPath(target.scriptFilename, target.pathTranslated, false);
        target.pathTranslated += target.pathInfo;
    }

    KvSystem::extractFileExtension(target.fileName, target.extension);
    target.extension.toLowerCase();
    target.mimeType = tables.mimeTypes.getMimeType(target.extension);

    const KvString* interpreter =
        target.scriptExtension.isEmpty() ? nullptr : tables.cgiTable.get(target.scriptExtension);
    if (interpreter != nullptr && inside && kind == Kind::FILE) {
        const KvULong limit = worker.getConfig().maxRequestBody;
        if (request.chunked) {
            // Scripts read a body of known length: the chunks are collected first.
            request.spoolChunkedBody(limit);
        } else if (request.contentLength > limit) {
            throw HTTPHeaderException("Request body too large.", HTTPStatus::PAYLOAD_TOO_LARGE);
        }
        const bool php = interpreter->equals(SiteTables::PHP_BUILT_IN);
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
            runner.run(*interpreter, target.scriptFilename, request, target, response,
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

    if (kind == Kind::FILE) {
        const char* rangeHeader = request.getHeader("RANGE");
        const bool hasRange = *rangeHeader != 0;
        KvULong rangeStart = 0;
        KvULong rangeEnd = 0;
        if (hasRange) {
            parseRange(rangeHeader, fileSize, rangeStart, rangeEnd);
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
        HeadCollector::HeadPtr head = worker.takeHead();
        if (head == nullptr) {
            readRequest(connection, request, control);
        } else if (head->outcome == HeadCollector::Outcome::COMPLETE) {
            takeRequest(connection, request, control, head->parser.getLines(),
                        reinterpret_cast<const char*>(head->early.getBuf()),
                        head->early.length());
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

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
#include "server/HTTPHeaderException.h"
#include "server/HTTPRequest.h"
#include "server/HTTPResponse.h"
#include "server/HTTPStatus.h"
#include "server/OstrelControl.h"
#include "server/OstrelWorker.h"
#include "server/SiteTables.h"

namespace {

constexpr const char* INDEX_FILES[] = {"index.htm", "index.html", "index.php"};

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
    if (*relative != 0 && *relative != '/') {
        return false;
    }
    const char* segment = relative;
    for (const char* p = relative;; p++) {
        if (*p == '/' || *p == 0) {
            const size_t n = static_cast<size_t>(p - segment);
            if ((n == 1 && segment[0] == '.') ||
                (n == 2 && segment[0] == '.' && segment[1] == '.')) {
                return false;
            }
            if (*p == 0) {
                return true;
            }
            segment = p + 1;
        }
    }
}

// True when no component of `path` below `root` is a symbolic link (or one is missing): the
// path then stays where its (dot-free) name puts it. One lstat per component, where a full
// resolution would look at every component of the root as well.
bool noLinkBelow(const char* root, const char* path) {
    const size_t rootLength = std::strlen(root);
    const size_t length = std::strlen(path);
    if (rootLength == 0 || length >= PATH_MAX || std::strncmp(path, root, rootLength) != 0) {
        return false;
    }
    char prefix[PATH_MAX];
    std::memcpy(prefix, path, length + 1);
    size_t at = rootLength;
    for (;;) {
        while (path[at] == '/') {
            at++;
        }
        if (path[at] == 0) {
            return true;
        }
        while (path[at] != 0 && path[at] != '/') {
            at++;
        }
        const char saved = prefix[at];
        prefix[at] = 0;
        struct stat st;
        const bool link = ::lstat(prefix, &st) == 0 && S_ISLNK(st.st_mode);
        prefix[at] = saved;
        if (link) {
            return false;
        }
    }
}

// True unless the file exists and its real location, symbolic links followed, lies outside
// the real root: a link inside a site must not hand out files from elsewhere. A path that
// does not resolve names nothing that could leak and is answered as missing later.
bool resolvesInside(const char* root, const char* path) {
    if (noLinkBelow(root, path)) {
        return true;
    }
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        return true;
    }
    // The roots of a worker rarely change: keep the last one resolved.
    thread_local std::string lastRoot;
    thread_local std::string lastResolvedRoot;
    if (lastRoot != root || lastResolvedRoot.empty()) {
        char rootResolved[PATH_MAX];
        if (realpath(root, rootResolved) == nullptr) {
            return false;
        }
        lastRoot = root;
        lastResolvedRoot = rootResolved;
    }
    const size_t n = lastResolvedRoot.size();
    if (lastResolvedRoot == "/") {
        return true;
    }
    return std::strncmp(resolved, lastResolvedRoot.c_str(), n) == 0 &&
           (resolved[n] == 0 || resolved[n] == '/');
}

// Script extension and PATH_INFO: the first key of the table that occurs in scriptName decides.
void splitScriptExtension(HTTPRequest& request, SiteTables::Table& cgiTable) {
    cgiTable.reset();
    while (cgiTable.hasMoreElements()) {
        const KvString& key = cgiTable.currentKey();
        const int at = request.scriptName.indexOf(key);
        if (key.isEmpty() || at < 0) {
            continue;
        }
        const KvULong end = static_cast<KvULong>(at) + key.length();
        const char* rest = request.scriptName.c_str() + end;
        if (*rest == 0 || *rest == '/') {
            request.pathInfo = rest;
            request.scriptName.truncate(end);
            request.scriptExtension = key;
        }
        break;
    }
    cgiTable.reset();
}

// Virtual directory: the alias is matched without case up to a path boundary; the part below
// it keeps the request's own case (file names are case-sensitive here). Returns the path
// below the root that applies.
KvString mapVirtualDirectory(HTTPRequest& request, SiteTables::Table& vdirTable) {
    KvString lower = request.scriptName;
    lower.toLowerCase();
    KvString relative = request.scriptName;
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
        request.documentRoot = vdirTable.currentValue();
        request.scriptName.substring(base, relative);
        break;
    }
    vdirTable.reset();
    return relative;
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

void dispatch(OstrelWorker& worker, HTTPRequest& request, HTTPResponse& response) {
    SiteTables& tables = worker.getTables();
    OstrelControl* control = request.control;

    splitScriptExtension(request, tables.cgiTable);
    const KvString relative = mapVirtualDirectory(request, tables.vdirTable);

    KvSystem::extractPath(request.scriptName, request.fileName, true);
    request.scriptFilename = request.documentRoot;
    request.scriptFilename += relative;

    KvULong fileSize = 0;
    Kind kind = staysInside(relative) ? kindOf(request.scriptFilename, &fileSize) : Kind::NONE;
    if (kind == Kind::DIRECTORY) {
        if (request.scriptName.isEmpty() ||
            request.scriptName[request.scriptName.length() - 1] != '/') {
            request.scriptName += "/";
            response.sendRedirect(request.scriptName);
            return;
        }
        for (const char* index : INDEX_FILES) {
            KvString candidate = request.documentRoot;
            candidate += relative;
            candidate += index;
            if (kindOf(candidate, &fileSize) != Kind::FILE) {
                continue;
            }
            request.scriptName += index;
            request.fileName = index;
            // Only the index file's own name can carry a script extension.
            tables.cgiTable.reset();
            while (tables.cgiTable.hasMoreElements()) {
                const KvString& key = tables.cgiTable.currentKey();
                if (!key.isEmpty() && request.fileName.indexOf(key) >= 0) {
                    request.scriptExtension = key;
                    break;
                }
            }
            tables.cgiTable.reset();
            request.scriptFilename = candidate;
            kind = Kind::FILE;
            break;
        }
    }

    const bool inside = staysInside(relative) &&
                        resolvesInside(request.documentRoot, request.scriptFilename);
    if (!inside) {
        kind = Kind::NONE;
    }

    if (!request.scriptExtension.isEmpty()) {
        KvSystem::extractPath(request.scriptFilename, request.pathTranslated, false);
        request.pathTranslated += request.pathInfo;
    }

    KvSystem::extractFileExtension(request.fileName, request.extension);
    request.extension.toLowerCase();
    request.mimeType = tables.mimeTypes.getMimeType(request.extension);

    if (request.methodIndex > HTTPRequest::METHOD_POST) {
        KvFormattedString message("HTTP-Method: %s", request.method.c_str());
        response.sendError(HTTPStatus::NOT_IMPLEMENTED, message, false);
        return;
    }

    const KvString* interpreter =
        request.scriptExtension.isEmpty() ? nullptr : tables.cgiTable.get(request.scriptExtension);
    if (interpreter != nullptr && inside) {
        const bool php = interpreter->equals(SiteTables::PHP_BUILT_IN);
        if (control != nullptr) {
            KvFormattedString text(php ? OstrelControl::TEXT_EXECUTE_PHP
                                       : OstrelControl::TEXT_EXECUTE_CGI,
                                   request.scriptFilename.c_str());
            control->log(text, OstrelControl::LOG_REQUEST);
        }
        if (php) {
            executePhpScript(request);
        } else {
            const OstrelConfig& config = worker.getConfig();
            CGIRunner runner(config.cgiExitWaitMs, config.cgiKillGraceMs);
            runner.run(*interpreter, request.scriptFilename, request, &worker.getChildGroup());
        }
        if (control != nullptr) {
            control->onScriptDone();
        }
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
        const char* condition = request.getHeader("IF-MODIFIED-SINCE");
        if (*condition == 0) {
            condition = request.getHeader("IF-RANGE");
        }
        response.sendFile(request.scriptFilename, request.mimeType,
                          request.methodIndex == HTTPRequest::METHOD_HEAD, condition, rangeStart,
                          rangeEnd, hasRange);
        return;
    }

    if (control != nullptr) {
        KvFormattedString text(OstrelControl::TEXT_FILE_NOT_FOUND, request.scriptFilename.c_str(),
                               request.mimeType.c_str());
        control->log(text, OstrelControl::LOG_REQUEST);
    }
    response.sendError(HTTPStatus::NOT_FOUND, request.scriptName, false);
}

} // namespace

void serveRequest(OstrelWorker& worker) {
    KvSocket& connection = worker.getConnection();
    OstrelControl* control = worker.getControl();
    HTTPResponse response(control, &connection);
    HTTPRequest request(control, &response);
    try {
        readRequest(connection, worker.getDocPath(), request);
        if (request.contentLength > 0) {
            worker.setUnreadInput(true);
        }
        dispatch(worker, request, response);
    } catch (HTTPHeaderException& e) {
        worker.setUnreadInput(true);
        if (control != nullptr) {
            control->onException(e);
        }
        response.sendError(HTTPStatus::BAD_REQUEST, e.getMessage(), true);
    } catch (KvSocketException& e) {
        if (e.getId() == -5) {
            const KvULong ms = worker.getConfig().recvTimeoutMs;
            KvFormattedString message("Max. %u Seconds", static_cast<unsigned>((ms + 999) / 1000));
            response.sendError(HTTPStatus::REQUEST_TIMEOUT, message, true);
        }
        // Any other socket failure: the client went away; nobody to answer.
    } catch (KvException& e) {
        if (control != nullptr) {
            control->onException(e);
        }
        response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), true);
    }
}

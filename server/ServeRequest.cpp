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
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/RequestTarget.h"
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
    return (*relative == 0 || *relative == '/') && !HTTPRequest::hasDotSegment(relative);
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
void splitScriptExtension(RequestTarget& target, SiteTables::Table& cgiTable) {
    cgiTable.reset();
    while (cgiTable.hasMoreElements()) {
        const KvString& key = cgiTable.currentKey();
        const int at = target.scriptName.indexOf(key);
        if (key.isEmpty() || at < 0) {
            continue;
        }
        const KvULong end = static_cast<KvULong>(at) + key.length();
        const char* rest = target.scriptName.c_str() + end;
        if (*rest == 0 || *rest == '/') {
            target.pathInfo = rest;
            target.scriptName.truncate(end);
            target.scriptExtension = key;
        }
        break;
    }
    cgiTable.reset();
}

// Virtual directory: the alias is matched without case up to a path boundary; the part below
// it keeps the request's own case (file names are case-sensitive here). Returns the path
// below the root that applies.
KvString mapVirtualDirectory(RequestTarget& target, SiteTables::Table& vdirTable) {
    KvString lower = target.scriptName;
    lower.toLowerCase();
    KvString relative = target.scriptName;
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
        target.scriptName.substring(base, relative);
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

// Maps the request onto the file system: the script or file, its path variables and the root
// that applies.
void dispatch(OstrelWorker& worker, HTTPRequest& request, HTTPResponse& response) {
    SiteTables& tables = worker.getTables();
    OstrelControl* control = worker.getControl();
    RequestTarget target;
    target.scriptName = request.scriptName;
    target.documentRoot = worker.getDocPath();

    splitScriptExtension(target, tables.cgiTable);
    const KvString relative = mapVirtualDirectory(target, tables.vdirTable);

    KvSystem::extractPath(target.scriptName, target.fileName, true);
    target.scriptFilename = target.documentRoot;
    target.scriptFilename += relative;

    KvULong fileSize = 0;
    Kind kind = staysInside(relative) ? kindOf(target.scriptFilename, &fileSize) : Kind::NONE;
    if (kind == Kind::DIRECTORY) {
        if (target.scriptName.isEmpty() ||
            target.scriptName[target.scriptName.length() - 1] != '/') {
            target.scriptName += "/";
            response.sendRedirect(target.scriptName);
            return;
        }
        for (const char* index : INDEX_FILES) {
            KvString candidate = target.documentRoot;
            candidate += relative;
            candidate += index;
            if (kindOf(candidate, &fileSize) != Kind::FILE) {
                continue;
            }
            target.scriptName += index;
            target.fileName = index;
            // Only the index file's own name can carry a script extension.
            tables.cgiTable.reset();
            while (tables.cgiTable.hasMoreElements()) {
                const KvString& key = tables.cgiTable.currentKey();
                if (!key.isEmpty() && target.fileName.indexOf(key) >= 0) {
                    target.scriptExtension = key;
                    break;
                }
            }
            tables.cgiTable.reset();
            target.scriptFilename = candidate;
            kind = Kind::FILE;
            break;
        }
    }

    const bool inside =
        staysInside(relative) && resolvesInside(target.documentRoot, target.scriptFilename);
    if (!inside) {
        kind = Kind::NONE;
    }

    if (!target.scriptExtension.isEmpty()) {
        KvSystem::extractPath(target.scriptFilename, target.pathTranslated, false);
        target.pathTranslated += target.pathInfo;
    }

    KvSystem::extractFileExtension(target.fileName, target.extension);
    target.extension.toLowerCase();
    target.mimeType = tables.mimeTypes.getMimeType(target.extension);

    if (request.methodIndex > HTTPRequest::METHOD_POST) {
        KvFormattedString message("HTTP-Method: %s", request.method.c_str());
        response.sendError(HTTPStatus::NOT_IMPLEMENTED, message, false);
        return;
    }

    const KvString* interpreter =
        target.scriptExtension.isEmpty() ? nullptr : tables.cgiTable.get(target.scriptExtension);
    if (interpreter != nullptr && inside) {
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
            runner.run(*interpreter, target.scriptFilename, request, target, response,
                       &worker.getChildGroup());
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
        response.sendFile(target.scriptFilename, target.mimeType,
                          request.methodIndex == HTTPRequest::METHOD_HEAD, condition, rangeStart,
                          rangeEnd, hasRange);
        return;
    }

    if (control != nullptr) {
        KvFormattedString text(OstrelControl::TEXT_FILE_NOT_FOUND, target.scriptFilename.c_str(),
                               target.mimeType.c_str());
        control->log(text, OstrelControl::LOG_REQUEST);
    }
    response.sendError(HTTPStatus::NOT_FOUND, target.scriptName, false);
}

} // namespace

void serveRequest(OstrelWorker& worker) {
    KvSocket& connection = worker.getConnection();
    OstrelControl* control = worker.getControl();
    HTTPResponse response(control, &connection);
    HTTPRequest request;
    try {
        readRequest(connection, request, control);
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
        if (e.isReceiveTimeout()) {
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

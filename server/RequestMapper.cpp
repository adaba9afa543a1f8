#include "server/RequestMapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "http/HTTPPathDecoder.h"
#include "http/HTTPRequest.h"
#include "kvbase/system/KvSystem.h"
#include "server/FallbackScript.h"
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

// Repositories, editor swap files and secrets (.git/, .env, .htpasswd) live in dot-names; the
// one such folder meant for clients is .well-known.
bool hasHiddenSegment(const char* relative) {
    static constexpr char WELL_KNOWN[] = ".well-known";
    constexpr size_t n = sizeof WELL_KNOWN - 1;
    for (const char* p = relative; *p != 0; p++) {
        if (*p != '.' || (p != relative && p[-1] != '/')) {
            continue;
        }
        if (std::strncmp(p, WELL_KNOWN, n) != 0 || (p[n] != 0 && p[n] != '/')) {
            return true;
        }
    }
    return false;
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

} // namespace

RequestMapper::RequestMapper(SiteTables& tables) : mimeTypes(tables.mimeTypes) {
    SiteTables::Table& vdirs = tables.vdirTable;
    vdirs.reset();
    while (vdirs.hasMoreElements()) {
        const KvString& alias = vdirs.currentKey();
        const KvString* own = tables.vdirFallbacks.get(alias);
        aliases.push_back({alias, vdirs.currentValue(), own != nullptr ? *own : KvString()});
    }
    vdirs.reset();
    SiteTables::Table& cgi = tables.cgiTable;
    cgi.reset();
    while (cgi.hasMoreElements()) {
        if (!cgi.currentKey().isEmpty()) {
            interpreters.push_back({cgi.currentKey(), cgi.currentValue()});
        }
    }
    cgi.reset();
}

// The alias is matched without case up to a path boundary; the part below it keeps the
// request's own case (file names are case-sensitive here).
KvString RequestMapper::mapVirtualDirectory(const KvString& path, RequestTarget& target,
                                            KvString& relative, KvString& fallback) const {
    KvString lower = path;
    lower.toLowerCase();
    relative = path;
    KvString aliasPart;
    for (const Alias& a : aliases) {
        // Aliases are written with their trailing "/": "/test/" covers "/test" and "/test/...".
        KvULong base = a.alias.length();
        if (base > 0 && a.alias[base - 1] == '/') {
            base--;
        }
        if (lower.length() < base || std::strncmp(lower, a.alias, base) != 0) {
            continue;
        }
        const int next = lower[base];
        if (next != -1 && next != '/') {
            continue;
        }
        target.documentRoot = a.directory;
        fallback = a.fallback;
        path.substring(0, base, aliasPart);
        path.substring(base, relative);
        break;
    }
    return aliasPart;
}

const RequestMapper::Interpreter* RequestMapper::scriptOf(const char* name, size_t length) const {
    for (const Interpreter& i : interpreters) {
        const KvString& key = i.extension;
        if (key.length() <= length &&
            std::memcmp(name + length - key.length(), key.c_str(), key.length()) == 0) {
            return &i;
        }
    }
    return nullptr;
}

// The script of a path: the first segment, left to right, whose name ends with a configured
// extension and that is a regular file below `root`. Its length within `relative` (its
// interpreter in `script`), or 0 when there is none.
KvULong RequestMapper::findScript(const KvString& root, const KvString& relative,
                                  const Interpreter*& script) const {
    const char* p = relative.c_str();
    const KvULong n = relative.length();
    KvULong segmentStart = 0;
    for (KvULong i = 0; i <= n; i++) {
        if (i < n && p[i] != '/') {
            continue;
        }
        if (i > segmentStart) {
            const Interpreter* found = scriptOf(p + segmentStart, i - segmentStart);
            if (found != nullptr) {
                KvString candidate = root;
                candidate.append(p, i);
                struct stat st;
                if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
                    script = found;
                    return i;
                }
            }
        }
        segmentStart = i + 1;
    }
    return 0;
}

const RequestMapper::Interpreter* RequestMapper::ownScript(RequestTarget& target) const {
    // Only the file's own name can carry a script extension: no PATH_INFO follows it.
    const Interpreter* script = scriptOf(target.fileName, target.fileName.length());
    target.scriptExtension = script != nullptr ? script->extension : KvString();
    return script;
}

// Points the target at the fallback script below its root, as if the client had asked for it;
// false when the setting is unusable or its file is gone.
bool RequestMapper::routeToFallback(const KvString& setting, const KvString& aliasPart,
                                    RequestTarget& target, KvULong& size,
                                    const Interpreter*& script) const {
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
    script = ownScript(target);
    return true;
}

RequestMapper::Mapping RequestMapper::map(const KvString& requestPath, const KvString& docPath,
                                          const KvString& fallbackScript, bool serveHidden) const {
    Mapping m;
    RequestTarget& target = m.target;
    target.documentRoot = docPath;

    // Names on disk are the decoded ones; an escaped way out of the root ends here with 400.
    KvString decoded;
    HTTPPathDecoder::decodePath(requestPath, decoded);
    KvString relative;
    KvString fallback = fallbackScript;
    const KvString aliasPart = mapVirtualDirectory(decoded, target, relative, fallback);
    // The interpreter of the script that answers, once one is found; null for static files.
    const Interpreter* script = nullptr;
    const KvULong scriptLength = findScript(target.documentRoot, relative, script);
    if (scriptLength > 0) {
        target.scriptExtension = script->extension;
        relative.substring(scriptLength, target.pathInfo);
        relative.truncate(scriptLength);
    }
    target.scriptName = aliasPart;
    target.scriptName += relative;

    KvSystem::extractPath(target.scriptName, target.fileName, true);
    target.scriptFilename = target.documentRoot;
    target.scriptFilename += relative;

    // Checked before the disk is asked: neither a file, a folder nor the fallback answers it.
    const bool hidden = !serveHidden && hasHiddenSegment(relative);
    KvULong fileSize = 0;
    Kind kind =
        staysInside(relative) && !hidden ? kindOf(target.scriptFilename, &fileSize) : Kind::NONE;
    if (kind == Kind::DIRECTORY) {
        const bool slash = !target.scriptName.isEmpty() &&
                           target.scriptName[target.scriptName.length() - 1] == '/';
        KvString folder = target.scriptFilename;
        if (!slash) {
            folder += "/";
        }
        const char* index = slash || !fallback.isEmpty() ? indexFileOf(folder, fileSize) : nullptr;
        // The slash only serves the index page's relative links; a folder without one is left
        // to the fallback script as the client spelled it.
        if (!slash && (index != nullptr || fallback.isEmpty())) {
            // The client's own spelling of the path, escapes and all.
            m.action = Action::REDIRECT;
            m.location = requestPath;
            m.location += "/";
            return m;
        }
        if (slash && index != nullptr) {
            KvString candidate = folder;
            candidate += index;
            target.scriptName += index;
            target.fileName = index;
            script = ownScript(target);
            target.scriptFilename = candidate;
            kind = Kind::FILE;
        }
    }

    // Decoding refused dot segments already; links below the root are followed wherever they
    // point (the site's owner made them).
    const bool inside = staysInside(relative) && !hidden;
    if (!inside) {
        kind = Kind::NONE;
    }
    // Nothing on disk answers the path: a front controller routes it (REQUEST_URI as sent).
    if (inside && kind != Kind::FILE && !fallback.isEmpty() &&
        routeToFallback(fallback, aliasPart, target, fileSize, script)) {
        kind = Kind::FILE;
    }

    if (!target.scriptExtension.isEmpty()) {
        KvSystem::extractPath(target.scriptFilename, target.pathTranslated, false);
        target.pathTranslated += target.pathInfo;
    }

    KvSystem::extractFileExtension(target.fileName, target.extension);
    target.extension.toLowerCase();
    target.mimeType = mimeTypes.getMimeType(target.extension);

    if (script != nullptr && inside && kind == Kind::FILE) {
        m.action = Action::SCRIPT;
        m.interpreter = script->command;
        m.fileSize = fileSize;
        return m;
    }
    if (kind == Kind::FILE) {
        m.action = Action::FILE;
        m.fileSize = fileSize;
    }
    return m;
}

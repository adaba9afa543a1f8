/*
 * Checks fallback-script settings before the engine serves. toPath turns a raw setting into a path
 * below its root, or rejects it with a reason. verify joins that path to a root and throws unless
 * a readable regular file is there. verifyAll applies verify to the engine-wide setting and to
 * each virtual directory's own fallback.
 */
#include "server/FallbackScript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "http/HTTPRequest.h"
#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "server/OstrelConfig.h"
#include "server/SiteTables.h"

namespace {

// -2: a file that cannot be opened, as everywhere in the library.
constexpr int ID_NOT_FOUND = -2;

} // namespace

bool FallbackScript::toPath(const char* setting, KvString& path, KvString* problem) {
    KvString text(setting != nullptr ? setting : "");
    text.trim();
    // refuse records the reason only when the caller asked for one and always yields false, so
    // each rejection is a single return.
    auto refuse = [problem](const char* why) {
        if (problem != nullptr) {
            *problem = why;
        }
        return false;
    };
    // The path is cleared first, so an empty or rejected setting never leaves the caller's earlier
    // value in place.
    path.clear();
    if (text.isEmpty()) {
        return true;
    }
    for (KvULong i = 0; i < text.length(); i++) {
        const int c = text[i];
        // The c >= 0 test keeps bytes that become negative ints when characters are signed, such
        // as those of UTF-8 sequences, from being taken as control characters.
        if (c >= 0 && c < 0x20) {
            return refuse("it holds a control character");
        }
        if (c == '?' || c == '#') {
            // The client's query already reaches the script as sent.
            return refuse("it holds a query or fragment (the request's own query reaches the "
                          "script as sent)");
        }
    }
    // Example: "index.php" becomes "/index.php", while "/app/x.php" stays as it is.
    if (!text.startsWith("/")) {
        path = "/";
    }
    path += text;
    // The root joined with such a path could name something outside it.
    if (HTTPRequest::hasDotSegment(path)) {
        path.clear();
        return refuse("it holds a \".\" or \"..\" segment");
    }
    // The path is never empty here, because the text was non-empty, so the index is in range. A
    // bare "/" is refused by this test.
    if (path[path.length() - 1] == '/') {
        path.clear();
        return refuse("it names a folder, not a file");
    }
    return true;
}

void FallbackScript::verify(const char* root, const char* setting, const char* origin) {
    KvString path;
    KvString problem;
    if (!toPath(setting, path, &problem)) {
        throw KvException(KvFormattedString::formatUnbounded(
                              "Fallback script \"%s\" cannot be used: %s (%s). Name a file below "
                              "the root, such as /index.php.",
                              setting, problem.c_str(), origin),
                          -1);
    }
    if (path.isEmpty()) {
        return;
    }
    KvString file(root);
    file += path;
    struct stat st;
    if (::stat(file, &st) != 0) {
        throw KvFileNotFoundException(
            KvFormattedString::formatUnbounded(
                "Fallback script not found: %s (%s). Create the file or change the setting.",
                file.c_str(), origin),
            ID_NOT_FOUND, static_cast<KvULong>(ENOENT));
    }
    // stat follows symlinks, so a link to a readable regular file passes; access checks the
    // process's real user rather than its effective one.
    if (!S_ISREG(st.st_mode) || ::access(file, R_OK) != 0) {
        throw KvException(KvFormattedString::formatUnbounded(
                              "Fallback script is not a readable file: %s (%s). Give the path of "
                              "a script the server may read.",
                              file.c_str(), origin),
                          -1);
    }
}

void FallbackScript::verifyAll(const OstrelConfig& config, const char* vdirFile) {
    KvString origin = KvFormattedString::formatUnbounded(
        "fallbackScript \"%s\" below the document path %s", config.fallbackScript.c_str(),
        config.docPath.c_str());
    verify(config.docPath, config.fallbackScript, origin);

    SiteTables::Table directories;
    SiteTables::Table fallbacks;
    // Any KvException while loading ends the check after the engine-wide setting, so no virtual
    // directory is checked.
    try {
        SiteTables::loadVdirTable(vdirFile, directories, &fallbacks);
    } catch (KvException&) {
        return;
    }
    while (fallbacks.hasMoreElements()) {
        const KvString& alias = fallbacks.currentKey();
        const KvString* root = directories.get(alias);
        // An alias with a fallback but no directory line gets an empty root, so its path is looked
        // up from the filesystem root, for example "/index.php".
        const KvString resolved = root != nullptr ? config.resolve(*root) : KvString("");
        origin = KvFormattedString::formatUnbounded(
            "third field of the virtual directory %s in %s, below %s", alias.c_str(), vdirFile,
            resolved.c_str());
        // The first directory whose fallback fails throws, and the remaining directories go
        // unchecked.
        verify(resolved, fallbacks.currentValue(), origin);
    }
}

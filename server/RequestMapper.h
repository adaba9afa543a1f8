#ifndef SERVER_REQUESTMAPPER_H
#define SERVER_REQUESTMAPPER_H

#include <vector>

#include "http/RequestTarget.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "server/MimeTypes.h"

class SiteTables;

// The first step of every request, apart from any connection: the request path and the site
// tables give the file, script, redirect or nothing that answers it. Keeps its own ordered copy
// of the tables, so a lookup moves no cursor and map() is const: one mapper may serve any number
// of threads. It looks at the file system (stat) and nothing else.
class RequestMapper {
public:
    enum class Action {
        FILE,      // a readable regular file: target.scriptFilename, fileSize
        SCRIPT,    // a script with its interpreter (a command, or SiteTables::PHP_BUILT_IN)
        REDIRECT,  // a folder named without its slash: location
        NOT_FOUND, // nothing on disk answers; target still names what was looked for
    };

    struct Mapping {
        Action action = Action::NOT_FOUND;
        RequestTarget target;
        KvULong fileSize = 0;
        KvString interpreter;
        KvString location;
    };

    // Copies what it needs of `tables` (whose cursors it moves while it copies).
    explicit RequestMapper(SiteTables& tables);

    // `requestPath` as the client sent it (escapes undecoded, no query); `docPath` the document
    // root; `fallbackScript` the engine's front controller, or empty. A path whose decoding climbs
    // out of the root throws HTTPHeaderException (400). Unless `serveHidden`, a file or script
    // path below the root with a segment starting with "." (but ".well-known") is NOT_FOUND, and
    // no fallback script routes it.
    Mapping map(const KvString& requestPath, const KvString& docPath,
                const KvString& fallbackScript, bool serveHidden = false) const;

private:
    struct Alias {
        KvString alias;     // lower case, with its trailing "/"
        KvString directory; // slashes only
        KvString fallback;  // its own fallback script, or empty
    };
    struct Interpreter {
        KvString extension; // as written, e.g. ".php"
        KvString command;
    };

    // Sets the root that applies and returns the alias part of `path` (empty without one);
    // `relative` gets the rest, `fallback` the directory's own fallback when one matched.
    KvString mapVirtualDirectory(const KvString& path, RequestTarget& target, KvString& relative,
                                 KvString& fallback) const;
    // The configured extension that the `length` bytes of `name` end with, or null.
    const Interpreter* scriptOf(const char* name, size_t length) const;
    KvULong findScript(const KvString& root, const KvString& relative,
                       const Interpreter*& script) const;
    // The interpreter of target.fileName's own extension (or null), noted in the target.
    const Interpreter* ownScript(RequestTarget& target) const;
    bool routeToFallback(const KvString& setting, const KvString& aliasPart, RequestTarget& target,
                         KvULong& size, const Interpreter*& script) const;

    std::vector<Alias> aliases;
    std::vector<Interpreter> interpreters;
    MimeTypes mimeTypes;
};

#endif

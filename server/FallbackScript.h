#ifndef SERVER_FALLBACKSCRIPT_H
#define SERVER_FALLBACKSCRIPT_H

#include "kvbase/core/KvString.h"

class OstrelConfig;

// Front-controller routing: the script that answers a request whose path names nothing on disk
// (no file, no folder with an index file, no script by the segment rule). The engine-wide
// setting belongs to the document root; a virtual directory has its own (third field of its
// line in cfg/vdir.txt) or none.
class FallbackScript {
public:
    // The setting as a path below its root: trimmed, "/" put in front. Empty stays empty (no
    // fallback). False when it cannot name a file inside the root: a "." or ".." segment, a
    // query or fragment, a trailing "/", a control character; `problem` then says why.
    static bool toPath(const char* setting, KvString& path, KvString* problem = nullptr);

    // Throws when `root` followed by the setting's path is no readable regular file
    // (KvFileNotFoundException when nothing is there) or the setting is unusable (KvException).
    // `origin` says where the setting came from; the message names the file and the origin.
    static void verify(const char* root, const char* setting, const char* origin);

    // Before the engine listens: the engine-wide setting below config.docPath and the own
    // fallback of every virtual directory in `vdirFile`. A vdir file that cannot be read is
    // left to the workers, which report it.
    static void verifyAll(const OstrelConfig& config, const char* vdirFile);
};

#endif

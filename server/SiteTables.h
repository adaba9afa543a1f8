#ifndef SERVER_SITETABLES_H
#define SERVER_SITETABLES_H

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"
#include "server/MimeTypes.h"

// The site configuration: virtual directories, script interpreters and MIME types. Loaded once
// per start by the listener; requests read it through a RequestMapper made from it.
class SiteTables {
public:
    // Both hash tables iterate in the order their keys first appeared in the file.
    using Table = KvHashtable<KvString, KvString, const char*, const char*>;

    static constexpr const char* VDIR_FILE = "cfg/vdir.txt";
    static constexpr const char* CGI_FILE = "cfg/cgi.txt";
    static constexpr const char* MIME_FILE = "cfg/mime.txt";
    // Interpreter value that selects the in-process PHP engine.
    static constexpr const char* PHP_BUILT_IN = "PHPBuildIn";

    // Loads the three files of `directory` ("cfg" relative to the current directory by default):
    // vdir.txt, then mime.txt, then cgi.txt. vdir.txt and cgi.txt are optional (missing: empty
    // table); a missing mime.txt throws KvFileNotFoundException naming the file. A relative
    // directory of a virtual directory is taken below `base` when one is given.
    void load(const char* directory = "cfg", const char* base = nullptr);

    // Alias (lower case, leading "/", written with its trailing "/") -> directory (slashes only).
    // Lines "alias;directory" or "alias;directory;fallback"; a line without ";" is skipped. With
    // `fallbacks`: alias -> the third field as written (trimmed), for lines that have one.
    static void loadVdirTable(const char* path, Table& table, Table* fallbacks = nullptr);
    // Extension (as written, e.g. ".php") -> interpreter command or PHP_BUILT_IN.
    // Lines "ext1 ext2;program"; a line without ";" and empty extensions are skipped.
    static void loadCgiTable(const char* path, Table& table);

    Table vdirTable;
    // Alias -> its own fallback script, a path below the alias (FallbackScript).
    Table vdirFallbacks;
    Table cgiTable;
    MimeTypes mimeTypes;
};

#endif

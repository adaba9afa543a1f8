#include "server/SiteTables.h"

#include <cctype>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvStringTokenizer.h"
#include "kvbase/system/KvFile.h"

namespace {

// Opens an optional table file; false when it does not exist.
bool openOptional(KvFile& file, const char* path) {
    try {
        file.open(path, false);
        return true;
    } catch (KvFileNotFoundException&) {
        return false;
    }
}

// Reads the next line that is neither blank nor a '#' comment, trimmed.
bool nextEntry(KvFile& file, KvString& line) {
    while (file.readln(line)) {
        line.trim();
        if (!line.isEmpty() && !line.startsWith("#")) {
            return true;
        }
    }
    return false;
}

void toLower(KvString& s) {
    unsigned char* p = s.getBuf();
    for (KvULong i = 0; i < s.length(); i++) {
        p[i] = static_cast<unsigned char>(std::tolower(p[i]));
    }
}

} // namespace

void SiteTables::load(const char* directory, const char* base) {
    KvString dir(directory);
    if (!dir.isEmpty() && dir.lastIndexOf('/') != static_cast<int>(dir.length()) - 1) {
        dir += "/";
    }
    loadVdirTable(dir + "vdir.txt", vdirTable, &vdirFallbacks);
    if (base != nullptr && *base != '\0') {
        // Scripts move the working directory while they run: roots must not depend on it.
        KvString prefix(base);
        if (prefix[prefix.length() - 1] != '/') {
            prefix += "/";
        }
        vdirTable.reset();
        while (vdirTable.hasMoreElements()) {
            KvString& root = vdirTable.currentValue();
            if (!root.isEmpty() && root[0] != '/') {
                root = prefix + root;
            }
        }
        vdirTable.reset();
    }
    mimeTypes.load(dir + "mime.txt");
    loadCgiTable(dir + "cgi.txt", cgiTable);
}

void SiteTables::loadVdirTable(const char* path, Table& table, Table* fallbacks) {
    table.removeAll();
    if (fallbacks != nullptr) {
        fallbacks->removeAll();
    }
    KvFile file;
    if (!openOptional(file, path)) {
        return;
    }
    KvString line;
    KvString alias;
    KvString rest;
    KvString directory;
    KvString fallback;
    KvString key;
    while (nextEntry(file, line)) {
        // Without ";" the alias would become "/" and expose the current directory as the site.
        if (!line.split(";", alias, rest, true)) {
            continue;
        }
        if (!rest.split(";", directory, fallback, true)) {
            directory = rest;
            fallback.clear();
        }
        key = alias.startsWith("/") ? "" : "/";
        key += alias;
        toLower(key);
        directory.replace('\\', '/');
        table.put(key, directory);
        if (fallbacks == nullptr) {
            continue;
        }
        // A repeated alias takes the later line whole, its lack of a fallback included.
        if (fallback.isEmpty()) {
            fallbacks->remove(key);
        } else {
            fallbacks->put(key, fallback);
        }
    }
}

void SiteTables::loadCgiTable(const char* path, Table& table) {
    table.removeAll();
    KvFile file;
    if (!openOptional(file, path)) {
        return;
    }
    KvString line;
    KvString extensions;
    KvString program;
    KvStringTokenizer tokens;
    while (nextEntry(file, line)) {
        // An empty key occurs in every path and would hand every request to this program.
        if (!line.split(";", extensions, program, true)) {
            continue;
        }
        if (tokens.parse(extensions, " ", true) == 0) {
            if (!extensions.isEmpty()) {
                table.put(extensions, program);
            }
            continue;
        }
        while (tokens.hasMoreElements()) {
            const char* key = tokens.nextValue();
            if (*key != 0) {
                table.put(key, program);
            }
        }
    }
}

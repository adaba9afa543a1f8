// Site tables: the input is written as vdir.txt, mime.txt and cgi.txt of one directory and
// loaded the way a worker loads them. The tables must hold only entries the dispatcher can use.
#include <cstdint>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "kvbase/core/KvException.h"
#include "server/SiteTables.h"

namespace {

// True when any byte of `s` passes `test`; an empty string gives false.
bool hasByte(const KvString& s, bool (*test)(unsigned char)) {
    for (KvULong i = 0; i < s.length(); i++) {
        if (test(s.getBuf()[i])) {
            return true;
        }
    }
    return false;
}

bool isUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

bool isBackslash(unsigned char c) {
    return c == '\\';
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

void checkTables(SiteTables& tables) {
    SiteTables::Table& vdir = tables.vdirTable;
    vdir.reset();
    while (vdir.hasMoreElements()) {
        const KvString& alias = vdir.currentKey();
        // Example: "/Docs" fails because of its upper-case D, and "docs" because it lacks the
        // leading slash.
        if (!alias.startsWith("/") || hasByte(alias, isUpper)) {
            fuzzfiles::fail("virtual directory alias not lower case with a leading '/'",
                            alias.c_str());
        }
        if (hasByte(vdir.currentValue(), isBackslash)) {
            fuzzfiles::fail("backslash left in a virtual directory", vdir.currentValue().c_str());
        }
    }
    SiteTables::Table& cgi = tables.cgiTable;
    cgi.reset();
    while (cgi.hasMoreElements()) {
        if (cgi.currentKey().isEmpty()) {
            fuzzfiles::fail("empty script extension", cgi.currentValue().c_str());
        }
    }
    MimeTypes::Table mime = tables.mimeTypes.getTypes();
    while (mime.hasMoreElements()) {
        const KvString& extension = mime.currentKey();
        const KvString& type = mime.currentValue();
        // Example: a mime.txt written with CR LF endings must not leave a type such as
        // "text/html\r", since isBlank counts the CR.
        if (extension.isEmpty() || type.isEmpty() || hasByte(extension, isBlank) ||
            hasByte(type, isBlank) || type.startsWith("#")) {
            fuzzfiles::fail("malformed MIME entry",
                            std::string(extension.c_str()) + " -> " + type.c_str());
        }
        // Looking up a listed extension must give back exactly the listed type, so the loader and
        // getMimeType have to agree.
        if (!KvString(tables.mimeTypes.getMimeType(extension)).equals(type)) {
            fuzzfiles::fail("MIME lookup disagrees with the table", extension.c_str());
        }
    }
}

} // namespace

// The same bytes are written to all three files, so every input reaches each of the three loaders.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzfiles::writeFile("vdir.txt", data, size);
    fuzzfiles::writeFile("mime.txt", data, size);
    fuzzfiles::writeFile("cgi.txt", data, size);
    SiteTables tables;
    tables.load(fuzzfiles::scratchDirectory().c_str());
    checkTables(tables);
    return 0;
}

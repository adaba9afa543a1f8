/*
 * Reads a MIME-type file into a table that maps each extension to the type named first on its
 * line, and answers lookups by extension, falling back to the default type when an extension is
 * not in the table.
 */
#include "server/MimeTypes.h"

#include "kvbase/system/KvFile.h"

namespace {

bool isBlank(char c) {
    // A carriage return only survives line reading when it is not right before the line feed.
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

MimeTypes::MimeTypes() : defaultType(DEFAULT_TYPE) {}

MimeTypes::MimeTypes(const char* path) : defaultType(DEFAULT_TYPE) {
    load(path);
}

void MimeTypes::load(const char* path) {
    KvFile file;
    file.open(path, false);
    // The file is opened before the table is cleared, so if opening throws, the previous entries
    // stay in place.
    if (types.size() > 0) {
        types.removeAll();
    }
    KvString line;
    KvString type;
    KvString extension;
    while (file.readln(line)) {
        const char* p = line;
        while (isBlank(*p)) {
            p++;
        }
        if (*p == 0 || *p == '#') {
            continue;
        }
        bool first = true;
        while (*p != 0) {
            const char* start = p;
            while (*p != 0 && !isBlank(*p)) {
                p++;
            }
            // The line "text/html html htm" stores html and htm, each mapped to text/html; a line
            // that holds only a type stores nothing.
            KvString& token = first ? type : extension;
            token.assign(start, static_cast<KvULong>(p - start));
            if (!first) {
                types.put(extension, type);
            }
            first = false;
            while (isBlank(*p)) {
                p++;
            }
        }
    }
}

const char* MimeTypes::getMimeType(const char* extension) const {
    const KvString* type = types.get(extension);
    return type != nullptr ? type->c_str() : defaultType.c_str();
}

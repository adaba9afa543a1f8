#ifndef SERVER_MIMETYPES_H
#define SERVER_MIMETYPES_H

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"

// File extension (lower case, no dot) -> MIME type, read from a file of lines
// "type ext1 ext2 ..." ('#' starts a comment line).
class MimeTypes {
public:
    using Table = KvHashtable<KvString, KvString, const char*, const char*>;

    static constexpr const char* DEFAULT_TYPE = "text/plain";

    // Empty table; every lookup gives the default type.
    MimeTypes();
    // Empty table, then load(path).
    explicit MimeTypes(const char* path);

    // Replaces the table with the file's entries. A missing file throws KvFileNotFoundException
    // (whose message names the file); other read failures pass on as well.
    void load(const char* path);

    // The type stored for `extension`, or the default type.
    const char* getMimeType(const char* extension) const;

    const char* getDefaultType() const { return defaultType; }
    const Table& getTypes() const { return types; }

private:
    KvString defaultType;
    Table types;
};

#endif

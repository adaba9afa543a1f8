#ifndef KVBASE_SYSTEM_KVREPOSITORY_H
#define KVBASE_SYSTEM_KVREPOSITORY_H

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvFile.h"

// Writes a repository archive: a 22-byte header ("REPOS", version "09"), N directory records of
// 269 bytes (offset, size, 260-byte name, zero) and the members' bytes, numbers 32-bit
// little-endian. The data collects in "<path>.tmp" until close() assembles the archive.
class KvRepository {
public:
    static constexpr KvULong HEADER_SIZE = 22;
    static constexpr KvULong RECORD_SIZE = 269;
    static constexpr KvULong NAME_SIZE = 260;

    // One directory record; `name` always ends in a zero byte.
    struct Entry {
        KvULong offset;
        KvULong size;
        char name[NAME_SIZE + 1];
    };
    using Directory = KvHashtable<KvString, Entry, const char*, const Entry&>;

    KvRepository();
    // Does not close(): an archive that was not closed stays as its temporary file.
    virtual ~KvRepository();

    KvRepository(const KvRepository&) = delete;
    KvRepository& operator=(const KvRepository&) = delete;

    // Starts a new archive at `path`, emptying "<path>.tmp".
    void create(const char* path);
    // Copies `source` (plain path or repository name) into the archive as member `name` (cut to
    // 260 bytes). A name added again replaces its record in place.
    void addFile(const char* source, const char* name);
    void addFile(const char* path);
    // Writes the archive, deletes the temporary file; a second call does nothing more.
    void close();

    KvULong getCount() const { return added; }

private:
    KvULong added;
    Directory directory;
    KvString archiveName;
    KvFile tempFile;
};

#endif

#ifndef KVBASE_SYSTEM_KVFILEINFO_H
#define KVBASE_SYSTEM_KVFILEINFO_H

#include <cstdint>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Description of one file: name, attribute bits, size and three times in seconds since
// 1970-01-01 00:00 UTC. Filled by KvFile::getFileInfo and KvDirectoryEntries::nextEntry.
class KvFileInfo {
public:
    // Attribute bits of getFileType().
    static constexpr KvULong TYPE_DIRECTORY = 0x10;
    // Device, pipe, socket or any other entry that is neither a directory nor a plain file.
    static constexpr KvULong TYPE_DEVICE = 0x40;
    static constexpr KvULong TYPE_NORMAL = 0x80;

    KvFileInfo();
    KvFileInfo(const KvFileInfo& other);
    KvFileInfo& operator=(const KvFileInfo& other);
    ~KvFileInfo();

    const KvString& getFilename() const { return filename; }
    KvULong getFileType() const { return fileType; }
    int64_t getFileSize() const { return fileSize; }
    uint64_t getTimeCreation() const { return timeCreation; }
    uint64_t getTimeLastAccess() const { return timeLastAccess; }
    uint64_t getTimeLastModified() const { return timeLastModified; }
    bool isDirectory() const { return (fileType & TYPE_DIRECTORY) != 0; }

private:
    friend class KvFile;
    friend class KvDirectoryEntries;

    // Fills type, size and times from the system's status of `path` relative to `dirfd` (statx
    // flags as given); false when the entry cannot be examined.
    bool fillFromSystem(int dirfd, const char* path, int flags);

    KvString filename;
    KvULong fileType;
    int64_t fileSize;
    uint64_t timeCreation;
    uint64_t timeLastAccess;
    uint64_t timeLastModified;
};

#endif

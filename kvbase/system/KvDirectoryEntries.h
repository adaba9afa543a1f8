#ifndef KVBASE_SYSTEM_KVDIRECTORYENTRIES_H
#define KVBASE_SYSTEM_KVDIRECTORYENTRIES_H

#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/system/KvFileInfo.h"

// Lists the entries of one directory whose names match a pattern ("*" and "?" are wildcards,
// "*.*" means every name), sorted by name; "." and ".." come like any other entry.
// Directories are not descended into. A missing directory simply has no entries.
class KvDirectoryEntries {
public:
    // Searches "<directory>/<pattern>", or `directory` alone when the pattern is empty (its last
    // component is then the pattern: a file name lists that single entry).
    KvDirectoryEntries(const char* directory, const char* pattern);
    virtual ~KvDirectoryEntries();

    KvDirectoryEntries(const KvDirectoryEntries&) = delete;
    KvDirectoryEntries& operator=(const KvDirectoryEntries&) = delete;

    // Fills `info` with the next entry; false when there is none (and from then on).
    bool nextEntry(KvFileInfo& info);

private:
    // The searched directory, open for the whole listing; -1 when it could not be opened.
    int handle;
    // Matching names not handed out yet, sorted.
    KvLinkedList<KvString, const char*> names;
};

#endif

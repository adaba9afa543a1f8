#ifndef KVBASE_CORE_KVMEMORY_H
#define KVBASE_CORE_KVMEMORY_H

#include "kvbase/core/KvTypes.h"

// The library's gateway to the C heap: an exhausted heap becomes a thrown KvMemoryException
// (id -2). Blocks are released only with freeMemory.
class KvMemory {
public:
    KvMemory() = delete;

    static void* allocMemory(KvULong size);
    // On failure the old block stays valid and owned by the caller.
    static void* reallocMemory(void* p, KvULong size);
    static void freeMemory(void* p);
};

#endif

#include "kvbase/core/KvMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kvbase/core/KvException.h"

namespace {

[[noreturn]] void throwOutOfMemory(const char* format, KvULong size, int err) {
    // Built on the stack: the heap has just failed.
    char text[64];
    std::snprintf(text, sizeof text, format, size);
    errno = err;
    throw KvMemoryException(text, -2);
}

} // namespace

void* KvMemory::allocMemory(KvULong size) {
    // malloc(0) may legally return null; a zero-byte block is still a block.
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throwOutOfMemory("Out of memory. Cannot alloc %u bytes.", size, errno);
    }
    return p;
}

void* KvMemory::reallocMemory(void* p, KvULong size) {
    // realloc(p, 0) would free the block; keep it a valid (one-byte) block instead.
    void* q = std::realloc(p, size != 0 ? size : 1);
    if (q == nullptr) {
        throwOutOfMemory("Out of memory. Cannot realloc %u bytes.", size, errno);
    }
    return q;
}

void KvMemory::freeMemory(void* p) {
    std::free(p);
}

#ifndef KVBASE_CORE_KVTYPES_H
#define KVBASE_CORE_KVTYPES_H

#include <cstdint>

// The library's 32-bit unsigned quantity: sizes, counts, positions, ids of 32 bits.
// glibc already defines `ulong` as 64 bits, so the library uses its own name.
using KvULong = uint32_t;

#endif

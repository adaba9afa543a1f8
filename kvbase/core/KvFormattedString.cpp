/*
 * Formats printf-style text into a KvString buffer whose size is fixed before formatting. formatV
 * writes straight into the inherited buffer with vsnprintf and takes the length from its result,
 * first giving a string of capacity below 2 a 1025-byte buffer. formatUnbounded instead builds an
 * ordinary KvString through appendFormatV, which sizes the buffer to the output.
 */
#include "kvbase/core/KvFormattedString.h"

#include <cstdio>

#include "kvbase/core/KvMemory.h"

KvFormattedString::KvFormattedString() : KvString() {}

KvFormattedString::KvFormattedString(KvULong size) : KvString() {
    initialize(size);
}

KvFormattedString::KvFormattedString(const char* format, ...) : KvString() {
    initialize(DefaultSize);
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
}

KvFormattedString::KvFormattedString(const KvFormattedString& other) : KvString(other) {}

KvFormattedString::~KvFormattedString() = default;

KvFormattedString& KvFormattedString::operator=(const KvFormattedString& other) {
    KvString::operator=(other);
    return *this;
}

KvString& KvFormattedString::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
    return *this;
}

KvString& KvFormattedString::formatV(const char* format, va_list args) {
    // A capacity below 2 holds only the terminator: a default-constructed string, on the shared
    // one-byte buffer, gets a fresh 1025-byte block, while a tiny private block is reallocated
    // with its content kept.
    if (cap < 2) {
        if (isShared(buf)) {
            buf = static_cast<char*>(KvMemory::allocMemory(DefaultSize + 1));
            buf[0] = 0;
            len = 0;
        } else {
            buf = static_cast<char*>(KvMemory::reallocMemory(buf, DefaultSize + 1));
            if (len > DefaultSize) {
                len = DefaultSize;
            }
        }
        buf[DefaultSize] = 0;
        cap = DefaultSize + 1;
    }
    // vsnprintf writes at most cap - 1 characters but returns the full length; e.g. cap 11 and a
    // 15-character result give len 10.
    int n = std::vsnprintf(buf, cap, format, args);
    // A negative result is a formatting error, and the string becomes empty rather than keeping
    // partial text.
    if (n < 0) {
        len = 0;
        buf[0] = 0;
    } else {
        // Output that did not fit is cut at capacity - 1 (vsnprintf wrote the terminator there).
        len = static_cast<KvULong>(n) < cap - 1 ? static_cast<KvULong>(n) : cap - 1;
    }
    return *this;
}

KvString KvFormattedString::formatUnbounded(const char* format, ...) {
    KvString r;
    va_list args;
    va_start(args, format);
    // va_end must also run on the throwing path, so the exception is caught, the list closed and
    // the exception rethrown.
    try {
        r.appendFormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return r;
}

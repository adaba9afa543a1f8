#ifndef KVBASE_CORE_KVFORMATTEDSTRING_H
#define KVBASE_CORE_KVFORMATTEDSTRING_H

#include <cstdarg>

#include "kvbase/core/KvString.h"

// printf-style formatting into a bounded buffer, for messages. format() never enlarges a buffer
// that already has room for one character; a string with capacity below 2 first gets 1025 bytes.
// Output that does not fit is cut without notice.
//
// Texts that carry data (header lines, command lines, pages, paths) must never be cut: build
// them with formatUnbounded() or KvString::appendFormat()/assignFormat(), which size the
// buffer to fit.
class KvFormattedString : public KvString {
public:
    KvFormattedString();
    // Later format() calls keep at most `size` characters.
    explicit KvFormattedString(KvULong size);
    // Formats into a fresh 1025-byte buffer (at most 1024 characters).
    KvFormattedString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    KvFormattedString(const KvFormattedString& other);
    ~KvFormattedString() override;

    KvFormattedString& operator=(const KvFormattedString& other);
    using KvString::operator=;

    // The arguments must not point into this string's own buffer (use assignFormat for that).
    KvString& format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    KvString& formatV(const char* format, va_list args);

    // The whole output, never cut; capacity is exactly its length + 1.
    static KvString formatUnbounded(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static constexpr KvULong DefaultSize = 1024;
};

#endif

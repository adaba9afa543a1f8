#ifndef KVBASE_CORE_KVSTRING_H
#define KVBASE_CORE_KVSTRING_H

#include <cstdarg>

#include "kvbase/core/KvTypes.h"

// Byte string owning one heap buffer that always ends in a zero byte.
//
// Growth is exact-fit: an operation that needs more room reallocates the buffer to exactly
// the new length + 1 bytes; assignment and appending never shrink it. Code that builds long
// texts pre-sizes the string with KvString(size) or resize() so later appends find room.
// A string without an allocation points at one shared static zero byte (capacity 1).
// Allocation failures (and sizes beyond 32 bits) throw KvMemoryException; the string then keeps
// its previous content.
class KvString {
public:
    KvString();
    explicit KvString(KvULong size);
    KvString(const char* s);
    KvString(const char* s, KvULong n);
    KvString(const unsigned char* s, KvULong n);
    KvString(const KvString& other);
    // Takes over the buffer; `other` is left empty on the shared buffer.
    KvString(KvString&& other) noexcept;
    virtual ~KvString();

    KvString& operator=(const char* s);
    KvString& operator=(const KvString& other);
    KvString& assign(const KvString& other);
    KvString& assign(const char* s, KvULong n);
    KvString& assign(const unsigned char* s, KvULong n);
    // Bytes [from, to) of s; to < from gives the empty string.
    KvString& assign(const char* s, KvULong from, KvULong to);

    KvString& operator+=(const char* s);
    KvString& operator+=(const KvString& other);
    KvString& append(const char* s);
    KvString& append(const KvString& other);
    KvString& append(const char* s, KvULong n);
    KvString& append(const unsigned char* s, KvULong n);
    // Appends one byte (the low byte of c), not the decimal text of a number.
    KvString& append(int c);

    // Unbounded printf-style formatting: the buffer grows (exact fit) to hold the whole output,
    // nothing is ever cut. Use these for texts that carry data (header lines, command lines,
    // pages, paths); KvFormattedString::format cuts at its buffer size and is meant for
    // messages. Arguments may point into this string's own buffer.
    KvString& appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    KvString& appendFormatV(const char* fmt, va_list args);
    KvString& assignFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    KvULong length() const { return len; }
    // Capacity: bytes allocated, terminator included.
    KvULong getBufLength() const { return cap; }
    // Callers may write up to getBufLength() - 1 bytes and then call truncate().
    unsigned char* getBuf() { return reinterpret_cast<unsigned char*>(buf); }
    const unsigned char* getBuf() const { return reinterpret_cast<const unsigned char*>(buf); }
    operator const char*() const { return buf; }
    const char* c_str() const { return buf; }
    bool isEmpty() const { return len == 0; }

    KvString& resize(KvULong n);
    // Sets the length (clamped to capacity - 1) without touching the bytes before it.
    KvString& truncate(KvULong n);
    KvString& clear() { return resize(0); }
    // -1 past the end; otherwise the byte as a signed value.
    int charAt(KvULong i) const { return i < len ? static_cast<signed char>(buf[i]) : -1; }
    int operator[](KvULong i) const { return charAt(i); }

    // -1, 0 or +1 over unsigned bytes of the C strings.
    int compare(const char* s) const;
    int compare(const KvString& other) const;
    bool equals(const char* s) const;
    // Length and all bytes (embedded zeros count).
    bool equals(const KvString& other) const;
    int indexOf(const char* s) const { return indexOf(buf, s); }
    int lastIndexOf(char c) const { return lastIndexOf(buf, len, c); }
    bool startsWith(const char* prefix) const { return startsWith(buf, prefix); }
    bool startsWith(int c) const { return static_cast<signed char>(buf[0]) == c; }

    // Strips space, tab and CR at both ends (and zero bytes at the end); line feed stays.
    KvString& trim();
    KvString& replace(char a, char b);
    KvString& toLowerCase();
    KvString& toUpperCase();
    KvString& fill(unsigned char c);

    // `out` must not be this string.
    void substring(KvULong from, KvULong to, KvString& out) const;
    void substring(KvULong from, KvString& out) const;
    // Splits at the first occurrence of separator; false leaves left and right untouched.
    bool split(const char* separator, KvString& left, KvString& right, bool trim) const;

protected:
    void initialize(KvULong size);

    static char* assign(char* buf, KvULong* capacity, KvULong* length, const char* src, KvULong n);
    static char* append(char* buf, KvULong* capacity, KvULong* length, const char* src, KvULong n);
    static KvULong trim(char* buf, KvULong length);
    static int indexOf(const char* buf, const char* s);
    static int lastIndexOf(const char* buf, KvULong length, char c);
    static bool startsWith(const char* buf, const char* prefix);
    static void replace(char* buf, KvULong length, char a, char b);

    static bool isShared(const char* p) { return p == sharedEmpty; }
    // Writes the terminator at n, except into the shared byte (already zero; no racing writes).
    static void terminate(char* p, KvULong n) {
        if (p != sharedEmpty) {
            p[n] = 0;
        }
    }

    // The one writable zero byte shared by all strings without an allocation.
    static char sharedEmpty[1];

    char* buf;
    KvULong len;
    KvULong cap;
};

KvString operator+(const KvString& a, const KvString& b);
KvString operator+(const KvString& a, const char* b);
KvString operator+(const char* a, const KvString& b);
bool operator==(const KvString& a, const KvString& b);
bool operator==(const KvString& a, const char* b);
bool operator==(const char* a, const KvString& b);

#endif

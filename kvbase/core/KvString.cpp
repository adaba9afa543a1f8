/*
 * Implements a growable byte string that stores len content bytes followed by a terminating zero.
 * Every empty string starts on one static one-byte buffer and gets a private heap block only when
 * content must be stored. The static assign and append helpers grow that block to exactly the
 * needed size through KvMemory, and keep a source pointer valid when it lies inside the block
 * being moved. Sizes above UINT32_MAX are thrown as KvMemoryException before any allocation, and
 * the member functions wrap these helpers and the raw-buffer trim, search and replace helpers.
 */
#include "kvbase/core/KvString.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvMemory.h"

// This one-byte buffer is where every empty string starts; it is never passed to freeMemory,
// because the destructor and resize test isShared first.
char KvString::sharedEmpty[1] = {0};

namespace {

// Each need value is computed in 64 bits and compared to this limit before it is narrowed to
// KvULong.
constexpr uint64_t MaxBufLength = UINT32_MAX;

// A size that does not fit the 32-bit capacity would wrap to a tiny buffer; report it as the
// allocation failure it is.
[[noreturn]] void throwTooLarge(uint64_t size, bool realloc) {
    // The text is built on the stack, and errno is set to ENOMEM so that the exception, which
    // captures errno, reports a memory error.
    char text[80];
    std::snprintf(text, sizeof text,
                  realloc ? "Out of memory. Cannot realloc %llu bytes."
                          : "Out of memory. Cannot alloc %llu bytes.",
                  static_cast<unsigned long long>(size));
    errno = ENOMEM;
    throw KvMemoryException(text, -2);
}

bool isTrimmed(char c) {
    // Only spaces, tabs and carriage returns are trimmed; line feeds stay.
    return c == ' ' || c == '\t' || c == '\r';
}

// Gives buf (capacity cap) exactly `need` bytes, keeping its content. `src` is moved along when
// it points into the old buffer, so a string may be assigned or appended from itself.
char* grow(char* buf, KvULong cap, uint64_t need, bool shared, const char** src) {
    if (need > MaxBufLength) {
        throwTooLarge(need, !shared);
    }
    auto base = reinterpret_cast<uintptr_t>(buf);
    auto from = reinterpret_cast<uintptr_t>(*src);
    // Only a private buffer can contain src, and the test has to run before the block moves,
    // because the old address is invalid afterwards.
    bool inside = !shared && from >= base && from < base + cap;
    // A shared buffer has no content to keep, so a fresh block is allocated; a private one is
    // reallocated with its content. Example: src at buf + 3 in a block that moves to nb becomes nb
    // + 3.
    char* nb =
        static_cast<char*>(shared ? KvMemory::allocMemory(static_cast<KvULong>(need))
                                  : KvMemory::reallocMemory(buf, static_cast<KvULong>(need)));
    if (inside) {
        *src = nb + (from - base);
    }
    return nb;
}

} // namespace

KvString::KvString() : buf(sharedEmpty), len(0), cap(1) {}

KvString::KvString(KvULong size) : buf(sharedEmpty), len(0), cap(1) {
    resize(size);
}

KvString::KvString(const char* s) : buf(sharedEmpty), len(0), cap(1) {
    if (s != nullptr) {
        // A null pointer leaves the string empty.
        buf = assign(buf, &cap, &len, s, static_cast<KvULong>(std::strlen(s)));
    }
}

KvString::KvString(const char* s, KvULong n) : buf(sharedEmpty), len(0), cap(1) {
    buf = assign(buf, &cap, &len, s, n);
}

KvString::KvString(const unsigned char* s, KvULong n) : buf(sharedEmpty), len(0), cap(1) {
    buf = assign(buf, &cap, &len, reinterpret_cast<const char*>(s), n);
}

KvString::KvString(const KvString& other) : buf(sharedEmpty), len(0), cap(1) {
    buf = assign(buf, &cap, &len, other.buf, other.len);
}

// The source is left on the shared empty buffer, so its destructor frees nothing and it stays
// usable.
KvString::KvString(KvString&& other) noexcept : buf(other.buf), len(other.len), cap(other.cap) {
    other.buf = sharedEmpty;
    other.len = 0;
    other.cap = 1;
}

KvString::~KvString() {
    if (!isShared(buf)) {
        KvMemory::freeMemory(buf);
    }
}

// Drops the current buffer without freeing it; the callers here are constructors whose buf is
// still the shared buffer. resize then gives size + 1 bytes with length 0.
void KvString::initialize(KvULong size) {
    buf = sharedEmpty;
    len = 0;
    cap = 1;
    resize(size);
}

// ---- static buffer functions ----

char* KvString::assign(char* buf, KvULong* capacity, KvULong* length, const char* src, KvULong n) {
    // This is n + 1 in 64 bits, so n = UINT32_MAX becomes 2^32 and is rejected instead of wrapping
    // to 0.
    uint64_t need = static_cast<uint64_t>(n) + 1;
    if (need > *capacity) {
        buf = grow(buf, *capacity, need, isShared(buf), &src);
        *capacity = static_cast<KvULong>(need);
    }
    if (n != 0) {
        // memmove is used because src may overlap the buffer, as when a string is assigned its own
        // tail, e.g. s.assign(s.c_str() + 2, 3).
        std::memmove(buf, src, n);
    }
    *length = n;
    terminate(buf, n);
    return buf;
}

char* KvString::append(char* buf, KvULong* capacity, KvULong* length, const char* src, KvULong n) {
    // Example of self-append: len 5, cap 6, appending the same 5 bytes needs 11; grow reallocates
    // and moves src into the new block before the copy at offset 5.
    uint64_t need = static_cast<uint64_t>(*length) + n + 1;
    if (need > *capacity) {
        buf = grow(buf, *capacity, need, isShared(buf), &src);
        *capacity = static_cast<KvULong>(need);
    }
    if (n != 0) {
        std::memmove(buf + *length, src, n);
    }
    *length += n;
    terminate(buf, *length);
    return buf;
}

KvULong KvString::trim(char* buf, KvULong length) {
    char* end = buf + length;
    char* start = buf;
    while (start < end && isTrimmed(*start)) {
        start++;
    }
    // A zero byte at the first kept position counts as the end, which leaves the string empty.
    if (start == end || *start == 0) {
        terminate(buf, 0);
        return 0;
    }
    char* last = end - 1;
    // Trailing zero bytes are dropped along with trailing blanks. Example: "  ab \r" of length 6
    // keeps start 2 and last 3, giving "ab" of length 2.
    while (last > buf && (isTrimmed(*last) || *last == 0)) {
        last--;
    }
    if (start > last) {
        terminate(buf, 0);
        return 0;
    }
    auto n = static_cast<KvULong>(last - start + 1);
    std::memmove(buf, start, n);
    buf[n] = 0;
    return n;
}

int KvString::indexOf(const char* buf, const char* s) {
    // strstr stops at the first zero byte of buf, so content after an embedded zero is not
    // searched; a null s matches at 0.
    const char* p = std::strstr(buf, s != nullptr ? s : "");
    return p != nullptr ? static_cast<int>(p - buf) : -1;
}

int KvString::lastIndexOf(const char* buf, KvULong length, char c) {
    // The scan counts from the length down, so it passes embedded zero bytes; e.g. "a.b.c" and '.'
    // give 3.
    for (KvULong i = length; i > 0; i--) {
        if (buf[i - 1] == c) {
            return static_cast<int>(i - 1);
        }
    }
    return -1;
}

bool KvString::startsWith(const char* buf, const char* prefix) {
    // A null prefix matches, as does an empty one.
    if (prefix == nullptr) {
        return true;
    }
    return std::strncmp(buf, prefix, std::strlen(prefix)) == 0;
}

void KvString::replace(char* buf, KvULong length, char a, char b) {
    for (KvULong i = 0; i < length; i++) {
        if (buf[i] == a) {
            buf[i] = b;
        }
    }
}

// ---- assignment and appending ----

KvString& KvString::operator=(const char* s) {
    if (s == nullptr) {
        // A null pointer assigns the empty string.
        s = "";
    }
    buf = assign(buf, &cap, &len, s, static_cast<KvULong>(std::strlen(s)));
    return *this;
}

KvString& KvString::operator=(const KvString& other) {
    return assign(other);
}

KvString& KvString::assign(const KvString& other) {
    // Assigning a string to itself changes nothing.
    if (this != &other) {
        buf = assign(buf, &cap, &len, other.buf, other.len);
    }
    return *this;
}

KvString& KvString::assign(const char* s, KvULong n) {
    buf = assign(buf, &cap, &len, s, n);
    return *this;
}

KvString& KvString::assign(const unsigned char* s, KvULong n) {
    buf = assign(buf, &cap, &len, reinterpret_cast<const char*>(s), n);
    return *this;
}

KvString& KvString::assign(const char* s, KvULong from, KvULong to) {
    // Copies the half-open range [from, to) of s, and to below from gives an empty string.
    // Example: from 2 and to 5 take 3 characters starting at s + 2.
    buf = assign(buf, &cap, &len, s + from, to >= from ? to - from : 0);
    return *this;
}

KvString& KvString::operator+=(const char* s) {
    return append(s);
}

KvString& KvString::operator+=(const KvString& other) {
    return append(other);
}

KvString& KvString::append(const char* s) {
    // A null pointer appends nothing.
    if (s != nullptr) {
        buf = append(buf, &cap, &len, s, static_cast<KvULong>(std::strlen(s)));
    }
    return *this;
}

KvString& KvString::append(const KvString& other) {
    buf = append(buf, &cap, &len, other.buf, other.len);
    return *this;
}

KvString& KvString::append(const char* s, KvULong n) {
    buf = append(buf, &cap, &len, s, n);
    return *this;
}

KvString& KvString::append(const unsigned char* s, KvULong n) {
    buf = append(buf, &cap, &len, reinterpret_cast<const char*>(s), n);
    return *this;
}

KvString& KvString::append(int c) {
    // Only the low byte of c is appended.
    char b = static_cast<char>(c);
    buf = append(buf, &cap, &len, &b, 1);
    return *this;
}

// Formats into a scratch buffer first: the arguments may point into this string's buffer,
// which growing would move.
static KvString& formatInto(KvString& s, bool replace, const char* fmt, va_list args) {
    // Output under 256 characters is formatted once; longer output is formatted a second time into
    // a heap block of exactly its size.
    char small[256];
    va_list probe;
    // vsnprintf consumes the list, so the first pass works on a copy and the second pass can still
    // use args.
    va_copy(probe, args);
    int n = std::vsnprintf(small, sizeof small, fmt, probe);
    va_end(probe);
    // A formatting error yields empty output: assign empties the string and append adds nothing.
    if (n < 0) {
        n = 0;
        small[0] = 0;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return replace ? s.assign(small, static_cast<KvULong>(n))
                       : s.append(small, static_cast<KvULong>(n));
    }
    // Example: a 300-character result gives n 300, a 301-byte block and a second vsnprintf that
    // fits exactly.
    auto* big = static_cast<char*>(KvMemory::allocMemory(static_cast<KvULong>(n) + 1));
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, args);
    try {
        if (replace) {
            s.assign(big, static_cast<KvULong>(n));
        } else {
            s.append(big, static_cast<KvULong>(n));
        }
    } catch (...) {
        // The scratch block is released on both paths, including when assign or append throws for
        // lack of memory.
        KvMemory::freeMemory(big);
        throw;
    }
    KvMemory::freeMemory(big);
    return s;
}

KvString& KvString::appendFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        formatInto(*this, false, fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

KvString& KvString::appendFormatV(const char* fmt, va_list args) {
    // The caller owns args and calls va_end on it.
    return formatInto(*this, false, fmt, args);
}

KvString& KvString::assignFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        formatInto(*this, true, fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return *this;
}

// ---- size ----

KvString& KvString::resize(KvULong n) {
    // Size 0 releases a private buffer and returns the string to the shared one.
    if (n == 0) {
        if (!isShared(buf)) {
            KvMemory::freeMemory(buf);
        }
        buf = sharedEmpty;
        len = 0;
        cap = 1;
        return *this;
    }
    uint64_t need = static_cast<uint64_t>(n) + 1;
    // The limit is checked before any allocation, and a failed reallocMemory leaves the old block
    // valid, so on a throw the string is unchanged.
    if (need > MaxBufLength) {
        throwTooLarge(need, !isShared(buf));
    }
    if (isShared(buf)) {
        // A shared buffer holds no content, so the new block starts empty.
        buf = static_cast<char*>(KvMemory::allocMemory(static_cast<KvULong>(need)));
        buf[0] = 0;
        len = 0;
    } else {
        buf = static_cast<char*>(KvMemory::reallocMemory(buf, static_cast<KvULong>(need)));
        // Shrinking below the content cuts it; e.g. len 10 and resize(4) leave len 4 with a zero
        // at index 4.
        if (len > n) {
            len = n;
        }
    }
    // The last byte is zeroed, so the block ends in a terminator whatever it holds.
    buf[n] = 0;
    cap = static_cast<KvULong>(need);
    return *this;
}

KvString& KvString::truncate(KvULong n) {
    // len becomes n clamped to cap - 1, so this can also lengthen the string over bytes written
    // straight into buf, as KvNumberString does after snprintf.
    len = n < cap - 1 ? n : cap - 1;
    terminate(buf, len);
    return *this;
}

// ---- comparison ----

int KvString::compare(const char* s) const {
    int r = std::strcmp(buf, s != nullptr ? s : "");
    // Normalises strcmp's result to -1, 0 or 1, with a null s compared as empty; comparison stops
    // at the first zero byte.
    return (r > 0) - (r < 0);
}

int KvString::compare(const KvString& other) const {
    // Goes through the C string, so content after an embedded zero is ignored here, unlike
    // equals(const KvString&).
    return compare(other.buf);
}

bool KvString::equals(const char* s) const {
    return std::strcmp(buf, s != nullptr ? s : "") == 0;
}

bool KvString::equals(const KvString& other) const {
    // Compares the lengths and all len bytes, embedded zeros included.
    return len == other.len && std::memcmp(buf, other.buf, len) == 0;
}

// ---- editing ----

KvString& KvString::trim() {
    len = trim(buf, len);
    return *this;
}

KvString& KvString::replace(char a, char b) {
    replace(buf, len, a, b);
    return *this;
}

KvString& KvString::toLowerCase() {
    // Stops at the first zero byte rather than at len.
    for (char* p = buf; *p != 0; p++) {
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return *this;
}

KvString& KvString::toUpperCase() {
    for (char* p = buf; *p != 0; p++) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return *this;
}

KvString& KvString::fill(unsigned char c) {
    // Overwrites the len content bytes and keeps the length.
    if (len != 0) {
        std::memset(buf, c, len);
    }
    return *this;
}

// ---- extraction ----

void KvString::substring(KvULong from, KvULong to, KvString& out) const {
    // Only from < len, to <= len and from <= to copy anything; e.g. "hello" with 1 and 3 gives
    // "el". Any other range, from == len included, empties out and keeps its buffer.
    if (from < len && to <= len && from <= to) {
        out.buf = assign(out.buf, &out.cap, &out.len, buf + from, to - from);
    } else {
        out.len = 0;
        terminate(out.buf, 0);
    }
}

void KvString::substring(KvULong from, KvString& out) const {
    // A from at or past len empties out.
    if (from < len) {
        out.buf = assign(out.buf, &out.cap, &out.len, buf + from, len - from);
    } else {
        out.len = 0;
        terminate(out.buf, 0);
    }
}

bool KvString::split(const char* separator, KvString& left, KvString& right, bool trim) const {
    int i = indexOf(separator);
    // When the separator is absent, left and right are not touched.
    if (i < 0) {
        return false;
    }
    auto at = static_cast<KvULong>(i);
    // right is extracted before left, so left may be this same string, whose prefix is then moved
    // within its own buffer. Example: "key = value" split at "=" with trim gives "key" and
    // "value".
    substring(at + static_cast<KvULong>(std::strlen(separator)), right);
    substring(0, at, left);
    if (trim) {
        left.trim();
        right.trim();
    }
    return true;
}

// ---- free operators ----

static KvString concat(const char* a, KvULong na, const char* b, KvULong nb) {
    uint64_t total = static_cast<uint64_t>(na) + nb;
    // The check runs in 64 bits before anything is built, since na + nb + 1 can exceed the 32-bit
    // capacity.
    if (total + 1 > MaxBufLength) {
        throwTooLarge(total + 1, false);
    }
    // Preallocating total + 1 bytes lets both appends copy without reallocating; e.g. "ab" + "cde"
    // uses one 6-byte block.
    KvString r(static_cast<KvULong>(total));
    r.append(a, na);
    r.append(b, nb);
    return r;
}

KvString operator+(const KvString& a, const KvString& b) {
    return concat(a.c_str(), a.length(), b.c_str(), b.length());
}

KvString operator+(const KvString& a, const char* b) {
    // A null right operand is treated as an empty string.
    if (b == nullptr) {
        b = "";
    }
    return concat(a.c_str(), a.length(), b, static_cast<KvULong>(std::strlen(b)));
}

KvString operator+(const char* a, const KvString& b) {
    // A null left operand is treated as an empty string.
    if (a == nullptr) {
        a = "";
    }
    return concat(a, static_cast<KvULong>(std::strlen(a)), b.c_str(), b.length());
}

bool operator==(const KvString& a, const KvString& b) {
    // This comparison counts length and embedded zeros; the const char* forms below use strcmp and
    // stop at the first zero byte.
    return a.equals(b);
}

bool operator==(const KvString& a, const char* b) {
    return a.equals(b);
}

bool operator==(const char* a, const KvString& b) {
    return b.equals(a);
}

/*
 * Unit tests that pin down the byte-level behaviour of KvString and its subclasses
 * KvFormattedString and KvNumberString. They cover buffer sizes, operations driven by length
 * rather than by a terminator, signed character access against unsigned comparison, trimming,
 * splitting, concatenation, moves, size overflow and formatting. Many checks read getBufLength,
 * which counts the terminator, so N characters in an exact-fit buffer report N + 1. The helper
 * bytes is how every test reads content back, so embedded zeros and missing terminators show up in
 * the comparisons.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvNumberString.h"
#include "kvbase/core/KvString.h"

namespace {

// Copies exactly length() bytes rather than stopping at the first zero, so a string with an
// embedded zero compares in full.
std::string bytes(const KvString& s) {
    return std::string(reinterpret_cast<const char*>(s.getBuf()), s.length());
}

// Three ways to reach an empty string all end on the same pointer: default construction, clear,
// and resizing a presized buffer to 0. That one byte holds a zero, and getBufLength 1 counts only
// that terminator.
TEST(KvString, EmptyStatesShareOneBuffer) {
    KvString a;
    KvString b("hello");
    b.clear();
    KvString c(5);
    c.resize(0);
    for (const KvString* s : {&a, &b, &c}) {
        EXPECT_EQ(0u, s->length());
        EXPECT_EQ(1u, s->getBufLength());
        EXPECT_EQ(a.getBuf(), s->getBuf());
    }
    EXPECT_EQ(0, a.getBuf()[0]);
}

// Empty strings in different threads share one byte; nothing may write it concurrently (TSan).
TEST(KvString, SharedEmptyBufferIsNeverWritten) {
    // Every call in the chain runs on an empty string, so each one must leave the shared byte
    // alone. The chain includes truncate past a zero capacity, trim and fill over zero characters,
    // a substring starting past the end, a split with no separator and resizing a copy to 0.
    auto work = [] {
        for (int i = 0; i < 1000; i++) {
            KvString s;
            KvString out;
            s.assign("", 0).append("", 0).truncate(5).trim().fill('x');
            s.substring(1, out);
            s.split("=", out, out, true);
            KvString copy(s);
            copy.resize(0);
        }
    };
    // Two threads run the same loop, so the thread checker sees any concurrent write to the shared
    // byte.
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(0, KvString().getBuf()[0]);
}

// KvString(10) reserves 10 characters plus a terminator, 11 bytes. Appending exactly 10 characters
// keeps the same pointer, and one more character grows the buffer to exactly 12.
TEST(KvString, PresizedGrowsToExactFit) {
    KvString s(10);
    EXPECT_EQ(0u, s.length());
    EXPECT_EQ(11u, s.getBufLength());
    const unsigned char* before = s.getBuf();
    s.append("0123456789");
    EXPECT_EQ(before, s.getBuf());
    EXPECT_EQ(11u, s.getBufLength());
    s.append('x');
    EXPECT_EQ(12u, s.getBufLength());
    EXPECT_EQ("0123456789x", bytes(s));

    // Assignment and appending never shrink; resize sets the exact size.
    s = "ab";
    EXPECT_EQ(12u, s.getBufLength());
    // resize reallocates to 1 + 1 = 2 bytes although 12 were held, and keeps the first character.
    s.resize(1);
    EXPECT_EQ(2u, s.getBufLength());
    EXPECT_EQ("a", bytes(s));
}

TEST(KvString, AssignAndTruncateWorkByLength) {
    KvString s("abcdef");
    // With length 0, assign sets the length and writes only the terminator at index 0. The 7-byte
    // buffer and the old bytes after the terminator stay.
    s.assign("abc", 0);
    EXPECT_EQ(0u, s.length());
    EXPECT_EQ(7u, s.getBufLength());
    EXPECT_EQ('b', s.getBuf()[1]); // only the terminator was written

    KvString t(10);
    // truncate clamps to the buffer's capacity, not to the current length. A presized string of
    // capacity 10 and length 0 reaches length 10 after truncate(1000).
    t.truncate(1000);
    EXPECT_EQ(10u, t.length());

    // The length argument wins over the terminator, so the middle zero is kept: 3 characters, 4
    // bytes.
    KvString z("a\0b", 3);
    EXPECT_EQ(3u, z.length());
    EXPECT_EQ(4u, z.getBufLength());
    // Copies the range [2, 5) of the text, that is indexes 2, 3 and 4, giving "234".
    s.assign("0123456789", 2, 5);
    EXPECT_EQ("234", bytes(s));
}

TEST(KvString, CharAtAndSearch) {
    KvString s("abc\xE9");
    // Reading at the length, where the terminator sits, gives -1 rather than 0.
    EXPECT_EQ(-1, s.charAt(s.length()));
    // charAt returns the byte as a signed char, so 0xE9 (233) comes back as 233 - 256 = -23.
    EXPECT_EQ(-23, s.charAt(3));
    EXPECT_EQ('a', s[0]);
    EXPECT_EQ(0, KvString("abc").lastIndexOf('a'));
    EXPECT_EQ(-1, KvString("").lastIndexOf('a'));
    EXPECT_EQ(2, KvString("abcabc").indexOf("ca"));
    // An empty needle is found at index 0.
    EXPECT_EQ(0, KvString("abc").indexOf(""));
    EXPECT_EQ(-1, KvString("abc").indexOf("x"));
    EXPECT_TRUE(KvString("abc").startsWith(""));
    EXPECT_TRUE(KvString("abc").startsWith("ab"));
    EXPECT_FALSE(KvString("ab").startsWith("abc"));
    EXPECT_TRUE(KvString("").startsWith(0));
    EXPECT_TRUE(s.startsWith('a'));
    // startsWith takes the same signed value that charAt gives for a high byte.
    EXPECT_TRUE(KvString("\xE9").startsWith(-23));
}

// equals and == compare all length bytes, so "a\0b" and "a\0c" differ. compare stops at the first
// zero and calls them equal. compare ranks bytes as unsigned, so 0xE9 sorts after 'e', and a
// longer string with the same prefix sorts after the shorter one.
TEST(KvString, CompareIsUnsignedAndStopsAtZero) {
    KvString a("a\0b", 3);
    KvString c("a\0c", 3);
    EXPECT_FALSE(a.equals(c));
    EXPECT_FALSE(a == c);
    EXPECT_EQ(0, a.compare(c));
    // Against a C text the comparison ends at the zero inside a, so the 3-byte string equals "a".
    EXPECT_TRUE(a.equals("a"));
    EXPECT_EQ(-1, KvString("a").compare("b"));
    EXPECT_EQ(1, KvString("\xE9").compare("e"));
    EXPECT_EQ(1, KvString("abc").compare("ab"));
    EXPECT_TRUE(KvString() == KvString(""));
    EXPECT_TRUE("x" == KvString("x"));
}

TEST(KvString, Trim) {
    // Leading spaces, tabs and carriage returns are removed. Trailing spaces, tabs, carriage
    // returns and zero bytes are removed as well, but a trailing line feed is kept.
    struct Case {
        std::string in, out;
    } cases[] = {
        {" \t a b \r\n", "a b \r\n"}, // the line feed stops the trim at the end
        {"\r\n", "\n"},
        {" \t \r ", ""},
        {"", ""},
        {std::string("ab \0\0", 5), "ab"},
        {"  x", "x"},
    };
    // Each case also checks that trim writes a terminator at the new length and never changes the
    // buffer size.
    for (const Case& c : cases) {
        KvString s(c.in.data(), static_cast<KvULong>(c.in.size()));
        KvULong cap = s.getBufLength();
        s.trim();
        EXPECT_EQ(c.out, bytes(s)) << '"' << c.in << '"';
        EXPECT_EQ(0, s.getBuf()[s.length()]);
        EXPECT_EQ(cap, s.getBufLength());
    }
}

TEST(KvString, EditInPlace) {
    KvString s("a.b.c");
    s.replace('.', '/');
    EXPECT_EQ("a/b/c", bytes(s));
    s = "MiXed\xC9";
    // Case changes touch only ASCII letters; the byte 0xC9 stays as it is.
    s.toLowerCase();
    EXPECT_EQ("mixed\xC9", bytes(s));
    s.toUpperCase();
    EXPECT_EQ("MIXED\xC9", bytes(s));
    // fill overwrites every character and keeps the length of 6.
    s.fill('z');
    EXPECT_EQ("zzzzzz", bytes(s));
    s.append(0x141); // low byte only
    EXPECT_EQ("zzzzzzA", bytes(s));
}

TEST(KvString, SubstringAndSplit) {
    KvString s("abcdef");
    KvString out("previous");
    // substring(from, to, out) writes the range [from, to) into out and replaces its old content.
    s.substring(2, 5, out);
    EXPECT_EQ("cde", bytes(out));
    // Starting at the length gives an empty result, and out keeps the 9-byte buffer it had from
    // "previous".
    s.substring(6, out);
    EXPECT_EQ("", bytes(out));
    EXPECT_EQ(9u, out.getBufLength());
    // An end past the length gives an empty result, not a clipped one.
    s.substring(3, 7, out);
    EXPECT_EQ(0u, out.length());
    s.substring(4, out);
    EXPECT_EQ("ef", bytes(out));

    KvString k("k0"), v("v0");
    // With trim true, both halves lose their surrounding spaces.
    EXPECT_TRUE(KvString(" key = value ").split("=", k, v, true));
    EXPECT_EQ("key", bytes(k));
    EXPECT_EQ("value", bytes(v));
    // Without a separator, split returns false and leaves both outputs as they were.
    EXPECT_FALSE(KvString("novalue").split("=", k, v, true));
    EXPECT_EQ("key", bytes(k));
    EXPECT_EQ("value", bytes(v));
    EXPECT_TRUE(KvString("a=").split("=", k, v, false));
    EXPECT_EQ("a", bytes(k));
    EXPECT_EQ("", bytes(v));
    // A separator may have several characters; without trim the spaces around it stay in the
    // halves.
    EXPECT_TRUE(KvString("a := b").split(":=", k, v, false));
    EXPECT_EQ("a ", bytes(k));
    EXPECT_EQ(" b", bytes(v));
}

// The result of + is sized to fit, whatever the operands hold. "ab" from a 100-character buffer
// plus "cd" gives 4 + 1 = 5 bytes.
TEST(KvString, ConcatenationHasExactCapacity) {
    KvString a(100);
    a = "ab";
    KvString r = a + "cd";
    EXPECT_EQ("abcd", bytes(r));
    EXPECT_EQ(5u, r.getBufLength());
    EXPECT_EQ("xab", bytes("x" + a));
    EXPECT_EQ("abab", bytes(a + a));
    EXPECT_EQ(1u, (KvString() + KvString()).getBufLength());
}

// A copy is sized to the content, 4 bytes rather than 51. A move takes the buffer and leaves the
// source as the shared empty string.
TEST(KvString, CopyAndMove) {
    KvString a(50);
    a = "abc";
    KvString b(a);
    EXPECT_EQ(4u, b.getBufLength());
    KvString c(std::move(a));
    EXPECT_EQ("abc", bytes(c));
    EXPECT_EQ(0u, a.length());
    EXPECT_EQ(1u, a.getBufLength());
    a = "again"; // usable after the move
    EXPECT_EQ("again", bytes(a));
}

// Mended: sizes beyond 32 bits used to wrap to a tiny buffer.
TEST(KvString, SizeOverflowThrowsAndKeepsContent) {
    KvString s("abc");
    const char* p = "x";
    EXPECT_THROW(s.append(p, 0xFFFFFFFFu), KvMemoryException);
    EXPECT_THROW(s.assign(p, 0xFFFFFFFFu), KvMemoryException);
    EXPECT_THROW(s.resize(0xFFFFFFFFu), KvMemoryException);
    EXPECT_THROW((void)KvString(0xFFFFFFFFu), KvMemoryException);
    // None of the failed calls changed s: the content and the 4-byte buffer are the same.
    EXPECT_EQ("abc", bytes(s));
    EXPECT_EQ(4u, s.getBufLength());
    try {
        s.append(p, 0xFFFFFFFEu);
        FAIL() << "no exception";
    } catch (const KvMemoryException& e) {
        // The needed size is 3 held characters + 0xFFFFFFFE + 1 terminator = 4294967298 bytes,
        // which is more than 32 bits hold. It is reported with id -2.
        EXPECT_EQ(-2, e.getId());
        EXPECT_STREQ("Out of memory. Cannot realloc 4294967298 bytes.", e.getMessage().c_str());
    }
}

// Mended: appending or assigning from the string's own buffer while it moves.
TEST(KvString, SelfAppendAndSelfSlice) {
    KvString s("abcdef");
    s += s;
    EXPECT_EQ("abcdefabcdef", bytes(s));
    s.append(s.c_str() + 9);
    EXPECT_EQ("abcdefabcdefdef", bytes(s));
    // The string holds 15 characters; appending itself gives 15 + 15 + 1 = 31 bytes, an exact fit.
    s.append(s);
    EXPECT_EQ(31u, s.getBufLength());
    EXPECT_EQ("abcdefabcdefdefabcdefabcdefdef", bytes(s));
    // The source pointer lies inside the buffer being replaced: 3 characters from offset 2.
    s.assign(s.c_str() + 2, 3);
    EXPECT_EQ("cde", bytes(s));
    s = s.c_str() + 1;
    EXPECT_EQ("de", bytes(s));
    s = s;
    EXPECT_EQ("de", bytes(s));
}

// Mended: data texts are built without the 1024-character cut.
TEST(KvString, UnboundedFormatting) {
    std::string longText(5000, 'x');
    KvString s("head:");
    s.appendFormat("%s|%d", longText.c_str(), 42);
    EXPECT_EQ("head:" + longText + "|42", bytes(s));
    // Formatted appends leave an exact-fit buffer.
    EXPECT_EQ(s.length() + 1, s.getBufLength());

    s.assignFormat("[%s][%s]", s.c_str() + 5, s.c_str()); // arguments inside the own buffer
    EXPECT_EQ("[" + longText + "|42][head:" + longText + "|42]", bytes(s));

    KvString f = KvFormattedString::formatUnbounded("%s=%u", longText.c_str(), 7u);
    EXPECT_EQ(longText + "=7", bytes(f));
    EXPECT_EQ(f.length() + 1, f.getBufLength());
    // An empty result still has the 1-byte buffer.
    KvString small = KvFormattedString::formatUnbounded("%s", "");
    EXPECT_EQ(1u, small.getBufLength());
}

// format cuts output at the buffer's capacity: 10 characters for KvFormattedString(10), and 1024
// for the default.
TEST(KvFormattedString, CutsAtItsBuffer) {
    KvFormattedString ten(10);
    ten.format("%s", "abcdefghijklmnopqrst");
    EXPECT_EQ("abcdefghij", bytes(ten));

    std::string longText(2000, 'y');
    KvFormattedString d;
    d.format("%s", longText.c_str());
    EXPECT_EQ(1024u, d.length());
    EXPECT_EQ(1025u, d.getBufLength());

    // A copy keeps a capacity that holds the content it copied. The copy of "abc" has 4 bytes, so
    // later output is cut to 3 characters.
    KvFormattedString c(d);
    c.format("%d-%s", 12, "z");
    EXPECT_EQ("12-z", bytes(c));
    KvFormattedString abc("abc");
    KvFormattedString copy(abc);
    EXPECT_EQ(4u, copy.getBufLength());
    copy.format("%s", "123456");
    EXPECT_EQ("123", bytes(copy));

    // The formatting constructor uses the default 1024-character buffer, 1025 bytes.
    KvFormattedString ctor("%s:%04x", "id", 255u);
    EXPECT_EQ("id:00ff", bytes(ctor));
    EXPECT_EQ(1025u, ctor.getBufLength());
    // A capacity of 3 holds 3 characters; the terminator has its own byte.
    KvFormattedString exact(3);
    exact.format("%s", "abc"); // fits exactly
    EXPECT_EQ("abc", bytes(exact));
}

// The number is formatted with the given pattern into a 128-character buffer (129 bytes). The
// string records which overload made it, and assignment carries that type along.
TEST(KvNumberString, RemembersItsType) {
    KvNumberString neg(-5, "%i");
    EXPECT_EQ("-5", bytes(neg));
    EXPECT_EQ(KvNumberString::TypeInt, neg.getNumberType());
    EXPECT_EQ(129u, neg.getBufLength());
    KvNumberString u(static_cast<KvULong>(4000000000u), "%u");
    EXPECT_EQ("4000000000", bytes(u));
    // Together with the check below, this shows that TypeULong has the numeric value 3.
    EXPECT_EQ(3u, static_cast<uint32_t>(u.getNumberType()));
    KvNumberString copy(neg);
    copy = u;
    EXPECT_EQ(KvNumberString::TypeULong, copy.getNumberType());
    EXPECT_EQ("4000000000", bytes(copy));
}

} // namespace

/*
 * Tests check KvRtfReader, which turns RTF bytes into UTF-16 text plus a list of formatted runs.
 * Each table case goes through check, which reads the bytes and compares the text, as UTF-8, with
 * the expected string. check also turns the runs into one letter per character with shape and
 * confirms that the runs cover the text from offset 0 without gaps. The cases cover formatting and
 * groups, escapes and code pages, skipped destinations, malformed and oversized input, nesting
 * depth, and the font and colour tables. isRichText is checked to agree with read on what counts
 * as RTF.
 */
#include <QString>

#include <gtest/gtest.h>

#include <string>

#include "kvbase/gui/KvRtfReader.h"

namespace {

// The reader's UTF-16 text is converted through QString so that cases can give their expected text
// as UTF-8 literals.
std::string utf8(const std::u16string& s) {
    return QString::fromStdU16String(s).toStdString();
}

// One letter per character: '.' plain, 'b' bold, 'i' italic, 'B' both, 'u' underline,
// 's' strike-out (underline and strike-out only on otherwise plain text).
std::string shape(const KvRtfReader& r) {
    std::string out;
    for (const KvRtfReader::Run& run : r.getRuns()) {
        const KvRtfReader::Format& f = run.format;
        // Bold and italic together give 'B'. The letters for underline and strike-out show only
        // when neither bold nor italic is set, and underline takes precedence over strike-out, so
        // bold underlined text prints 'b'.
        char c = f.bold && f.italic ? 'B' : f.bold ? 'b' : f.italic ? 'i' : f.underline ? 'u'
                 : f.strike ? 's' : '.';
        // Each run adds one letter per UTF-16 unit it covers, so the shape is as long as the text
        // in those units.
        out.append(run.length, c);
    }
    return out;
}

struct Case {
    const char* name;
    std::string rtf;
    std::string text;
    std::string shape;
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    KvRtfReader r;
    // read must succeed even for the malformed cases in this file; only input that is not RTF at
    // all returns false.
    ASSERT_TRUE(r.read(c.rtf.data(), c.rtf.size()));
    EXPECT_EQ(c.text, utf8(r.getText()));
    EXPECT_EQ(c.shape, shape(r));
    // The runs tile the text without gaps.
    size_t at = 0;
    // Each run must start where the previous one ended, and the last must end at the text's size,
    // so no character is left without a format or covered twice.
    for (const KvRtfReader::Run& run : r.getRuns()) {
        EXPECT_EQ(at, run.start);
        at += run.length;
    }
    EXPECT_EQ(r.getText().size(), at);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

} // namespace

TEST(RtfReader, TextAndCharacterFormatting) {
    const Case cases[] = {
        {"plain", "{\\rtf1 Hello}", "Hello", "....."},
        {"bold on and off", "{\\rtf1 a\\b b\\b0 c}", "abc", ".b."},
        {"groups restore", "{\\rtf1 a{\\b b{\\i c}d}e}", "abcde", ".bBb."},
        {"underline, strike", "{\\rtf1\\ul u\\ulnone\\strike s\\strike0 n\\ul0 m}", "usnm", "us.."},
        {"plain resets", "{\\rtf1\\b\\i a\\plain b}", "ab", "B."},
        {"breaks", "{\\rtf1 a\\par b\\line c\\tab d}", "a\nb\u2028c\td", "......."},
        {"raw line ends ignored", "{\\rtf1 a\r\nb\\\nc}", "ab\nc", "...."},
        {"escaped braces", "{\\rtf1 \\{\\}\\\\}", "{}\\", "..."},
        {"special characters", "{\\rtf1 \\~\\emdash\\bullet\\lquote\\-x}", "\u00a0\u2014\u2022\u2018x",
         "....."},
        {"Windows-1252", "{\\rtf1 \\'80\\'e9\\'9f\\'41}", "\u20ac\u00e9\u0178A", "...."},
        {"unicode skips one", "{\\rtf1 \\u8364?x}", "\u20acx", ".."},
        {"uc 2 skips two", "{\\rtf1\\uc2 \\u8364\\'80\\'80x}", "\u20acx", ".."},
        {"uc 0 skips none", "{\\rtf1\\uc0 \\u8364?}", "\u20ac?", ".."},
        {"negative code unit", "{\\rtf1 \\u-10179?\\u-8704?}", "\U0001F600", ".."},
        {"brace ends skipping", "{\\rtf1\\uc3 \\u8364{a}b}", "\u20acab", "..."},
        {"uc is group state", "{\\rtf1{\\uc0 x}\\u8364?y}", "x\u20acy", "..."},
        {"starred destination", "{\\rtf1 {\\*\\generator Foo 1.0;}x}", "x", "."},
        {"picture", "{\\rtf1 a{\\pict\\pngblip 89504e470d0a}b}", "ab", ".."},
        {"document info", "{\\rtf1 {\\info{\\title T}{\\author A}}x}", "x", "."},
        {"field shows its result", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt see}}}",
         "see", "..."},
        {"unknown words", "{\\rtf1 \\foo a\\bar12 b\\baz-3 c}", "abc", "..."},
        {"binary data skipped", "{\\rtf1 a\\bin3 {}\\b}", "ab", ".."},
        {"text after the end", "{\\rtf1 a}b", "a", "."},
        {"byte-order mark and space", "\xEF\xBB\xBF \n{\\rtf1 a}", "a", "."},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(RtfReader, BadInputGivesTheTextReadSoFar) {
    const Case cases[] = {
        {"unbalanced open", "{\\rtf1 a{\\b b", "ab", ".b"},
        {"extra close", "{\\rtf1 a}}}x", "a", "."},
        {"bad hex", "{\\rtf1 a\\'zzb}", "azzb", "...."},
        {"cut hex", "{\\rtf1 a\\'4", "a", "."},
        {"cut hex at the end", "{\\rtf1 a\\'", "a", "."},
        {"huge unicode", "{\\rtf1 a\\u99999999999999999999?b}", "ab", ".."},
        {"unicode out of range", "{\\rtf1 a\\u70000?b\\u-40000?c}", "abc", "..."},
        {"bin past the end", "{\\rtf1 a\\bin999999 xyz}", "a", "."},
        {"bin huge", "{\\rtf1 a\\bin99999999999999999999 xyz}", "a", "."},
        {"bin negative", "{\\rtf1 a\\bin-5 b}", "ab", ".."},
        {"lone backslash", "{\\rtf1 a\\", "a", "."},
        {"cut word", "{\\rtf1 a\\par", "a\n", ".."},
        {"huge font size", "{\\rtf1\\fs99999999999 a}", "a", "."},
        {"huge uc", "{\\rtf1\\uc99999999999 \\u65?bcd}", "A", "."},
        {"long word", "{\\rtf1 \\" + std::string(5000, 'b') + " x}", "x", "."},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(RtfReader, DepthIsBoundedAndDeepTextKept) {
    // Bold set 99 levels deep still takes effect, while bold set 151 levels deep is dropped; text
    // is kept at every depth.
    const Case cases[] = {
        // Formatting inside groups beyond the bound is dropped; their text stays.
        {"beyond the bound", "{\\rtf1 " + repeat("{", 150) + "\\b x" + repeat("}", 150) + "y}",
         "xy", ".."},
        // State set within the bound carries on into deeper groups and is restored after.
        {"inherited", "{\\rtf1 " + repeat("{", 98) + "\\b " + repeat("{", 50) + "x" +
                          repeat("}", 148) + "y}",
         "xy", "b."},
        // A hidden group beyond the bound stays hidden, and only that group.
        {"hidden beyond", "{\\rtf1 " + repeat("{", 120) + "{\\*\\x hidden}{\\pict 00}a" +
                              repeat("}", 120) + "b}",
         "ab", ".."},
        {"breaks beyond", "{\\rtf1 " + repeat("{", 120) + "a\\par b" + repeat("}", 120) + "}",
         "a\nb", "..."},
    };
    for (const Case& c : cases) {
        check(c);
    }
    // A million levels neither recurse nor grow the state stack past the bound.
    std::string deep = "{\\rtf1 " + repeat("{", 1000000) + "z";
    KvRtfReader r;
    // The million groups are never closed, so this also checks unbalanced input at great depth.
    ASSERT_TRUE(r.read(deep.data(), deep.size()));
    EXPECT_EQ("z", utf8(r.getText()));
}

TEST(RtfReader, FontsColoursAndSizes) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset0 Times New "
        "Roman;}{\\f2 Caf\\'e9;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue200;}"
        "d\\f1\\fs40\\cf1 x\\f2\\cf2 y\\f0\\cf0\\fs0 z\\f7\\cf9 w}";
    KvRtfReader r;
    ASSERT_TRUE(r.read(rtf.data(), rtf.size()));
    EXPECT_EQ("dxyzw", utf8(r.getText()));
    const auto& runs = r.getRuns();
    // "d" and "z" share the default font; "w" names a font and colour the tables lack.
    ASSERT_EQ(5u, runs.size());
    // Without \f, text uses the \deff0 font, Arial; \fs0 leaves halfPoints at 0, \cf0 means no
    // colour, and \f7 and \cf9, missing from the tables, give an empty name and no colour.
    EXPECT_EQ("Arial", runs[0].format.font);
    EXPECT_EQ(0, runs[0].format.halfPoints);
    EXPECT_FALSE(runs[0].format.hasColor);
    EXPECT_EQ("Times New Roman", runs[1].format.font);
    // Sizes stay in half-points: \fs40 is 20 points.
    EXPECT_EQ(40, runs[1].format.halfPoints);
    EXPECT_TRUE(runs[1].format.hasColor);
    EXPECT_EQ(RGB(255, 0, 0), runs[1].format.color);
    // Font names go through the same escapes as text, so \'e9 becomes é.
    EXPECT_EQ("Caf\u00e9", runs[2].format.font);
    EXPECT_EQ(RGB(0, 0, 200), runs[2].format.color);
    EXPECT_EQ("Arial", runs[3].format.font);
    EXPECT_EQ(0, runs[3].format.halfPoints);
    EXPECT_FALSE(runs[3].format.hasColor);
    EXPECT_EQ("", runs[4].format.font);
    EXPECT_FALSE(runs[4].format.hasColor);
}

TEST(RtfReader, RecognisesOnlyRichText) {
    const std::pair<std::string, bool> cases[] = {
        {"{\\rtf1 x}", true}, {"  \r\n{\\rtf", true}, {"\xEF\xBB\xBF{\\rtf1}", true},
        {"{\\rt", false},     {"hello", false},       {"x{\\rtf1}", false},
        {"", false},
    };
    // Leading whitespace and a UTF-8 byte-order mark may come before "{\rtf", but any other
    // leading byte may not, and "{\rt" is too short; read and isRichText must give the same answer
    // for each case.
    for (const auto& [data, rich] : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(rich, KvRtfReader::isRichText(data.data(), data.size()));
        KvRtfReader r;
        EXPECT_EQ(rich, r.read(data.data(), data.size()));
    }
}

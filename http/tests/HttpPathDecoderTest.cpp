// Percent-escapes in request paths and queries: what decodes, and every escaped form that
// could name something else than the plain path is refused.
#include <string>

#include <gtest/gtest.h>

#include "http/HTTPHeaderException.h"
#include "http/HTTPPathDecoder.h"

namespace {

// The refusal texts the decoder throws, compared exactly through the "!" prefix that `decode`
// adds.
const std::string badEscape = "Invalid URL-Encoding format.";
const std::string zeroByte = "Bad HTTP request. Zero byte in path.";
const std::string encodedSlash = "Bad HTTP request. Encoded '/' or '\\' in path.";
const std::string dotSegment = "Bad HTTP request. Path segments '.' and '..' are not allowed.";
const std::string control = "Bad HTTP request. Control character in path.";

// The decoded path, or the refusal's text prefixed with "!".
std::string decode(const std::string& path) {
    // The output starts with a marker text so a refusal can be checked to leave it untouched.
    KvString decoded("untouched");
    try {
        // The path is built with its explicit length so an embedded zero byte reaches the decoder
        // instead of ending the string.
        HTTPPathDecoder::decodePath(KvString(path.data(), static_cast<KvULong>(path.size())),
                                    decoded);
    } catch (const HTTPHeaderException& e) {
        EXPECT_STREQ("untouched", decoded.c_str()) << "written although refused";
        return "!" + std::string(e.getMessage().c_str());
    }
    // Copied by length rather than up to the first zero byte.
    return std::string(decoded.c_str(), decoded.length());
}

} // namespace

TEST(HttpPathDecoder, Table) {
    struct Case {
        std::string path;
        std::string expected; // "!" + message when refused
    };
    // Segments are judged after decoding and escapes are decoded once: "/a%2e" becomes "/a." and
    // passes because the segment is "a.", while "/a/%2E" becomes "/a/." and is refused; "%252e"
    // only yields "%2e".
    const Case cases[] = {
        {"/", "/"},
        {"/plain/name.txt", "/plain/name.txt"},
        {"/a%20b.txt", "/a b.txt"},
        {"/%c3%a9t%C3%A9", "/\xc3\xa9t\xc3\xa9"},
        {"/%25", "/%"},
        {"/%252e%252e", "/%2e%2e"}, // decoded once only
        {"/a%2e", "/a."},
        {"/%2e%2e%2e", "/..."},
        {"/.hidden/..a", "/.hidden/..a"},
        {"/%c0%ae%c0%ae/x", "/\xc0\xae\xc0\xae/x"}, // overlong forms stay bytes
        {"/%c0%af", "/\xc0\xaf"},
        {"/%e0%80%af", "/\xe0\x80\xaf"},
        {"/%ff", "/\xff"},
        {"/%2e%2e/etc", "!" + dotSegment},
        {"/a/%2E", "!" + dotSegment},
        {"/a/.%2e/b", "!" + dotSegment},
        {"/%2e./x", "!" + dotSegment},
        {"/a/.", "!" + dotSegment},
        {"/a%2Fb", "!" + encodedSlash},
        {"/a%2fb", "!" + encodedSlash},
        {"/a%5Cb", "!" + encodedSlash},
        {"/a%5cb", "!" + encodedSlash},
        {"/..%2f", "!" + encodedSlash},
        {"/%00", "!" + zeroByte},
        {"/a.php%00.txt", "!" + zeroByte},
        {std::string("/a\0b", 4), "!" + zeroByte},
        {"/%2e%2e/%00", "!" + zeroByte}, // the scan's refusals come before the segment rule
        {"/a%0d%0aX: y", "!" + control},
        {"/a%09", "!" + control},
        {"/a%1f", "!" + control},
        {"/a%7F", "!" + control},
        {"/a\x01", "!" + control},
        {"/a%", "!" + badEscape},
        {"/a%2", "!" + badEscape},
        {"/a%zz", "!" + badEscape},
        {"/a%2g", "!" + badEscape},
        {"/a%g2", "!" + badEscape},
        {"/%%30", "!" + badEscape},
        {"/a%-1", "!" + badEscape},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, decode(c.path)) << "path " << c.path;
    }
}

// The same `KvString` is both input and output, and the decoded path replaces it: "/a%20b/%c3%a9"
// becomes "/a b/" followed by the two bytes C3 A9.
TEST(HttpPathDecoder, DecodesIntoItsInput) {
    KvString path("/a%20b/%c3%a9");
    HTTPPathDecoder::decodePath(path, path);
    EXPECT_STREQ("/a b/\xc3\xa9", path.c_str());
}

// Only the characters that follow a '%', up to two, are checked, and each must be a hex digit; an
// escape cut short by the end passes ("a=%4", "b%41%"), while "%%" fails on the second '%'.
// Decoded slashes or zero bytes are not refused here.
TEST(HttpPathDecoder, QueryEscapes) {
    struct Case {
        const char* query;
        bool valid;
    };
    const Case cases[] = {
        {"", true},          {"h=%c3%a9", true}, {"h=%C3%A9", true}, {"a=%Ab%aB", true},
        {"a=%", true},       {"a=%4", true},     {"a=b%41%", true},  {"%2F%2e%00", true},
        {"a=%4g", false},    {"a=%g4", false},   {"%%", false},      {"a=%zz&b=1", false},
        {"a=%41%x1", false}, {"a=%-1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, HTTPPathDecoder::isValidQueryEscapes(c.query)) << "query " << c.query;
    }
}

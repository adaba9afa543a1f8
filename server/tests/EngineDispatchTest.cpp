// End-to-end requests against a running engine: mapping of paths, scripts, static files with
// ranges and conditions, and the error answers.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/HTTPDate.h"
#include "testing/EngineFixture.h"
#include "testing/LoopbackClient.h"
#include "testing/PhpEnvironment.h"
#include "testing/TestFiles.h"

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

// 100 bytes: "0123456789" ten times.
std::string hundredBytes() {
    std::string s;
    for (int i = 0; i < 10; i++) {
        s += "0123456789";
    }
    return s;
}

// Letter i is 'a' + (i*7 + i/251) % 26. Byte 0 is 'a', byte 1 is 'h' and byte 251 is 'q' (1758 %
// 26 = 16). The i/251 term shifts the 26-letter cycle, so the content depends on the position and
// does not simply repeat every 26 bytes.
std::string bigContent() {
    std::string s(300000, '\0');
    for (size_t i = 0; i < s.size(); i++) {
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return s;
}

// "Www, DD Mmm YYYY HH:MM:SS GMT" with English names.
bool looksLikeHttpDate(const std::string& s) {
    // Each name takes three letters, so a match must start at a multiple of 3. "Mon" is found at
    // 3; a straddling text such as "nTu" at 2 is refused.
    const std::string days = "SunMonTueWedThuFriSat";
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // '0' marks a digit. 'w' and 'm' mark name letters that are checked separately. Every other
    // character must match literally.
    const std::string shape = "www, 00 mmm 0000 00:00:00 GMT";
    auto named = [](const std::string& names, const std::string& name) {
        const size_t at = names.find(name);
        return at != std::string::npos && at % 3 == 0;
    };
    // The length is checked first, so both substr calls below stay inside the string.
    if (s.size() != shape.size() || !named(days, s.substr(0, 3)) ||
        !named(months, s.substr(8, 3))) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); i++) {
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i]))
                            : (shape[i] != 'w' && shape[i] != 'm' && shape[i] != s[i])) {
            return false;
        }
    }
    return true;
}

// formatHttpDate(KNOWN_TIME) is expected to give KNOWN_DATE, so this pair ties the file time to
// the Last-Modified and If-* texts.
constexpr const char* KNOWN_DATE = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr time_t KNOWN_TIME = 784111777;

void setModified(const std::filesystem::path& path, time_t t) {
    // Access and modification times both get t with zero microseconds, so the file time has no
    // fraction below a second to round.
    timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, ::utimes(path.c_str(), times));
}

class EngineDispatch : public EngineFixture {
protected:
    // The docroot is built to tell the mapping cases apart. "a b.html" and "a%20b.html" show
    // whether a name is decoded. docs has both index files, to show which one wins. Page.HTML lies
    // outside the docroot with a mixed-case name, reached only through the "/test/" alias in
    // vdir.txt.
    void prepareSite(TempSite& s) override {
        s.file("data.bin", hundredBytes());
        setModified(s.docRoot / "data.bin", KNOWN_TIME);
        s.file("big.txt", bigContent());
        s.file("empty.html", "");
        s.file("a b.html", "decoded name");
        s.file("a%20b.html", "escaped name");
        s.file("a/b.phps", "<?php echo 'never run';");
        s.file("style.css", "p{}");
        s.file("cgi/env.pl", "print \"Content-Type: text/plain\\n\\n\";\n"
                             "print \"PATH_INFO=$ENV{PATH_INFO}\\n\";\n"
                             "print \"SCRIPT_NAME=$ENV{SCRIPT_NAME}\\n\";\n");
        s.file("p/info.php", "<?php echo 'PATH_INFO=', $_SERVER['PATH_INFO'], \"\\n\", "
                             "'SCRIPT_NAME=', $_SERVER['SCRIPT_NAME'], \"\\n\";");
        s.file("docs/index.html", "html index");
        s.file("docs/index.php", "<?php echo 'php index';");
        s.file("onlyphp/index.php", "<?php echo 'php ', 6 * 7;");
        std::filesystem::create_directories(s.docRoot / "empty");
        writeFile(s.root / "vd" / "Page.HTML", "from the virtual directory");
        writeFile(s.root / "cfg" / "vdir.txt",
                  "# alias;directory\n/test/;" + (s.root / "vd").string() + "\n");
    }
};

TEST_F(EngineDispatch, StaticFileCarriesItsHeadersInOrder) {
    HttpReply r = get("/data.bin");
    ASSERT_EQ(200, r.status) << r.raw;
    EXPECT_EQ("HTTP/1.1 200 OK", r.statusLine);
    // The header names must arrive in exactly this order, not just all be present.
    std::vector<std::string> order = {"Server", "Date",           "Content-Type",  "Last-Modified",
                                      "ETag",   "Content-Length", "Accept-Ranges", "Connection"};
    EXPECT_EQ(order, r.headerNames);
    EXPECT_EQ("text/plain", r.header("Content-Type")); // .bin is not in mime.txt
    EXPECT_EQ(KNOWN_DATE, r.header("Last-Modified"));
    EXPECT_EQ("100", r.header("Content-Length"));
    EXPECT_EQ("bytes", r.header("Accept-Ranges"));
    EXPECT_EQ("close", r.header("Connection"));
    EXPECT_TRUE(looksLikeHttpDate(r.header("Date"))) << r.header("Date");
    // A count of zero means every line of the head ended with CRLF.
    EXPECT_EQ(0, r.bareLineFeeds) << r.head;
    EXPECT_EQ(hundredBytes(), r.body);

    EXPECT_EQ("text/css", get("/style.css").header("Content-Type"));
    // Names on disk are the decoded ones.
    EXPECT_EQ("decoded name", get("/a%20b.html").body);
    // "%2520" is decoded once to "%20", which names the file literally called a%20b.html.
    EXPECT_EQ("escaped name", get("/a%2520b.html").body);
    // Static answers never count as scripts.
    EXPECT_EQ(0, control.getScriptsDone());
}

TEST_F(EngineDispatch, HttpDateTextIsUtcWithEnglishNames) {
    KvString text;
    formatHttpDate(KNOWN_TIME, text);
    EXPECT_STREQ(KNOWN_DATE, text);
    formatHttpDate(951782400, text); // leap day
    EXPECT_STREQ("Tue, 29 Feb 2000 00:00:00 GMT", text);
}

TEST_F(EngineDispatch, LargeFileAndItsRangesArriveWhole) {
    const std::string content = bigContent();
    HttpReply whole = get("/big.txt");
    ASSERT_EQ(200, whole.status);
    EXPECT_EQ(std::to_string(content.size()), whole.header("Content-Length"));
    // EXPECT_TRUE on the comparison keeps a failure from printing 300000 bytes; the message gives
    // only the size.
    EXPECT_TRUE(whole.body == content) << "body of " << whole.body.size() << " bytes differs";

    HttpReply part = get("/big.txt", "Range: bytes=100000-249999\r\n");
    ASSERT_EQ(206, part.status);
    // The range is inclusive: 100000..249999 is 150000 bytes, matching the substr below.
    EXPECT_EQ("bytes 100000-249999/300000", part.header("Content-Range"));
    EXPECT_TRUE(part.body == content.substr(100000, 150000));
}

// The parts of a multipart/byteranges body, as "first-last/size:bytes" each; "" when the body
// is not well formed with the boundary its Content-Type names.
std::string partsOf(const HttpReply& r) {
    // Every part must start with "--" and the boundary. It is followed either by "--\r\n" exactly
    // at the end of the body, or by the fixed part head. The range text runs to the blank line and
    // the bytes run to the CRLF before the next delimiter. A served part of "0-1" then reads
    // "0-1/100:01".
    const std::string prefix = "multipart/byteranges; boundary=";
    const std::string type = r.header("Content-Type");
    if (type.compare(0, prefix.size(), prefix) != 0) {
        return "";
    }
    const std::string delimiter = "--" + type.substr(prefix.size());
    // The part type is text/plain because data.bin itself is served as text/plain.
    const std::string rangeLine = "\r\nContent-Type: text/plain\r\nContent-Range: bytes ";
    std::string out;
    size_t at = 0;
    for (;;) {
        if (r.body.compare(at, delimiter.size(), delimiter) != 0) {
            return "";
        }
        at += delimiter.size();
        if (r.body.compare(at, 4, "--\r\n") == 0 && at + 4 == r.body.size()) {
            return out;
        }
        if (r.body.compare(at, rangeLine.size(), rangeLine) != 0) {
            return "";
        }
        at += rangeLine.size();
        const size_t headEnd = r.body.find("\r\n\r\n", at);
        const size_t next = r.body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) {
            return "";
        }
        out += (out.empty() ? "" : " ") + r.body.substr(at, headEnd - at) + ":" +
               r.body.substr(headEnd + 4, next - headEnd - 4);
        // Adding 2 skips the CRLF in front of the next delimiter, so the loop meets "--" again.
        at = next + 2;
    }
}

TEST_F(EngineDispatch, RangesOfAHundredByteFile) {
    struct Case {
        std::string range;
        int status;
        const char* contentRange; // 206 of one part, 416
        std::string body;         // or, for several parts, what partsOf() gives
    };
    const std::string all = hundredBytes();
    // seventeen holds "bytes=0-0,3-3,...,48-48", 17 single-byte ranges. sixteen cuts it at its
    // last comma. The cases below expect 16 ranges to be served as parts and 17 to be ignored.
    std::string seventeen = "bytes=0-0";
    for (int i = 1; i < 17; i++) {
        seventeen += "," + std::to_string(i * 3) + "-" + std::to_string(i * 3);
    }
    const std::string sixteen = seventeen.substr(0, seventeen.rfind(','));
    std::string sixteenParts;
    for (int i = 0; i < 16; i++) {
        const std::string at = std::to_string(i * 3);
        sixteenParts += (i == 0 ? "" : " ") + at + "-" + at + "/100:" + all.substr(i * 3, 1);
    }
    const Case cases[] = {
        {"bytes=10-19", 206, "bytes 10-19/100", all.substr(10, 10)},
        {"bytes=0-0", 206, "bytes 0-0/100", "0"},
        {"bytes=99-99", 206, "bytes 99-99/100", "9"},
        {"bytes=10-", 206, "bytes 10-99/100", all.substr(10)},
        {"bytes=90-500", 206, "bytes 90-99/100", all.substr(90)}, // end clamped
        {"bytes=-30", 206, "bytes 70-99/100", all.substr(70)},    // suffix
        {"bytes=-500", 206, "bytes 0-99/100", all},
        {"BYTES=5-6", 206, "bytes 5-6/100", "56"},
        {"bytes=0-1, 2-3", 206, "bytes 0-3/100", "0123"},                    // touching: one part
        {"bytes=5-9,0-7", 206, "bytes 0-9/100", all.substr(0, 10)},          // overlapping
        {"bytes=10-19,200-300", 206, "bytes 10-19/100", all.substr(10, 10)}, // one satisfiable
        {"bytes=0-1,3-4", 206, "", "0-1/100:01 3-4/100:34"},
        {"bytes=50-51,-2,0-0", 206, "", "0-0/100:0 50-51/100:01 98-99/100:89"}, // sorted
        {sixteen, 206, "", sixteenParts},
        // Ignored: the whole file.
        {seventeen, 200, "", all},
        {"items=0-0", 200, "", all},
        {"bytes=abc", 200, "", all},
        {"bytes=5-2", 200, "", all},
        {"bytes=0-1,x", 200, "", all},
        {"bytes=+5-6", 200, "", all},
        {"bytes=", 200, "", all},
        {"bytes=1 -2", 200, "", all},
        // Well formed, none inside the file.
        {"bytes=100-", 416, "bytes */100", ""},
        {"bytes=150-160,200-", 416, "bytes */100", ""},
        {"bytes=-0", 416, "bytes */100", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        HttpReply r = get("/data.bin", "Range: " + c.range + "\r\n");
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.contentRange, r.header("Content-Range"));
        // A 206 with no Content-Range header is a multipart answer, checked through partsOf. Its
        // Content-Length must equal the bytes that arrived.
        if (c.status == 206 && *c.contentRange == 0) {
            EXPECT_EQ(c.body, partsOf(r)) << r.body;
            EXPECT_EQ(std::to_string(r.body.size()), r.header("Content-Length"));
        } else {
            EXPECT_EQ(c.body, r.body);
            // Only a 200 carries the full length here; a 416 is expected without Content-Length.
            EXPECT_EQ(c.status == 200 ? "100" : "", r.header("Content-Length"));
        }
    }
}

TEST_F(EngineDispatch, ConditionalRequestsCompareDates) {
    // Equal to the file time, so not modified: no length and no body, but a Date.
    HttpReply same = get("/data.bin", std::string("If-Modified-Since: ") + KNOWN_DATE + "\r\n");
    EXPECT_EQ(304, same.status);
    EXPECT_TRUE(same.has("Date"));
    EXPECT_FALSE(same.has("Content-Length"));
    EXPECT_EQ("", same.body);

    // The same instant in another of the three forms is the same date.
    HttpReply other = get("/data.bin", "If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT\r\n");
    EXPECT_EQ(304, other.status);
    // One second before the file time means modified, so the whole file is sent.
    HttpReply earlier = get("/data.bin", "If-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\n");
    EXPECT_EQ(200, earlier.status);
    EXPECT_EQ(hundredBytes(), earlier.body);
    EXPECT_EQ(200, get("/data.bin", "If-Modified-Since: not a date\r\n").status);

    HttpReply rangeKept =
        get("/data.bin", std::string("If-Range: ") + KNOWN_DATE + "\r\nRange: bytes=10-19\r\n");
    EXPECT_EQ(206, rangeKept.status);
    EXPECT_EQ("0123456789", rangeKept.body);

    HttpReply rangeDropped =
        get("/data.bin", "If-Range: Mon, 07 Nov 1994 08:49:37 GMT\r\nRange: bytes=10-19\r\n");
    EXPECT_EQ(200, rangeDropped.status);
    EXPECT_EQ("100", rangeDropped.header("Content-Length"));
    EXPECT_FALSE(rangeDropped.has("Content-Range"));
    EXPECT_EQ(hundredBytes(), rangeDropped.body);
}

// The entity tag of a file as its parts make it: device, inode, size, time in nanoseconds.
std::string entityTagOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st));
    char text[128];
    // Four hexadecimal fields in quotes. The last field is the modification time in nanoseconds,
    // seconds times 10^9 plus tv_nsec.
    std::snprintf(
        text, sizeof text, "\"%llx-%llx-%llx-%llx\"", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
        static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
            static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    return text;
}

TEST_F(EngineDispatch, EntityTagTellsVersionsApart) {
    const std::filesystem::path path = site->docRoot / "data.bin";
    const std::string tag = get("/data.bin").header("ETag");
    EXPECT_EQ(entityTagOf(path), tag);
    // One nanosecond later is another version; so is another file of the same size and time.
    timespec later[2] = {{KNOWN_TIME, 1}, {KNOWN_TIME, 1}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), later, 0));
    const std::string laterTag = get("/data.bin").header("ETag");
    EXPECT_NE(tag, laterTag);
    EXPECT_EQ(entityTagOf(path), laterTag);
    site->file("copy.bin", hundredBytes());
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (site->docRoot / "copy.bin").c_str(), later, 0));
    EXPECT_NE(laterTag, get("/copy.bin").header("ETag"));
    // A partial answer carries the tag of the whole file.
    EXPECT_EQ(laterTag, get("/data.bin", "Range: bytes=0-0\r\n").header("ETag"));
}

TEST_F(EngineDispatch, ValidatorsDecideTheAnswer) {
    const std::string tag = get("/data.bin").header("ETag");
    ASSERT_FALSE(tag.empty());
    const std::string weak = "W/" + tag;
    const std::string date = KNOWN_DATE;
    const std::string before = "Sun, 06 Nov 1994 08:49:36 GMT";
    const std::string range = "Range: bytes=10-19\r\n";
    struct Case {
        const char* method;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"GET", "If-None-Match: " + tag, 304},
        {"HEAD", "If-None-Match: " + tag, 304},
        {"GET", "If-None-Match: " + weak, 304}, // weak comparison
        {"GET", "If-None-Match: \"x\", " + tag, 304},
        {"GET", "If-None-Match: *", 304},
        {"GET", "If-None-Match: \"x\"", 200},
        {"GET", "If-None-Match: \"x\"\r\nIf-Modified-Since: " + date, 200}, // tag first
        {"GET", "If-None-Match: " + tag + "\r\nIf-Modified-Since: " + before, 304},
        {"POST", "If-None-Match: " + tag, 412},
        {"GET", "If-Match: \"x\"", 412},
        {"HEAD", "If-Match: \"x\"", 412},
        {"GET", "If-Match: " + weak, 412}, // strong comparison
        {"GET", "If-Match: \"x\"," + tag, 200},
        {"GET", "If-Match: *", 200},
        {"GET", "If-Match: \"x\"\r\nIf-None-Match: " + tag, 412}, // If-Match first
        {"GET", "If-Unmodified-Since: " + before, 412},
        {"GET", "If-Unmodified-Since: " + date, 200},
        {"GET", "If-Unmodified-Since: not a date", 200},
        {"GET", "If-Match: " + tag + "\r\nIf-Unmodified-Since: " + before, 200},
        {"GET", "If-Range: " + tag + "\r\n" + range, 206},
        {"GET", "If-Range: " + weak + "\r\n" + range, 200}, // never for a weak tag
        {"GET", "If-Range: \"x\"\r\n" + range, 200},
        {"GET", "If-Range: " + date + "\r\n" + range, 206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.headers);
        std::string text =
            std::string(c.method) + " /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers;
        // Most header strings lack a final CRLF, but those that end in the Range line already have
        // one. Appending only when it is missing avoids an early blank line that would end the
        // head before the last header.
        if (text.compare(text.size() - 2, 2, "\r\n") != 0) {
            text += "\r\n";
        }
        const HttpReply r = request(text + "\r\n");
        EXPECT_EQ(c.status, r.status) << r.head;
        // The name get shadows the fixture's method inside the loop. It is true for GET and POST,
        // whose 412 page has a body; a HEAD answer has none.
        const bool get = std::string(c.method) != "HEAD";
        switch (c.status) {
        case 304:
            // A 304 keeps only these four headers, with the same tag the 200 gave.
            EXPECT_EQ((std::vector<std::string>{"Server", "Date", "ETag", "Connection"}),
                      r.headerNames);
            EXPECT_EQ(tag, r.header("ETag"));
            EXPECT_EQ("", r.body);
            break;
        case 412:
            EXPECT_EQ(std::string::npos, r.body.find("0123456789")) << r.body;
            EXPECT_EQ(get, r.body.find("Precondition Failed") != std::string::npos) << r.body;
            break;
        default:
            EXPECT_EQ(tag, r.header("ETag"));
            EXPECT_EQ(c.status == 206 ? "0123456789" : hundredBytes(), r.body);
        }
    }
}

TEST_F(EngineDispatch, HeadEmptyFileAndPost) {
    HttpReply head = request("HEAD /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    HttpReply full = get("/data.bin");
    EXPECT_EQ(200, head.status);
    // HEAD sends the same header names as GET, length included, with no body.
    EXPECT_EQ(full.headerNames, head.headerNames);
    EXPECT_EQ("100", head.header("Content-Length"));
    EXPECT_EQ("", head.body);

    HttpReply headRange =
        request("HEAD /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=10-19\r\n\r\n");
    EXPECT_EQ(206, headRange.status);
    EXPECT_EQ("", headRange.body);

    HttpReply empty = get("/empty.html");
    EXPECT_EQ(200, empty.status);
    EXPECT_EQ("0", empty.header("Content-Length"));
    EXPECT_EQ("text/html", empty.header("Content-Type"));
    EXPECT_EQ("", empty.body);

    // The body of a POST to a static file is never read; the answer is that of a GET.
    HttpReply post =
        request("POST /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(200, post.status);
    EXPECT_EQ(hundredBytes(), post.body);
}

TEST_F(EngineDispatch, ScriptExtensionSplitsPathInfo) {
    HttpReply cgi = get("/cgi/env.pl/x/y?q=1");
    ASSERT_EQ(200, cgi.status) << cgi.raw << control.dump();
    // The part after "env.pl" becomes PATH_INFO and the part up to it becomes SCRIPT_NAME. The
    // query is in neither.
    EXPECT_NE(std::string::npos, cgi.body.find("PATH_INFO=/x/y\n")) << cgi.body;
    EXPECT_NE(std::string::npos, cgi.body.find("SCRIPT_NAME=/cgi/env.pl\n")) << cgi.body;
    // getScriptsDone counts each script answered, CGI and PHP alike: 1 here, 2 after the PHP
    // request.
    EXPECT_EQ(1, control.getScriptsDone());

    HttpReply php = get("/p/info.php/x/y");
    ASSERT_EQ(200, php.status) << php.raw;
    EXPECT_NE(std::string::npos, php.body.find("PATH_INFO=/x/y\n")) << php.body;
    EXPECT_NE(std::string::npos, php.body.find("SCRIPT_NAME=/p/info.php\n")) << php.body;
    EXPECT_EQ(2, control.getScriptsDone());
    EXPECT_TRUE(control.hasLog("Execute PHP script: " + (site->docRoot / "p/info.php").string(),
                               OstrelControl::LOG_REQUEST));

    // ".php" followed by more than a path: a static file.
    HttpReply phps = get("/a/b.phps");
    EXPECT_EQ(200, phps.status);
    EXPECT_EQ("<?php echo 'never run';", phps.body);
    EXPECT_EQ(2, control.getScriptsDone());
}

TEST_F(EngineDispatch, DirectoriesRedirectAndUseTheirIndex) {
    HttpReply redirect = get("/docs?x=1");
    EXPECT_EQ(301, redirect.status);
    // The Location keeps the path with a slash added.
    EXPECT_EQ("/docs/", redirect.header("Location")); // the query is dropped
    EXPECT_EQ("", redirect.body);

    EXPECT_EQ("html index", get("/docs/").body); // index.html before index.php
    HttpReply php = get("/onlyphp/");
    EXPECT_EQ("php 42", php.body);
    // The PHP index counts as a script; the HTML index did not.
    EXPECT_EQ(1, control.getScriptsDone());

    HttpReply none = get("/empty/");
    EXPECT_EQ(404, none.status);
    // An empty folder has no index, so it is a 404 whose page names the request path. The log
    // names the file-system path with its trailing slash and the text/plain type it was given.
    EXPECT_NE(std::string::npos, none.body.find("<p>/empty/</p>")) << none.body;
    EXPECT_TRUE(control.hasLog("File not found: " + (site->docRoot / "empty/").string() +
                                   ", MimeType=text/plain",
                               OstrelControl::LOG_REQUEST));

    HttpReply missing = get("/nothing.html");
    EXPECT_EQ(404, missing.status);
    EXPECT_EQ("text/html", missing.header("Content-Type"));
}

TEST_F(EngineDispatch, VirtualDirectoryMatchesTheAliasWithoutCase) {
    // The alias is matched without regard to case. The name below it must match the file on disk
    // exactly.
    HttpReply page = get("/TEST/Page.HTML");
    EXPECT_EQ(200, page.status);
    EXPECT_EQ("from the virtual directory", page.body);
    EXPECT_EQ(404, get("/test/page.html").status); // the part below keeps its case

    HttpReply alias = get("/test");
    EXPECT_EQ(301, alias.status);
    EXPECT_EQ("/test/", alias.header("Location"));
    // "/testx/" shares the letters of the alias but not its closing slash, so it falls to the
    // docroot and is not found.
    EXPECT_EQ(404, get("/testx/Page.HTML").status); // not below the alias
}

// Links below the root are followed wherever they point: the site's owner made them (packaged
// applications link into /usr/share). Only a request path cannot leave the root by itself.
TEST_F(EngineDispatch, LinksAreFollowedAndPathsStayInside) {
    namespace fs = std::filesystem;
    const fs::path www = site->docRoot;
    writeFile(site->root / "outside.txt", "secret from outside the root");
    fs::create_directories(www / "inner");
    writeFile(www / "inner" / "real.txt", "inner file");
    // Relative, absolute and directory links inside the root, links leading out of it at several
    // depths, and a dangling one, all made before any request.
    fs::create_symlink("inner/real.txt", www / "relative.txt");
    fs::create_symlink(www / "inner" / "real.txt", www / "absolute.txt");
    fs::create_symlink("inner", www / "dirlink");
    fs::create_symlink(site->root / "outside.txt", www / "out-absolute.txt");
    fs::create_symlink(site->root, www / "out-dir");
    fs::create_symlink("../../outside.txt", www / "inner" / "out-deep.txt");
    fs::create_symlink("missing.txt", www / "dangling.txt");
    struct Case {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/relative.txt", 200, "inner file"},
        {"/absolute.txt", 200, "inner file"},
        {"/dirlink/real.txt", 200, "inner file"},
        {"/out-absolute.txt", 200, "secret from outside the root"},
        {"/out-dir/outside.txt", 200, "secret from outside the root"},
        {"/inner/out-deep.txt", 200, "secret from outside the root"},
        {"/dangling.txt", 404, nullptr},
        {"/inner/real.txt", 200, "inner file"},
        // The path itself, plain or escaped, never climbs out.
        {"/inner/../../outside.txt", 400, nullptr},
        {"/inner/%2e%2e/%2E%2E/outside.txt", 400, nullptr},
        {"/inner/..%2f..%2foutside.txt", 400, nullptr},
        {"/inner/%2e./outside.txt", 400, nullptr},
        {"/inner%5c..%5c..%5coutside.txt", 400, nullptr},
    };
    // A case with no expected body only checks that the page never shows the outside file's text.
    for (const Case& c : cases) {
        HttpReply r = get(c.target);
        EXPECT_EQ(c.status, r.status) << c.target;
        if (c.body != nullptr) {
            EXPECT_EQ(c.body, r.body) << c.target;
        } else {
            EXPECT_EQ(std::string::npos, r.body.find("secret from")) << c.target;
        }
    }
}

TEST_F(EngineDispatch, MethodsAndBadRequests) {
    HttpReply put =
        request("PUT /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc");
    // PUT is above POST in the method order, so a file answers 501 and names the method.
    EXPECT_EQ(501, put.status);
    EXPECT_NE(std::string::npos, put.body.find("HTTP-Method: PUT")) << put.body;
    // The directory redirect comes first.
    EXPECT_EQ(301, request("DELETE /docs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status);

    // Any method token is for scripts; files answer it with 501.
    HttpReply other = request("FOO /data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(501, other.status);
    EXPECT_NE(std::string::npos, other.body.find("HTTP-Method: FOO")) << other.body;
    // "F(O" is not a valid method token. It is refused as 400 before any mapping, unlike FOO.
    HttpReply bad = request("F(O / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(400, bad.status);
    EXPECT_NE(std::string::npos, bad.body.find("Unknown HTTP method")) << bad.body;
    // "%G1" is not a valid escape, because G is no hexadecimal digit.
    HttpReply escape = get("/data.bin?a=%G1");
    EXPECT_EQ(400, escape.status);
    HttpReply dots = get("/docs/../data.bin");
    EXPECT_EQ(400, dots.status);
    // Client errors, not the server's: notices, not exceptions for error.log.
    std::lock_guard<std::mutex> g(control.lock);
    EXPECT_EQ(0u, control.exceptions.size());
    const auto notices = std::count_if(control.logs.begin(), control.logs.end(), [](const auto& l) {
        return l.second == OstrelControl::LOG_REQUEST && l.first.rfind("Client error 400 ", 0) == 0;
    });
    // The three 400 answers above, for the method, the escape and the dots, each leave one notice.
    // rfind with position 0 tests the prefix.
    EXPECT_EQ(3, notices);
}

} // namespace

/*
 * Checks request parsing at two levels: `parse` on ready-made line lists, and `readRequest` on a
 * live socket pair whose log entries are recorded. The table tests follow the request line through
 * method normalisation, target clean-up and the split into script name and query, then the
 * refusals with their exact messages and HTTP statuses. The header tests show how the upper-cased
 * lookup map and the `fields` list as sent differ for repeats and for absolute-form targets. The
 * reading tests show the head taken off the connection while the body stays, and how pieces, bare
 * carriage returns, early closes, size bounds and time-outs end.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"
#include "testing/RecordingLog.h"
#include "testing/SocketPair.h"

namespace {

// Parses the given lines (without line ends) into `request`.
void parseLines(HTTPRequest& request, const std::vector<std::string>& lines) {
    // Each line becomes a `KvString` with its explicit length, so test lines holding a zero byte
    // keep it.
    HTTPRequest::LineList list;
    for (const std::string& l : lines) {
        list.add(KvString(l.data(), static_cast<KvULong>(l.size())));
    }
    request.parse(list);
}

// The message of the HTTPHeaderException that parsing throws, or "" when it parses.
std::string parseError(const std::vector<std::string>& lines) {
    // Every refusal caught here is also checked to carry id -1 and system error code 0.
    HTTPRequest request;
    try {
        parseLines(request, lines);
    } catch (const HTTPHeaderException& e) {
        EXPECT_EQ(-1, e.getId());
        EXPECT_EQ(0u, e.getSysErrCode());
        return e.getMessage().c_str();
    }
    return "";
}

// The same text the path decoder uses for '.' and '..' segments.
const char* const traversal = "Bad HTTP request. Path segments '.' and '..' are not allowed.";

} // namespace

// Each request line is followed by a Host line because an HTTP/1.1 request without one is refused
// with 400 (see the framing table).
TEST(HttpRequestParse, RequestLineTable) {
    struct Case {
        std::string line;
        const char* method;
        KvULong index;
        const char* protocol;
        const char* uri;
        const char* scriptName;
        const char* query;
    };
    // Method names are upper-cased and numbered GET 0, HEAD 1, POST 2, PUT 3, DELETE 4;
    // backslashes turn into slashes, runs of slashes collapse, a missing leading slash is added,
    // and the script name is everything before the first '?', e.g. "/a//b\c" gives "/a/b/c".
    const Case cases[] = {
        {"GET /a//b\\c HTTP/1.0", "GET", 0, "HTTP/1.0", "/a/b/c", "/a/b/c", ""},
        {"GET index.html HTTP/1.1", "GET", 0, "HTTP/1.1", "/index.html", "/index.html", ""},
        {"get / HTTP/1.1", "GET", 0, "HTTP/1.1", "/", "/", ""},
        {"head /x HTTP/1.1", "HEAD", 1, "HTTP/1.1", "/x", "/x", ""},
        {"POST /f?a=1&b=%2F HTTP/1.1", "POST", 2, "HTTP/1.1", "/f?a=1&b=%2F", "/f", "a=1&b=%2F"},
        {"put / HTTP/1.1", "PUT", 3, "HTTP/1.1", "/", "/", ""},
        {"DELETE /d HTTP/1.1", "DELETE", 4, "HTTP/1.1", "/d", "/d", ""},
        // The query is normalised too; only the first "?" splits.
        {"GET /s?p=a\\\\b//c?d HTTP/1.1", "GET", 0, "HTTP/1.1", "/s?p=a/b/c?d", "/s", "p=a/b/c?d"},
        // Not decoded: an encoded ".." is a literal file name.
        {"GET /%2e%2e/x HTTP/1.1", "GET", 0, "HTTP/1.1", "/%2e%2e/x", "/%2e%2e/x", ""},
        {"GET /a/.../b. HTTP/1.1", "GET", 0, "HTTP/1.1", "/a/.../b.", "/a/.../b.", ""},
        // A leading backslash is the leading slash, never a scheme-relative "//x".
        {"GET \\x\\y HTTP/1.1", "GET", 0, "HTTP/1.1", "/x/y", "/x/y", ""},
        {"GET //x HTTP/1.1", "GET", 0, "HTTP/1.1", "/x", "/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HTTPRequest r;
        parseLines(r, {c.line, "Host: h"});
        EXPECT_STREQ(c.method, r.method);
        EXPECT_EQ(c.index, r.methodIndex);
        EXPECT_STREQ(c.protocol, r.protocol);
        EXPECT_STREQ(c.uri, r.uri);
        EXPECT_STREQ(c.scriptName, r.scriptName);
        EXPECT_STREQ(c.query, r.query);
    }
}

// An empty line list, as a peer that closed before sending anything leaves, still parses as method
// index 0 for "/" with an empty protocol.
TEST(HttpRequestParse, NoLinesIsGetOfRoot) {
    HTTPRequest r;
    parseLines(r, {});
    EXPECT_EQ(0u, r.methodIndex);
    EXPECT_STREQ("", r.protocol);
    EXPECT_STREQ("/", r.uri);
    EXPECT_STREQ("/", r.scriptName);
}

TEST(HttpRequestParse, RejectedRequests) {
    const std::string header = "Bad HTTP request. Header delimer ':' not found.";
    const std::string escape = "Invalid URL-Encoding format.";
    const std::string control = "Bad HTTP request. Control character in request target.";
    const std::string headerControl = "Bad HTTP request. Control character in header line.";
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // "GET" alone yields an empty method; the zero byte in the 24-byte line is reported before the
    // '..' segments that follow it, and "gzip, chunked" is refused with the header line itself as
    // the message.
    const Case cases[] = {
        // A method must be a token; which token is the script's business.
        {{"F(O / HTTP/1.1"}, "Unknown HTTP method 'F(O'"},
        {{"GET"}, "Unknown HTTP method ''"},
        {{"GET /x"}, "Bad HTTP request. No HTTP version in request line."},
        {{"GET / HTTP/1.1", "Host: a", "X-Test"}, header},
        {{"GET /?a=%G1 HTTP/1.1"}, escape},
        {{"GET /?a=%G HTTP/1.1"}, escape},
        {{"GET /?a=%4G&b HTTP/1.1"}, escape},
        // The method is checked before the headers, the headers before the target.
        {{"F(O /../x HTTP/1.1", "bad"}, "Unknown HTTP method 'F(O'"},
        {{"GET /../x HTTP/1.1", "bad"}, header},
        // Every way back out of the document root.
        {{"GET /../x HTTP/1.1"}, traversal},
        {{"GET /a/../../x HTTP/1.1"}, traversal},
        {{"GET \\..\\x HTTP/1.1"}, traversal},
        {{"GET /a\\..\\..\\etc/passwd HTTP/1.1"}, traversal},
        {{"GET /a/.. HTTP/1.1"}, traversal},
        {{"GET .. HTTP/1.1"}, traversal},
        {{"GET //..//x HTTP/1.1"}, traversal},
        {{"GET /a/./b HTTP/1.1"}, traversal},
        {{"GET /. HTTP/1.1"}, traversal},
        {{"GET /a/..?x=1 HTTP/1.1"}, traversal},
        {{"GET /x.php/../../etc HTTP/1.1"}, traversal},
        {{"GET /a\tb HTTP/1.1"}, control},
        {{"GET /a\x7f HTTP/1.1"}, control},
        {{"GET /a\x01/x HTTP/1.1"}, control},
        {{std::string("GET /a\0/../../x HTTP/1.1", 24)},
         "Bad HTTP request. Zero byte in request line."},
        {{"GET / HTTP/1.1", std::string("X: a\0b", 6)},
         "Bad HTTP request. Zero byte in header line."},
        {{"GET / HTTP/1.1", "X-A: a\x01b"}, headerControl},
        {{"GET / HTTP/1.1", "X-A: a\x1f"}, headerControl},
        {{"GET / HTTP/1.1", "X-A: a\x7f"}, headerControl},
        {{"GET / HTTP/1.1", "X\x0b-A: a"}, headerControl},
        // Absolute-form targets are taken for http and https only, without user information.
        {{"GET ftp://localhost/x.php HTTP/1.1"},
         "Bad HTTP request. Absolute request target not supported."},
        {{"GET http://user:pw@h/x HTTP/1.1"},
         "Bad HTTP request. User information in request target."},
        // Two lengths that peers may read differently.
        {{"POST /x.pl HTTP/1.1", "Content-Length: 5", "Transfer-Encoding: chunked"},
         "Bad HTTP request. Content-Length with Transfer-Encoding."},
        {{"POST /x.pl HTTP/1.1", "transfer-encoding: identity"},
         "Bad HTTP request. Transfer-Encoding must end with chunked."},
        {{"POST /x.pl HTTP/1.1", "Transfer-Encoding: gzip, chunked"},
         "Transfer-Encoding: gzip, chunked"},
    };
    for (const Case& c : cases) {
        // Traced by the request line, which every case has.
        SCOPED_TRACE(c.lines[0]);
        EXPECT_EQ(c.message, parseError(c.lines));
    }
}

// What peers may read differently is refused: 400, 505 for a version we do not speak, 501 for
// a coding we cannot undo.
TEST(HttpRequestParse, FramingAndVersionTable) {
    // A status of 0 means the lines parsed; otherwise it is the status of the thrown exception.
    struct Case {
        std::vector<std::string> lines;
        unsigned status; // 0: parsed
    };
    // Host is needed only for HTTP/1.1 and may be empty; a second Host in any letter case, a space
    // before the colon, a sign, hex or a second differing number in Content-Length, a line
    // starting with white space and a port of 99999 all give 400, while an empty list element
    // before "chunked" is skipped.
    const Case cases[] = {
        {{"GET / HTTP/1.0"}, 0},
        {{"GET / HTTP/1.1", "Host: example.org:8080"}, 0},
        {{"GET / HTTP/1.1", "Host: [::1]:8080"}, 0},
        {{"GET / HTTP/1.1", "Host: xn--bcher-kva.example"}, 0},
        {{"GET / HTTP/1.1", "Host:"}, 0},
        {{"GET http://h/ HTTP/1.1"}, 0}, // the authority stands in for Host
        {{"GET / HTTP/1.1"}, 400},
        {{"POST / HTTP/1.1", "Content-Length: 0"}, 400},
        {{"GET / HTTP/1.1", "Hostname: h"}, 400},
        {{"GET / HTTP/2.0"}, 505},
        {{"GET / HTTP/1.2"}, 505},
        {{"GET / HTTP/0.9"}, 505},
        {{"GET / http/1.1"}, 400},
        {{"GET / HTTP/1.x"}, 400},
        {{"GET / HTTP/1.1 x"}, 400},
        {{"GET / HTTP/11"}, 400},
        {{"GET / HTTP/1.1", "Host: a", "Host: b"}, 400},
        {{"GET / HTTP/1.1", "Host: a", "host: a"}, 400},
        {{"GET / HTTP/1.1", "Host: <script>x"}, 400},
        {{"GET / HTTP/1.1", "Host: a b"}, 400},
        {{"GET / HTTP/1.1", "Host: 127.0.0.1:99999x"}, 400},
        {{"GET / HTTP/1.1", "Host: 127.0.0.1:99999"}, 400},
        {{"GET / HTTP/1.1", "Host: a/b"}, 400},
        {{"GET / HTTP/1.1", "Host: [::1"}, 400},
        {{"GET http://a b/ HTTP/1.1"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length : 5"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length\t: 5"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: 5", "Content-Length: 6"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: 5, 6"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: +5"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: 5a"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: 0x5"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: -1"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length:"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Content-Length: 5 5"}, 400},
        {{"GET / HTTP/1.1", " Host: a"}, 400},
        {{"GET / HTTP/1.1", "X-A: 1", "\tfolded"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: chunked, identity"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: chunked, chunked"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: chunked", "Transfer-Encoding: chunked"},
         400},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: gzip"}, 400},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: gzip", "Transfer-Encoding: chunked"},
         501},
        {{"POST / HTTP/1.1", "Host: h", "Transfer-Encoding: ,chunked"}, 0},
    };
    // The last line is the one most cases hinge on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        HTTPRequest r;
        unsigned status = 0;
        try {
            parseLines(r, c.lines);
        } catch (const HTTPHeaderException& e) {
            status = static_cast<unsigned>(e.getStatus().getCode());
        }
        EXPECT_EQ(c.status, status);
    }
}

TEST(HttpRequestParse, MethodsAbsoluteFormAndBodyFraming) {
    struct Case {
        std::vector<std::string> lines;
        const char* method;
        KvULong index;
        const char* uri;
        const char* host;     // the Host field as stored
        const char* hostname; // without its port
    };
    // Methods outside the numbered five keep their upper-cased name with METHOD_OTHER; "*" gets
    // the leading slash like any target; an absolute-form target gives its authority as Host, its
    // port-less name as `host`, and a path of "/" when it has none, the scheme matched in any
    // letter case.
    const Case cases[] = {
        {{"PATCH /api/1 HTTP/1.1", "Host: h"},
         "PATCH",
         HTTPRequest::METHOD_OTHER,
         "/api/1",
         "h",
         "h"},
        {{"propfind /dav/ HTTP/1.1", "Host: h"},
         "PROPFIND",
         HTTPRequest::METHOD_OTHER,
         "/dav/",
         "h",
         "h"},
        {{"OPTIONS * HTTP/1.1", "Host: h"}, "OPTIONS", HTTPRequest::METHOD_OTHER, "/*", "h", "h"},
        {{"DELETE /x HTTP/1.0"}, "DELETE", HTTPRequest::METHOD_DELETE, "/x", "", ""},
        // The authority of an absolute-form target replaces Host.
        {{"GET http://example.org:8080/a/b?q=1 HTTP/1.1", "Host: other"},
         "GET",
         0,
         "/a/b?q=1",
         "example.org:8080",
         "example.org"},
        {{"GET HTTPS://h HTTP/1.1"}, "GET", 0, "/", "h", "h"},
        {{"GET http://h?x=1 HTTP/1.1"}, "GET", 0, "/?x=1", "h", "h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        HTTPRequest r;
        parseLines(r, c.lines);
        EXPECT_STREQ(c.method, r.method);
        EXPECT_EQ(c.index, r.methodIndex);
        EXPECT_STREQ(c.uri, r.uri);
        EXPECT_STREQ(c.host, r.getHeader("HOST"));
        EXPECT_STREQ(c.hostname, r.host);
    }

    // Both "Chunked" and "100-Continue" are matched in any letter case; any other Expect value
    // leaves `expectContinue` false.
    HTTPRequest chunked;
    parseLines(chunked, {"POST /x.pl HTTP/1.1", "Host: h", "Transfer-Encoding: Chunked",
                         "Expect: 100-Continue"});
    EXPECT_TRUE(chunked.chunked);
    EXPECT_TRUE(chunked.expectContinue);
    HTTPRequest plain;
    parseLines(plain, {"POST /x.pl HTTP/1.1", "Host: h", "Content-Length: 3", "Expect: something"});
    EXPECT_FALSE(plain.chunked);
    EXPECT_FALSE(plain.expectContinue);

    // An unknown coding before chunked is not a bad request but one the server cannot serve.
    try {
        // The request is in the try block so the exception thrown by parsing is the one caught and
        // checked for 501.
        HTTPRequest coded;
        parseLines(coded, {"POST /x.pl HTTP/1.1", "Host: h", "Transfer-Encoding: gzip, chunked"});
        FAIL() << "no exception";
    } catch (const HTTPHeaderException& e) {
        EXPECT_EQ(501u, e.getStatus().getCode());
    }
}

// Query escapes are only checked, never decoded or judged: "%2F", "..%2F.." and escapes cut short
// by the end all parse.
TEST(HttpRequestParse, QueryEscapesThatPass) {
    for (const char* q : {"a=%2F", "a=%2f", "h=%c3%a9", "a=%4", "a=%", "%41%42%43", "x=%09%FF",
                          "plain", "a=..%2F.."}) {
        SCOPED_TRACE(q);
        EXPECT_EQ("", parseError({std::string("GET /p?") + q + " HTTP/1.1", "Host: h"}));
    }
}

// Header names become upper-case keys for `getHeader`; values lose surrounding spaces but keep
// tabs and high bytes; the port is removed from `host` only.
TEST(HttpRequestParse, Headers) {
    HTTPRequest r;
    parseLines(r, {"POST /form HTTP/1.1", "Host: localhost:8080", "user-agent:  Test/1.0  ",
                   "Content-Type: multipart/form-data; boundary=xyz", "Cookie: a=1", "Cookie: b=2",
                   "Content-Length: 42", "X-Empty:", "Referer: http://h/p?q=1:2", "X-Tab: a\tb",
                   "X-High: \x80\xff"});
    EXPECT_STREQ("localhost", r.host);
    // Scripts build their own links from Host: the port stays.
    EXPECT_STREQ("localhost:8080", r.getHeader("HOST"));
    EXPECT_STREQ("Test/1.0", r.userAgent);
    EXPECT_STREQ("multipart/form-data; boundary=xyz", r.contentType);
    EXPECT_STREQ("multipart/form-data; boundary=xyz", r.getHeader("CONTENT-TYPE"));
    // The lookup map keeps the later Cookie value, while `fields` below joins both; that is why
    // the map holds 9 names for 10 header lines.
    EXPECT_STREQ("b=2", r.getHeader("COOKIE"));
    EXPECT_EQ(42u, r.contentLength);
    EXPECT_STREQ("42", r.getHeader("CONTENT-LENGTH"));
    EXPECT_STREQ("", r.getHeader("X-EMPTY"));
    EXPECT_STREQ("http://h/p?q=1:2", r.getHeader("REFERER"));
    EXPECT_STREQ("", r.getHeader("RANGE"));
    EXPECT_STREQ("", r.getHeader("Cookie")); // names are stored upper-cased
    // Tabs and bytes above 0x7F are field text, not control characters.
    EXPECT_STREQ("a\tb", r.getHeader("X-TAB"));
    EXPECT_STREQ("\x80\xff", r.getHeader("X-HIGH"));
    EXPECT_EQ(9u, r.headers.size());

    // The fields as sent, for scripts: own spelling, order of arrival, a repeat joined to the
    // first (cookies with ";", anything else with ",").
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "localhost:8080"},
        {"user-agent", "Test/1.0"},
        {"Content-Type", "multipart/form-data; boundary=xyz"},
        {"Cookie", "a=1; b=2"},
        {"Content-Length", "42"},
        {"X-Empty", ""},
        {"Referer", "http://h/p?q=1:2"},
        {"X-Tab", "a\tb"},
        {"X-High", "\x80\xff"},
    };
    ASSERT_EQ(expected.size(), r.fields.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(expected[i].first, r.fields[i].name.c_str());
        EXPECT_EQ(expected[i].second, r.fields[i].value.c_str());
    }
    // "ACCEPT" is joined into the earlier "Accept" field in its place, so three fields remain:
    // Accept, X-A and Host.
    HTTPRequest repeated;
    parseLines(repeated, {"GET / HTTP/1.1", "Accept: a", "X-A: 1", "ACCEPT: b", "Host: h"});
    ASSERT_EQ(3u, repeated.fields.size());
    EXPECT_STREQ("a, b", repeated.fields[0].value);
    // An absolute-form authority stands in for the Host field too.
    HTTPRequest absolute;
    parseLines(absolute, {"GET http://h:81/ HTTP/1.1", "Host: other"});
    ASSERT_EQ(1u, absolute.fields.size());
    // The "Host: other" line adds no field of its own; its single Host field holds the authority
    // instead.
    EXPECT_STREQ("h:81", absolute.fields[0].value);
}

// The stored header is the number written anew, not the text sent: " 17 " reads back as "17", "5,
// 5" as "5", and the 23-digit value as "2147483647".
TEST(HttpRequestParse, ContentLengthIsDigitsOnly) {
    const std::pair<const char*, KvULong> cases[] = {
        {"17", 17u},
        {" 17 ", 17u},
        {"5, 5", 5u}, // copies joined by a proxy
        {"0", 0u},
        {"2147483647", 2147483647u},
        {"99999999999999999999999", 2147483647u}, // saturated: beyond every body limit
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        HTTPRequest r;
        parseLines(r, {"POST / HTTP/1.1", std::string("Content-Length: ") + text, "Host: h"});
        EXPECT_EQ(expected, r.contentLength);
        EXPECT_EQ(std::to_string(expected), r.getHeader("CONTENT-LENGTH"));
    }
    // The same length sent twice in another letter case is kept once, as "3" and not "3, 3",
    // leaving two fields.
    HTTPRequest same;
    parseLines(same, {"POST / HTTP/1.1", "Content-Length: 3", "content-length: 3", "Host: h"});
    EXPECT_EQ(3u, same.contentLength);
    ASSERT_EQ(2u, same.fields.size());
    EXPECT_STREQ("3", same.fields[0].value);
}

// Only ASCII letters change case: "g\xe9t" becomes "G\xe9T", which is no known method and is
// refused with that name.
TEST(HttpRequestParse, UpperCasingHighBytes) {
    // Bytes above 0x7F pass through the case mapping untouched.
    HTTPRequest r;
    parseLines(r, {"GET /\xe9t\xc3\xa9 HTTP/1.1", "Host: h", "X-A: \xe9"});
    EXPECT_STREQ("/\xe9t\xc3\xa9", r.uri);
    EXPECT_STREQ("\xe9", r.getHeader("X-A"));
    EXPECT_EQ("Unknown HTTP method 'G\xe9T'", parseError({"g\xe9t / HTTP/1.1"}));
}

// readRequest over a real connection.

namespace {

// Bundles a socket pair, a recording log and the request so each test reads from `pair.server`
// with its log entries captured in `control`.
struct Reader {
    RecordingLog control;
    SocketPair pair;
    HTTPRequest request;

    void read() { readRequest(pair.server, request, &control); }
    // The message of the header exception `read` throws, or an empty string; other exceptions pass
    // through.
    std::string readError() {
        try {
            read();
        } catch (const HTTPHeaderException& e) {
            return e.getMessage().c_str();
        }
        return "";
    }
};

} // namespace

// Fills the request from the socket as well: addresses, ports, the local host name and a pointer
// to the server end as `connection`.
TEST(HttpReadRequest, ReadsHeadersAndLeavesTheBody) {
    Reader r;
    r.pair.send("POST /p?x=1 HTTP/1.1\r\nHost: h:1\r\nContent-Length: 5\r\n\r\nhello");
    r.read();
    EXPECT_STREQ("POST", r.request.method);
    EXPECT_STREQ("/p?x=1", r.request.uri);
    EXPECT_STREQ("x=1", r.request.query);
    EXPECT_STREQ("h", r.request.host);
    EXPECT_EQ(5u, r.request.contentLength);
    EXPECT_STREQ("127.0.0.1", r.request.remoteIp);
    EXPECT_STREQ("127.0.0.1", r.request.localIp);
    EXPECT_EQ(std::to_string(r.pair.port), r.request.localPort.c_str());
    EXPECT_NE(0, atoi(r.request.remotePort));
    EXPECT_FALSE(r.request.localHostname.isEmpty());
    EXPECT_STREQ("", r.request.remoteHostname);
    EXPECT_EQ(&r.pair.server, r.request.connection);
    EXPECT_EQ(r.pair.port, static_cast<int>(r.request.localAddress.getPort()));

    // The body is still on the connection, for readBody.
    char body[16] = {};
    // `readBody` returns the 5 body bytes still on the socket, and once the client has closed it
    // throws with `isPeerClosed` set.
    EXPECT_EQ(5, r.request.readBody(body, sizeof(body)));
    EXPECT_STREQ("hello", body);
    r.pair.closeClient();
    try {
        r.request.readBody(body, sizeof(body));
        FAIL() << "no exception";
    } catch (const KvSocketException& e) {
        EXPECT_TRUE(e.isPeerClosed());
    }

    // The connect message is recorded under 2 and the head under 3, with each line ending in a
    // bare "\n" and the body left out.
    EXPECT_EQ(std::vector<std::string>{"Client connected: 127.0.0.1"}, r.control.textsAt(2));
    EXPECT_EQ(std::vector<std::string>{"POST /p?x=1 HTTP/1.1\nHost: h:1\nContent-Length: 5\n"},
              r.control.textsAt(3));
}

TEST(HttpReadRequest, RequestArrivingInPieces) {
    Reader r;
    // The last carriage return is sent alone and its line feed comes in a later send, together
    // with the body.
    const std::string text = "GET /ab HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: c=1\r\n\r";
    std::thread sender([&] {
        for (char c : text) {
            r.pair.send(std::string(1, c));
            std::this_thread::yield();
        }
        r.pair.send("\nBODY");
    });
    r.read();
    sender.join();
    EXPECT_STREQ("/ab", r.request.uri); // line ends split between reads still end lines
    EXPECT_STREQ("c=1", r.request.getHeader("COOKIE"));
    char body[8] = {};
    // The four body bytes are still on the socket, so reading stopped right after the head's end.
    EXPECT_EQ(4, r.pair.server.read(body, sizeof(body), false));
    EXPECT_STREQ("BODY", body);
}

TEST(HttpReadRequest, BareCarriageReturnIsRefused) {
    // A carriage return not followed by a line feed, in the target, in a header value, after the
    // request line and at the start of a line, is refused each time.
    for (const char* text :
         {"GET /a\rb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\ry\r\n\r\n",
          "GET / HTTP/1.1\r\r\n\r\n", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\rX: y\r\n\r\n"}) {
        SCOPED_TRACE(text);
        Reader r;
        r.pair.send(text);
        EXPECT_EQ("Bad HTTP request. Carriage return without line feed.", r.readError());
    }
    // Here the stream ends right after the carriage return, and the end of input gives the same
    // refusal instead of completing the head.
    Reader closing; // the peer closes right after a carriage return
    closing.pair.send("GET / HTTP/1.1\r\nHost: x\r\n\r");
    closing.pair.closeClient();
    EXPECT_EQ("Bad HTTP request. Carriage return without line feed.", closing.readError());
}

TEST(HttpReadRequest, PeerClosing) {
    {
        Reader r; // nothing sent at all
        r.pair.closeClient();
        r.read();
        EXPECT_EQ(0u, r.request.methodIndex);
        EXPECT_STREQ("/", r.request.uri);
    }
    {
        // "Host: x" has no line end before the close, so it is dropped and `host` stays empty.
        Reader r; // the unfinished last line is dropped
        r.pair.send("HEAD /a HTTP/1.0\r\nHost: x");
        r.pair.closeClient();
        r.read();
        EXPECT_STREQ("HEAD", r.request.method);
        EXPECT_STREQ("/a", r.request.uri);
        EXPECT_STREQ("", r.request.host);
    }
    {
        // The request ends at the first empty line, so it parses like no lines at all and the
        // later request line is never read.
        Reader r; // a leading empty line ends the request at once
        r.pair.send("\r\nGET /x HTTP/1.1\r\n\r\n");
        r.read();
        EXPECT_STREQ("/", r.request.uri);
    }
}

TEST(HttpReadRequest, SizeBounds) {
    const std::string tooLong = "Bad HTTP request. Header line too long.";
    const std::string tooLongTarget = "Bad HTTP request. Request line too long.";
    const std::string tooMany = "Bad HTTP request. Too many header lines.";
    const std::string tooLarge = "Bad HTTP request. Header too large.";
    // The sender runs in its own thread because a refused head can leave it blocked on a full
    // socket buffer; closing the server end after the read lets it finish.
    auto run = [](const std::string& text) {
        Reader r;
        std::thread sender([&] { r.pair.trySend(text); });
        std::string message = r.readError();
        r.pair.server.close(); // unblock a sender stuck on a full buffer
        sender.join();
        return message;
    };
    // 5 bytes of "GET /", 8178 'a' and 9 bytes of " HTTP/1.1" give exactly 8192, which is
    // accepted, while the same line prefixed with "GET /a" is 8198 bytes and refused.
    const std::string target = "GET /" + std::string(8192 - 14, 'a') + " HTTP/1.1";
    ASSERT_EQ(8192u, target.size());
    EXPECT_EQ("", run(target + "\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(tooLongTarget, run("GET /a" + target + "\r\n\r\n"));
    // Without any line end the bound still stops the reading.
    EXPECT_EQ(tooLongTarget, run(std::string(200000, 'x')));
    // "X: " plus 8190 bytes makes a header line of 8193, one past the 8192 the request line may
    // have.
    EXPECT_EQ(tooLong, run("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(8190, 'v') +
                           "\r\n\r\n"));

    // Host and X-1 to X-99 make 100 header lines, which pass; X-100 is the 101st and is refused.
    std::string hundred = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"; // Host is the first of 100
    for (int i = 1; i < 100; i++) {
        hundred += "X-" + std::to_string(i) + ": v\r\n";
    }
    EXPECT_EQ("", run(hundred + "\r\n"));
    EXPECT_EQ(tooMany, run(hundred + "X-100: v\r\n\r\n"));

    // Each line is under the line bound, so the refusal comes from the nine lines' total size, not
    // from any single line.
    std::string large = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 9; i++) {
        large += "X-" + std::to_string(i) + ": " + std::string(8000, 'v') + "\r\n";
    }
    EXPECT_EQ(tooLarge, run(large + "\r\n"));
}

TEST(HttpReadRequest, ReceiveTimeoutPassesOn) {
    Reader r;
    // The head is sent without its ending empty line, so the read waits until this receive
    // time-out ends it with socket error id -5 instead of a header exception.
    r.pair.server.setRecvTimeout(100);
    r.pair.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    try {
        r.read();
        FAIL() << "no time-out";
    } catch (const KvSocketException& e) {
        EXPECT_EQ(-5, e.getId());
    }
}

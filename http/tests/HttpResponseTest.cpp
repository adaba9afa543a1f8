/*
 * Drives the HTTP response writer through a connected socket pair and compares every byte it
 * sends, plus the texts it leaves in a recording log, with the expected answer. Each test builds a
 * fresh Writer and calls headers, writes, errors, redirects or file requests. It then reads
 * everything that reached the server end of the pair. Every answer carries the current Date
 * header, so the helpers take the date from the received text before building the expected block.
 * The static file tests use a fixture that creates files with a fixed modification time and a
 * parser that splits each answer into status line, header lines and body. Status lookup, entity
 * tag lists and HTML escaping are also checked directly.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "testing/HttpReply.h"
#include "testing/RecordingLog.h"
#include "testing/SocketPair.h"
#include "testing/TempFolder.h"

namespace {

// Status, Server and Date lines as the writer starts every header block; the date is read
// from the answer itself.
std::string statusAndServer(const char* status, const std::string& answer) {
    // The date runs from just after "\r\nDate: " (8 characters) to the next carriage return.
    // Searching from at + 2 skips the CR that starts the match itself. With no Date line, the
    // placeholder makes the later comparison fail instead of reading out of range.
    const size_t at = answer.find("\r\nDate: ");
    const std::string date = at == std::string::npos
                                 ? "<no Date>"
                                 : answer.substr(at + 8, answer.find('\r', at + 2) - at - 8);
    // The expected block starts with these three lines; each test appends its own header lines
    // after them.
    return std::string("HTTP/1.1 ") + status +
           "\r\nServer: Ostrel with PHP 5.4.3 V1.1\r\nDate: " + date + "\r\n";
}

// A log text has plain line ends.
std::string withoutCR(std::string text) {
    // Dropping every carriage return lets a CRLF header block be compared with the log, which uses
    // bare line feeds.
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Member order matters: response is built from the addresses of control and pair.server, so both
// must be constructed before it.
struct Writer {
    RecordingLog control;
    SocketPair pair;
    HTTPResponse response{&control, &pair.server};
};

} // namespace

TEST(HttpStatusTable, Lookup) {
    const std::pair<unsigned, const char*> known[] = {
        {100, "Continue"},
        {203, "Non-Authoritative Information"},
        {302, "Moved Temporarily"},
        {408, "Request Timeout"},
        {414, "Request-URI Too Long"},
        {416, "Requested Range Not Satisfiable"},
        {505, "HTTP Version Not Supported"},
        // What scripts set today.
        {308, "Permanent Redirect"},
        {422, "Unprocessable Content"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {511, "Network Authentication Required"},
    };
    // Each registered code must give back its own number and its reason phrase.
    for (const auto& [code, text] : known) {
        EXPECT_EQ(code, lookupStatus(code).getCode());
        EXPECT_STREQ(text, lookupStatus(code).getText());
    }
    // Codes nobody registered keep the generic text.
    for (unsigned code : {0u, 209u, 299u, 418u, 509u, 4294967295u}) {
        // The number is kept as given even when the text is generic, which is why a 299 status
        // line can still show 299.
        EXPECT_EQ(code, lookupStatus(code).getCode());
        EXPECT_STREQ("Unknown status", lookupStatus(code).getText());
    }
    // Every constant agrees with the table.
    for (const HTTPStatus* s :
         {&HTTPStatus::OK, &HTTPStatus::NO_CONTENT, &HTTPStatus::PARTIAL_CONTENT,
          &HTTPStatus::MOVED_PERMANENTLY, &HTTPStatus::NOT_MODIFIED, &HTTPStatus::BAD_REQUEST,
          &HTTPStatus::NOT_FOUND, &HTTPStatus::REQUEST_TIMEOUT, &HTTPStatus::RANGE_NOT_SATISFIABLE,
          &HTTPStatus::INTERNAL_SERVER_ERROR, &HTTPStatus::NOT_IMPLEMENTED}) {
        // Comparing through the lookup makes any constant whose text differs from the table fail
        // here.
        EXPECT_STREQ(lookupStatus(s->getCode()).getText(), s->getText());
    }
}

TEST(HttpResponse, HeaderBlockOfA200WithBody) {
    Writer w;
    // Pairs from addHeader and raw lines from addHeaderLine go out in the order added, and the
    // writer then appends "Connection: close" itself.
    w.response.addHeader("Content-Type", "text/plain");
    w.response.addHeader("Content-Length", "2");
    w.response.addHeaderLine("X-Powered-By: test");
    // With this flag the first write sends the header block and the empty line ahead of its data.
    // The second write sends only its byte, so the body is "hi!" even though Content-Length says
    // 2.
    w.response.setHeaderOnFirstWrite(true);
    w.response.write("hi", 2);
    w.response.write("!", 1); // later writes are plain data
    EXPECT_TRUE(w.response.isHeaderSent());
    const std::string out = w.pair.receiveAll();
    const std::string head = statusAndServer("200 OK", out) +
                             "Content-Type: text/plain\r\nContent-Length: 2\r\n"
                             "X-Powered-By: test\r\nConnection: close\r\n";
    // The extra CRLF is the empty line that ends the header block.
    EXPECT_EQ(head + "\r\nhi!", out);
    // The log holds the block without its empty line, with plain line ends.
    EXPECT_EQ(std::vector<std::string>{withoutCR(head)}, w.control.textsAt(3));
}

TEST(HttpResponse, SendHeaderAndUnknownStatus) {
    Writer w;
    // 299 has no table entry, so the status line reads "299 Unknown status".
    w.response.setStatus(299);
    w.response.addHeader("A", "1");
    // clearHeaders drops "A", so only "B" reaches the wire.
    w.response.clearHeaders();
    w.response.addHeader("B", "2");
    // sendHeader ends the block with its empty line even though no body follows.
    w.response.sendHeader();
    const std::string out = w.pair.receiveAll();
    EXPECT_EQ(statusAndServer("299 Unknown status", out) + "B: 2\r\nConnection: close\r\n\r\n",
              out);
}

TEST(HttpResponse, WriteWithoutFlagsSendsOnlyData) {
    Writer w;
    // Without either header flag, write passes the bytes straight to the socket and leaves the
    // header unsent.
    w.response.write("raw", 3);
    EXPECT_FALSE(w.response.isHeaderSent());
    EXPECT_EQ("raw", w.pair.receiveAll());
}

TEST(HttpResponse, BodyCarriesHeaderEnd) {
    Writer w;
    // In this mode the first write sends the status, Server, Date and Connection lines but no
    // empty line. The body's own text supplies further header lines and the blank line that ends
    // them.
    w.response.setBodyCarriesHeaderEnd(true);
    const char body[] = "Content-Type: text/plain\n\nhi";
    w.response.write(body, sizeof(body) - 1);
    // Once the flag is off again, later writes are plain data.
    w.response.setBodyCarriesHeaderEnd(false);
    w.response.write(" more", 5);
    const std::string out = w.pair.receiveAll();
    // The body's LF-only lines follow directly after "Connection: close\r\n", unchanged.
    EXPECT_EQ(statusAndServer("200 OK", out) + "Connection: close\r\n" + body + " more", out);
}

TEST(HttpResponse, ErrorPageEscapesTheMessage) {
    Writer w;
    // sendError builds its own header block, so this header never appears on the wire.
    w.response.addHeader("X-Dropped", "1");
    // Each of & < > " and ' in the message becomes an entity in the page. The status text fills
    // the title, and the reason phrase alone fills the heading.
    w.response.sendError(HTTPStatus::NOT_FOUND, "/a<b>&\"c'.html", false);
    EXPECT_TRUE(w.response.isHeaderSent());
    const std::string out = w.pair.receiveAll();
    EXPECT_EQ(statusAndServer("404 Not Found", out) +
                  "Content-Type: text/html\r\nConnection: close\r\n\r\n"
                  "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n"
                  "<title>404 Not Found</title>\n</head><body>\n<h1>Not Found</h1>\n"
                  "<p>/a&lt;b&gt;&amp;&quot;c&#39;.html</p>\n</body></html>\n",
              out);
}

TEST(HttpResponse, LongErrorMessageIsNotCut) {
    Writer w;
    // A 9000-character path ending in '<' checks that escaping reaches the last character of a
    // long message.
    const std::string path = "/" + std::string(9000, 'p') + "<";
    w.response.sendError(HTTPStatus::NOT_FOUND, path.c_str(), false);
    const std::string out = w.pair.receiveAll();
    EXPECT_NE(std::string::npos, out.find("<p>/" + std::string(9000, 'p') + "&lt;</p>\n"));
    // "</body></html>\n" is 15 characters, so finding it at size - 15 shows the page ends with it.
    EXPECT_EQ(out.size() - 15, out.rfind("</body></html>\n"));
}

TEST(HttpResponse, ErrorAfterTheResponseBegan) {
    Writer w;
    w.response.setHeaderOnFirstWrite(true);
    w.response.write("partial", 7);
    // Data already went out under a 200 header, so neither the error nor the redirect changes the
    // wire. Each is recorded as a log text at -1 instead, and the first one names the 500 status
    // and the message.
    w.response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "late", false);
    w.response.sendRedirect("/elsewhere");
    const std::string out = w.pair.receiveAll();
    EXPECT_EQ(statusAndServer("200 OK", out) + "Connection: close\r\n\r\npartial", out);
    const auto errors = w.control.textsAt(-1);
    ASSERT_EQ(2u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("500 Internal Server Error"));
    EXPECT_NE(std::string::npos, errors[0].find("late"));
}

TEST(HttpResponse, ErrorWhileCgiHeaderPendingStillEndsTheBlock) {
    Writer w;
    // Even while the body is expected to end the header block, an error page must write the empty
    // line itself. find returning 0 means the answer starts with this text.
    w.response.setBodyCarriesHeaderEnd(true);
    w.response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, "x", true);
    const std::string out = w.pair.receiveAll();
    EXPECT_EQ(0u, out.find(statusAndServer("500 Internal Server Error", out) +
                           "Content-Type: text/html\r\nConnection: close\r\n\r\n<!DOCTYPE"));
}

TEST(HttpResponse, Redirect) {
    Writer w;
    w.response.addHeader("Content-Type", "text/plain");
    // The redirect answers 301 with a Location line, and the Content-Type added earlier is
    // dropped.
    w.response.sendRedirect("/docs/");
    const std::string out = w.pair.receiveAll();
    EXPECT_EQ(statusAndServer("301 Moved Permanently", out) +
                  "Location: /docs/\r\nConnection: close\r\n\r\n",
              out);
}

TEST(HttpResponse, SocketFailures) {
    Writer w;
    // Our own sending side shut: every write fails at once.
    ASSERT_EQ(0, ::shutdown(w.pair.server.getHandle(), SHUT_WR));
    // With true as the last argument the send failure is swallowed. In every case below the header
    // is still not marked as sent, because nothing went out.
    EXPECT_NO_THROW(w.response.sendError(HTTPStatus::BAD_REQUEST, "x", true));
    EXPECT_FALSE(w.response.isHeaderSent());
    try {
        w.response.sendError(HTTPStatus::BAD_REQUEST, "x", false);
        FAIL() << "no exception";
    } catch (const KvSocketException& e) {
        // With false, the failure surfaces as a KvSocketException carrying id -3.
        EXPECT_EQ(-3, e.getId());
    }
    EXPECT_THROW(w.response.sendHeader(), KvSocketException);
    EXPECT_FALSE(w.response.isHeaderSent());
    w.response.setHeaderOnFirstWrite(true);
    // The header fails to go out on the first write, so write throws as well.
    EXPECT_THROW(w.response.write("a", 1), KvSocketException);
    EXPECT_FALSE(w.response.isHeaderSent());
}

// The weak column lets a W/ prefix match; the strong column rejects it. The cases show the parsing
// rules: "*" matches both ways, spaces and empty entries between commas are skipped, and lowercase
// "w/" is not a weak prefix. A tag must match as a whole, so "1-2-3-40" fails.
TEST(HttpResponse, EntityTagLists) {
    const KvString tag("\"1-2-3-4\"");
    struct Case {
        const char* list;
        bool weak;   // weak comparison
        bool strong; // strong comparison
    };
    const Case cases[] = {
        {"\"1-2-3-4\"", true, true},
        {"W/\"1-2-3-4\"", true, false},
        {"*", true, true},
        {"  \"a\" ,, W/\"b\",\"1-2-3-4\"", true, true},
        {"\"a\", W/\"1-2-3-4\"", true, false},
        {"\"1-2-3-4", false, false},      // unterminated
        {"1-2-3-4", false, false},        // unquoted
        {"x, \"1-2-3-4\"", false, false}, // an unreadable entry ends the list
        {"\"1-2-3-40\"", false, false},
        {"w/\"1-2-3-4\"", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(c.weak, HTTPResponse::namesEntityTag(c.list, tag, true));
        EXPECT_EQ(c.strong, HTTPResponse::namesEntityTag(c.list, tag, false));
    }
    // Without a tag of its own a file matches only "*".
    EXPECT_TRUE(HTTPResponse::namesEntityTag("*", KvString(), false));
    // An empty tag is not matched by an empty quoted tag, even weakly.
    EXPECT_FALSE(HTTPResponse::namesEntityTag("\"\"", KvString(), true));
}

TEST(HttpResponse, HtmlEscaping) {
    // appendHtmlEscaped appends to what out already holds, and an empty input adds nothing.
    KvString out("x");
    HTTPResponse::appendHtmlEscaped(out, "");
    HTTPResponse::appendHtmlEscaped(out, "a&&b<>\"'z");
    EXPECT_STREQ("xa&amp;&amp;b&lt;&gt;&quot;&#39;z", out);
}

// Static delivery.

namespace {

struct Answer {
    std::string status;               // status line
    std::vector<std::string> headers; // lines between the Server line and "Connection: close"
    std::string body;
};

Answer parseAnswer(const std::string& raw) {
    const HttpReply reply(raw);
    EXPECT_TRUE(reply.complete) << raw;
    EXPECT_EQ(0, reply.bareLineFeeds) << raw;
    Answer a{reply.statusLine, reply.lines, reply.body};
    // At least Server, Date and Connection: close must be present. The guard keeps the indexing
    // below in range when fewer lines came.
    EXPECT_GE(a.headers.size(), 3u);
    if (a.headers.size() >= 3) {
        EXPECT_EQ("Server: Ostrel with PHP 5.4.3 V1.1", a.headers.front());
        EXPECT_EQ("Date", reply.headerNames[1]);
        EXPECT_EQ("Connection: close", a.headers.back());
        // Date included: every static answer carries it right after Server.
        a.headers.assign(reply.lines.begin() + 1, reply.lines.end() - 1);
    }
    return a;
}

std::vector<std::string> names(const Answer& a) {
    std::vector<std::string> out;
    for (const std::string& h : a.headers) {
        // A line without a colon is kept whole, since find returns npos and substr then takes
        // everything.
        out.push_back(h.substr(0, h.find(':')));
    }
    return out;
}

std::string header(const Answer& a, const std::string& name) {
    for (const std::string& h : a.headers) {
        if (h.compare(0, name.size() + 2, name + ": ") == 0) {
            return h.substr(name.size() + 2);
        }
    }
    return "<none>";
}

class SendFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 100; i++) {
            // Byte i is 'A' + i % 26. For example, bytes 0-1 are "AB", 3-4 are "DE", and 98-99 are
            // "UV" (98 % 26 = 20).
            content += static_cast<char>('A' + i % 26);
        }
        file = makeFile("f.txt", content);
    }

    std::string makeFile(const char* name, const std::string& data) {
        std::string path = folder.file(name, data).string();
        // Sun, 06 Nov 1994 08:49:37 GMT
        timespec times[2] = {{784111777, 0}, {784111777, 0}};
        // Access and modification times are both set, so Last-Modified and the If-Modified-Since
        // results are the same on every run.
        EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
        return path;
    }

    Answer send(const std::string& path, bool head, const char* ifModifiedSince,
                std::vector<HTTPResponse::ByteRange> ranges, bool hasRange,
                const char* ifRange = "") {
        // Each call uses a fresh Writer. The log entries are copied out before it is destroyed at
        // the end of the call.
        Writer w;
        HTTPResponse::FileRequest request;
        request.head = head;
        request.ifModifiedSince = ifModifiedSince;
        request.ifRange = ifRange;
        request.hasRange = hasRange;
        request.ranges = std::move(ranges);
        w.response.sendFile(path.c_str(), "text/plain", request);
        logs = w.control.logs;
        return parseAnswer(w.pair.receiveAll());
    }

    static constexpr const char* lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    TempFolder folder{"ostrel-file"};
    const std::string dir = folder.path.string();
    std::string content;
    std::string file;
    std::vector<std::pair<std::string, int>> logs;
};

} // namespace

TEST_F(SendFileTest, WholeFile) {
    Answer a = send(file, false, "", {}, false);
    EXPECT_EQ("HTTP/1.1 200 OK", a.status);
    // A full answer lists exactly these headers in this order; Accept-Ranges appears only here.
    EXPECT_EQ((std::vector<std::string>{"Date", "Content-Type", "Last-Modified", "ETag",
                                        "Content-Length", "Accept-Ranges"}),
              names(a));
    EXPECT_EQ("text/plain", header(a, "Content-Type"));
    EXPECT_EQ(lastModified, header(a, "Last-Modified"));
    EXPECT_EQ("100", header(a, "Content-Length"));
    EXPECT_EQ("bytes", header(a, "Accept-Ranges"));
    // An RFC 1123 date is always 29 characters, and its last four, from position 25, are " GMT".
    EXPECT_EQ(29u, header(a, "Date").size());
    EXPECT_EQ(" GMT", header(a, "Date").substr(25));
    EXPECT_EQ(content, a.body);
    // The first log entry, at 2, names the path, size and MIME type.
    EXPECT_EQ(std::make_pair("Send file: " + file + ", Size=100, MimeType=text/plain", 2),
              logs.front());
}

TEST_F(SendFileTest, Ranges) {
    struct Case {
        std::vector<HTTPResponse::ByteRange> ranges;
        const char* status;
        const char* contentRange;
        size_t from, count;
    };
    const Case cases[] = {
        {{{10, 19}}, "206 Partial Content", "bytes 10-19/100", 10, 10},
        {{{0, 0}}, "206 Partial Content", "bytes 0-0/100", 0, 1},
        {{{99, 99}}, "206 Partial Content", "bytes 99-99/100", 99, 1},
        {{{0, 99}}, "206 Partial Content", "bytes 0-99/100", 0, 100},
        // Read against a size the file no longer has.
        {{{90, 500}}, "206 Partial Content", "bytes 90-99/100", 90, 10},
        {{{100, 120}}, "416 Requested Range Not Satisfiable", "bytes */100", 0, 0},
        {{}, "416 Requested Range Not Satisfiable", "bytes */100", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentRange);
        Answer a = send(file, false, "", c.ranges, true);
        EXPECT_EQ(std::string("HTTP/1.1 ") + c.status, a.status);
        EXPECT_EQ(c.contentRange, header(a, "Content-Range"));
        // Single-range answers carry Content-Range but no Content-Length.
        EXPECT_EQ("<none>", header(a, "Content-Length"));
        EXPECT_EQ(content.substr(c.from, c.count), a.body);
    }
}

TEST_F(SendFileTest, SeveralRangesAreMultipart) {
    for (bool head : {false, true}) {
        SCOPED_TRACE(head ? "HEAD" : "GET");
        // Three ranges give a multipart body, and 98-200 is cut to 98-99.
        Answer a = send(file, head, "", {{0, 1}, {3, 4}, {98, 200}}, true);
        EXPECT_EQ("HTTP/1.1 206 Partial Content", a.status);
        EXPECT_EQ((std::vector<std::string>{"Date", "Content-Type", "Last-Modified", "ETag",
                                            "Content-Length"}),
                  names(a));
        const std::string type = header(a, "Content-Type");
        const std::string prefix = "multipart/byteranges; boundary=";
        ASSERT_EQ(prefix, type.substr(0, prefix.size()));
        const std::string boundary = type.substr(prefix.size());
        EXPECT_EQ(16u, boundary.size());
        const std::string part = "\r\nContent-Type: text/plain\r\nContent-Range: bytes ";
        // Each part starts with "--" and the 16-character boundary and has its own Content-Type
        // and Content-Range lines. The body closes with "--", the boundary and "--".
        const std::string body = "--" + boundary + part + "0-1/100\r\n\r\nAB" + "\r\n--" +
                                 boundary + part + "3-4/100\r\n\r\nDE" + "\r\n--" + boundary +
                                 part + "98-99/100\r\n\r\nUV" + "\r\n--" + boundary + "--\r\n";
        // Content-Length counts the whole multipart body even for HEAD, where the body itself is
        // left out.
        EXPECT_EQ(std::to_string(body.size()), header(a, "Content-Length"));
        EXPECT_EQ(head ? "" : body, a.body);
    }
}

TEST_F(SendFileTest, Conditions) {
    // If-Modified-Since compares instants, in any of the three date forms.
    struct Case {
        const char* since;
        const char* status;
    };
    const Case cases[] = {
        {lastModified, "HTTP/1.1 304 Not Modified"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "HTTP/1.1 304 Not Modified"},
        {"Sun Nov  6 08:49:37 1994", "HTTP/1.1 304 Not Modified"},
        {"Mon, 07 Nov 1994 00:00:00 GMT", "HTTP/1.1 304 Not Modified"}, // later
        {"Sun, 06 Nov 1994 08:49:36 GMT", "HTTP/1.1 200 OK"},           // a second earlier
        {"yesterday", "HTTP/1.1 200 OK"},                               // ignored
        {"Sun, 06 Nov 1994 08:49:37 CET", "HTTP/1.1 200 OK"},
        {"Sun, 32 Nov 1994 08:49:37 GMT", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        Answer a = send(file, false, c.since, {}, false);
        EXPECT_EQ(c.status, a.status);
        if (a.status == "HTTP/1.1 304 Not Modified") {
            // A 304 answer carries only Date and ETag, and no body.
            EXPECT_EQ((std::vector<std::string>{"Date", "ETag"}), names(a));
            EXPECT_EQ("", a.body);
        } else {
            EXPECT_EQ(content, a.body);
        }
    }

    // A range applies while If-Range names the file's version, by its exact text.
    Answer rangeStillValid = send(file, false, "", {{10, 19}}, true, lastModified);
    EXPECT_EQ("HTTP/1.1 206 Partial Content", rangeStillValid.status);
    EXPECT_EQ(content.substr(10, 10), rangeStillValid.body);

    // Any other If-Range text makes the range ignored, so the whole file comes back with 200,
    // Content-Length and no Content-Range.
    Answer rangeOutdated = send(file, false, "", {{10, 19}}, true, "Mon, 07 Nov 1994 08:49:37 GMT");
    EXPECT_EQ("HTTP/1.1 200 OK", rangeOutdated.status);
    EXPECT_EQ("100", header(rangeOutdated, "Content-Length"));
    EXPECT_EQ("<none>", header(rangeOutdated, "Content-Range"));
    EXPECT_EQ(content, rangeOutdated.body);
}

TEST_F(SendFileTest, HeadAndEmptyFiles) {
    Answer head = send(file, true, "", {}, false);
    EXPECT_EQ("HTTP/1.1 200 OK", head.status);
    EXPECT_EQ("100", header(head, "Content-Length"));
    EXPECT_EQ("", head.body);

    // HEAD with a range still answers 206, without a body.
    Answer headRange = send(file, true, "", {{10, 19}}, true);
    EXPECT_EQ("HTTP/1.1 206 Partial Content", headRange.status);
    EXPECT_EQ("", headRange.body);

    std::string empty = makeFile("empty.bin", "");
    Answer a = send(empty, false, "", {}, false);
    EXPECT_EQ("HTTP/1.1 200 OK", a.status);
    EXPECT_EQ("0", header(a, "Content-Length"));
    EXPECT_EQ("", a.body);
    // An empty file has no byte 0, so even the range 0-0 gives 416.
    EXPECT_EQ("HTTP/1.1 416 Requested Range Not Satisfiable",
              send(empty, false, "", {{0, 0}}, true).status);
}

TEST_F(SendFileTest, LargeFileInChunks) {
    std::string big;
    for (int i = 0; i < 300000; i++) {
        // The byte pattern varies from byte to byte, so data sent out of order or twice is likely
        // to change the body.
        big += static_cast<char>(i * 7 % 251);
    }
    std::string path = makeFile("big.bin", big);
    Answer a = send(path, false, "", {}, false);
    EXPECT_EQ("300000", header(a, "Content-Length"));
    // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing 300000 bytes.
    EXPECT_TRUE(a.body == big);
    // The range 70000-299999 covers 230000 bytes, up to the last byte of the file.
    Answer tail = send(path, false, "", {{70000, 299999}}, true);
    EXPECT_EQ("bytes 70000-299999/300000", header(tail, "Content-Range"));
    EXPECT_TRUE(tail.body == big.substr(70000));
}

TEST_F(SendFileTest, MissingFileGives500) {
    const std::string missing = dir + "/none.html";
    // A missing file gives a 500 page naming the path. The first log entry, at -1, names the path
    // and the exception type.
    Answer a = send(missing, false, "", {}, false);
    EXPECT_EQ("HTTP/1.1 500 Internal Server Error", a.status);
    EXPECT_NE(std::string::npos, a.body.find("<p>File not found: " + missing + "</p>"));
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(-1, logs.front().second);
    EXPECT_EQ(0u, logs.front().first.find("Cannot send file: " + missing +
                                          ", KvFileNotFoundException: File not found: "));
}

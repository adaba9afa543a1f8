// What unmodified clients and applications need of the engine: exact wire format on every kind
// of answer, paths decoded and mapped segment by segment, bodies of unknown length, and any
// method for scripts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/LoopbackClient.h"
#include "testing/PhpEnvironment.h"

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

// Echoes what a script saw: method, path variables, then the body it read.
constexpr const char* CGI_ECHO = R"(binmode STDIN; binmode STDOUT;
my $body = '';
read(STDIN, $body, $ENV{CONTENT_LENGTH} || 0);
print "Content-Type: text/plain\n";
print "Connection: keep-alive\n";
print "\n";
print "METHOD=$ENV{REQUEST_METHOD}\nSCRIPT_NAME=$ENV{SCRIPT_NAME}\nPATH_INFO=$ENV{PATH_INFO}\n";
print "REQUEST_URI=$ENV{REQUEST_URI}\nQUERY_STRING=$ENV{QUERY_STRING}\n";
print "LENGTH=" . length($body) . "\n$body";
)";
constexpr const char* PHP_ECHO = R"(<?php
$body = file_get_contents('php://input');
echo "METHOD=", $_SERVER['REQUEST_METHOD'], "\nPATH_INFO=", $_SERVER['PATH_INFO'] ?? '', "\n";
echo "LENGTH=", strlen($body), "\n", $body;
)";

std::string chunked(const std::string& body, size_t piece) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", part.size());
        out += std::string(size) + (at == 0 ? ";ext=1" : "") + "\r\n" + part + "\r\n";
    }
    return out + "0\r\nX-Trailer: t\r\n\r\n";
}

std::string someBody(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    }
    return s;
}

class EngineHttp : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file("echo.pl", CGI_ECHO);
        s.file("echo.php", PHP_ECHO);
        s.file("a b.txt", "space");
        s.file("caf\xc3\xa9.txt", "utf-8 name");
        s.file("page.html", "<p>page</p>");
        s.file("repo.php/readme.txt", "a folder named like a script");
        s.file("tools/run.pl", CGI_ECHO);
    }
    void adjustConfig(OstrelConfig& config) override { config.maxRequestBody = 100000; }
};

TEST_F(EngineHttp, EveryAnswerHasCrLfOneDateAndOneConnection) {
    const std::vector<std::string> requests = {
        "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",      // static
        "GET /missing.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",   // error page
        "GET /echo.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",        // CGI, own Connection line
        "GET /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",       // PHP
        "GET /repo.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",       // redirect
        "GET /page.html?a=%G HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", // 400
        "BREW /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",     // 501
    };
    for (const std::string& text : requests) {
        SCOPED_TRACE(text);
        const HttpReply r = request(text);
        ASSERT_TRUE(r.complete) << r.raw;
        EXPECT_EQ(0, r.bareLineFeeds) << r.head;
        EXPECT_EQ("Date", r.headerNames.at(1));
        EXPECT_EQ(1, r.countLines("Date:"));
        EXPECT_EQ(1, r.countLines("Connection:"));
        EXPECT_EQ("close", r.header("Connection"));
    }
}

TEST_F(EngineHttp, HeadNeverCarriesABody) {
    struct Case {
        const char* target;
        int status;
    };
    for (const Case c : {Case{"/page.html", 200}, Case{"/missing.html", 404}, Case{"/echo.pl", 200},
                         Case{"/echo.php", 200}}) {
        SCOPED_TRACE(c.target);
        const HttpReply r =
            request(std::string("HEAD ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ("", r.body);
        EXPECT_TRUE(r.has("Content-Type") || r.has("Content-type")) << r.head; // PHP's spelling
    }
    // The scripts ran for HEAD: their headers are the answer.
    EXPECT_EQ(2, control.getScriptsDone());
}

TEST_F(EngineHttp, PathsAreDecodedAndTheFirstScriptSegmentRuns) {
    struct Case {
        const char* target;
        int status;
        const char* bodyPart;
    };
    const Case cases[] = {
        {"/a%20b.txt", 200, "space"},
        {"/caf%C3%A9.txt", 200, "utf-8 name"},
        {"/caf%c3%a9.txt", 200, "utf-8 name"},
        // The first segment that is a script file decides; what follows is PATH_INFO, decoded.
        {"/tools/run.pl/repo/tree/src/tool.py", 200, "PATH_INFO=/repo/tree/src/tool.py\n"},
        {"/tools/run.pl/x.php/y.pl", 200, "SCRIPT_NAME=/tools/run.pl\nPATH_INFO=/x.php/y.pl\n"},
        {"/tools/run.pl/a%20b?q=%c3%a9", 200,
         "PATH_INFO=/a b\nREQUEST_URI=/tools/run.pl/a%20b?q=%c3%a9\nQUERY_STRING=q=%c3%a9\n"},
        // A folder named like a script is a folder.
        {"/repo.php/readme.txt", 200, "a folder named like a script"},
        {"/missing.php/x", 404, nullptr},
        {"/missing.php", 404, nullptr},
        // Escaped ways out of the root, and bytes that would cut a name short.
        {"/%2e%2e/etc/passwd", 400, nullptr},
        {"/tools%2frun.pl", 400, nullptr},
        {"/tools%5Crun.pl", 400, nullptr},
        {"/page.html%00.txt", 400, nullptr},
        {"/%c0%ae%c0%ae/page.html", 404, nullptr}, // overlong forms are plain bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply r = get(c.target);
        EXPECT_EQ(c.status, r.status) << r.body;
        if (c.bodyPart != nullptr) {
            EXPECT_NE(std::string::npos, r.body.find(c.bodyPart)) << r.body;
        }
    }
}

TEST_F(EngineHttp, AbsoluteFormIsServedLikeItsPath) {
    const HttpReply r =
        request("GET http://127.0.0.1:" + std::to_string(port) + "/page.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("<p>page</p>", r.body);
}

TEST_F(EngineHttp, AnyMethodReachesScripts) {
    for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS", "PROPFIND"}) {
        SCOPED_TRACE(method);
        const HttpReply php =
            request(std::string(method) +
                    " /echo.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc");
        EXPECT_EQ(200, php.status);
        EXPECT_EQ(std::string("METHOD=") + method + "\nPATH_INFO=\nLENGTH=3\nabc", php.body);
        const HttpReply cgi =
            request(std::string(method) + " /echo.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_NE(std::string::npos, cgi.body.find(std::string("METHOD=") + method)) << cgi.body;
        // Files answer GET, HEAD and POST only.
        EXPECT_EQ(501,
                  request(std::string(method) + " /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                      .status);
    }
}

// Chunked uploads (git pushes, many libraries) reach scripts whole, with their length known; an
// Expect: 100-continue is answered before the body is read.
TEST_F(EngineHttp, ChunkedBodiesWithContinueReachScriptsWhole) {
    const std::string body = someBody(70000);
    for (const char* script : {"/echo.pl", "/echo.php"}) {
        SCOPED_TRACE(script);
        LoopbackClient client(port);
        ASSERT_TRUE(client.connected);
        client.send(std::string("POST ") + script +
                    " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                    "Expect: 100-continue\r\n\r\n");
        // The client waits for the interim answer before it sends the body.
        ASSERT_TRUE(client.readable(5000));
        char interim[25];
        ASSERT_EQ(25, ::recv(client.fd, interim, sizeof interim, 0));
        EXPECT_EQ("HTTP/1.1 100 Continue\r\n\r\n", std::string(interim, 25));
        client.send(chunked(body, 8000));
        const HttpReply r(client.readAll());
        EXPECT_EQ(200, r.status) << r.describe();
        const std::string expect = "LENGTH=70000\n" + body;
        ASSERT_GE(r.body.size(), expect.size());
        EXPECT_TRUE(r.body.compare(r.body.size() - expect.size(), expect.size(), expect) == 0);
    }
}

// HTTP/1.1 names its host; HTTP/1.0 and an absolute target need no Host line. A refused request
// is the client's fault: one notice at level 2 with its line as received, nothing for error.log.
TEST_F(EngineHttp, ClientErrorsAreNoticesWithTheRequestLine) {
    struct Case {
        std::string bytes;
        int status;
        std::string notice; // after "Client error <status> from 127.0.0.1: "
    };
    const std::string longTarget = "/" + std::string(9000, 'a');
    const Case cases[] = {
        {"GET /page.html HTTP/1.1\r\n\r\n", 400,
         "\"GET /page.html HTTP/1.1\" (Bad HTTP request. No Host header.)"},
        {"POST /echo.pl HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400,
         "\"POST /echo.pl HTTP/1.1\" (Bad HTTP request. No Host header.)"},
        {"GET /page.html HTTP/1.0\r\n\r\n", 200, ""},
        {"GET http://127.0.0.1/page.html HTTP/1.1\r\n\r\n", 200, ""},
        {"GET /page.html HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
         "\"GET /page.html HTTP/1.1\" (Bad HTTP request. More than one Host header.)"},
        {"GET /a\x01\xff\\b HTTP/1.1\r\nHost: h\r\n\r\n", 400,
         "\"GET /a\\x01\\xFF\\x5Cb HTTP/1.1\" (Bad HTTP request. Control character in request "
         "target.)"},
        {"GET /page.html HTTP/2.0\r\nHost: h\r\n\r\n", 505,
         "\"GET /page.html HTTP/2.0\" (HTTP version not supported: HTTP/2.0)"},
        {"GET " + longTarget + " HTTP/1.1\r\nHost: h\r\n\r\n", 414,
         "\"GET " + longTarget.substr(0, 196) + "...\" (Bad HTTP request. Request line too long.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        const HttpReply r = request(c.bytes);
        EXPECT_EQ(c.status, r.status) << r.describe();
        const std::string notice =
            "Client error " + std::to_string(c.status) + " from 127.0.0.1: " + c.notice;
        EXPECT_EQ(c.notice.empty() ? 0 : 1, control.hasLog(notice, OstrelControl::LOG_REQUEST))
            << control.dump();
    }
    EXPECT_EQ(0u, control.exceptionCount()) << control.dump();
    std::lock_guard<std::mutex> g(control.lock);
    for (const auto& [text, level] : control.logs) {
        EXPECT_NE(OstrelControl::LOG_ERROR, level) << text;
    }
}

TEST_F(EngineHttp, BadChunkedBodiesAreRefused) {
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"size out of range", "ffffffffffffffffff\r\nx\r\n0\r\n\r\n", 400},
        {"not hex", "zz\r\nx\r\n0\r\n\r\n", 400},
        {"data longer than its size", "1\r\nxy\r\n0\r\n\r\n", 400},
        {"no last chunk", "1\r\nx\r\n", 400},
        {"beyond the limit", chunked(std::string(100001, 'a'), 50000), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(port);
        client.send(
            "POST /echo.pl HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
            c.body);
        ::shutdown(client.fd, SHUT_WR);
        const HttpReply r(client.readAll());
        EXPECT_EQ(c.status, r.status) << r.describe();
    }
    // A length beyond the limit (here a 10 GB one) is refused before anything is read.
    const HttpReply huge = request(
        "POST /echo.pl HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000000000\r\n\r\nab");
    EXPECT_EQ(413, huge.status) << huge.describe();
    // A static target never reads a body, nor says "100 Continue" for one.
    const HttpReply file =
        request("POST /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                "Expect: 100-continue\r\n\r\n");
    EXPECT_EQ(200, file.status);
    EXPECT_EQ("<p>page</p>", file.body);
    // The workers are free after all of it.
    EXPECT_EQ("<p>page</p>", get("/page.html").body);
}

} // namespace

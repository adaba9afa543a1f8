// Real PHP scripts through real sockets: a small accept loop on 127.0.0.1 reads each request with
// readRequest and hands .php paths to executePhpScript.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gateways/PhpBridge.h"
#include "gateways/PhpWatchdog.h"
#include "kvbase/core/KvException.h"
#include "kvbase/net/KvSocket.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPStatus.h"
#include "http/RequestTarget.h"
#include "testing/HttpReply.h"
#include "testing/LoopbackClient.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingLog.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace {

const std::string kScripts = OSTREL_SOURCE_DIR "/gateways/tests/php";

const auto kSilence = std::chrono::seconds(60);

// Serves on `workers` threads, one request per connection: .php paths through the bridge,
// other files as they are.
class TestServer {
public:
    // recvTimeoutMs is applied to every accepted connection, and documentRoot defaults to the test
    // scripts' folder. The loop is initialised last, which matches the member order below, so a
    // worker can only call serve once log, mutex and the counter exist.
    explicit TestServer(int workers, KvULong recvTimeoutMs = 10000,
                        const std::string& documentRoot = kScripts)
        : recvTimeoutMs(recvTimeoutMs), documentRoot(documentRoot),
          loop(workers, [this](KvSocket& c) { serve(c); }) {}
    // The loopback server picks the port, and each request helper below connects to it.
    unsigned port() const { return loop.port(); }
    // The errors the bridge logged since the last call.
    std::vector<std::string> takeErrors() { return log.takeTextsAt(HTTPLog::LOG_ERROR); }

    // Waits until `count` PHP requests have started.
    void waitForScripts(int count) {
        // Waits on the same mutex that serve takes when it counts a script, so a count made just
        // before the wait cannot be missed.
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate guards against spurious wake-ups, and the wait is limited to 30 s.
        // ASSERT_TRUE in a void helper only returns from this helper, but the test is still marked
        // failed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return scriptsStarted >= count; }));
    }

private:
    // Handles one connection: it reads the request, splits the target the way dispatch would, then
    // either runs PHP or copies the file. A KvException thrown anywhere in that path is answered
    // with a 500 that carries its message.
    void serve(KvSocket& connection) {
        // Set before readRequest, so a client that stalls in the middle of its body ends the read
        // within recvTimeoutMs. BodyIsReadUpToContentLengthOnly relies on this with 1000 ms.
        connection.setRecvTimeout(recvTimeoutMs);
        // The response writes straight to the connection and reports to the shared recording log,
        // which is where takeErrors looks.
        HTTPResponse response(&log, &connection);
        HTTPRequest request;
        RequestTarget target;
        try {
            readRequest(connection, request, &log);
            // The part of dispatch these tests need: script name, PATH_INFO, file name.
            target.documentRoot = documentRoot.c_str();
            target.scriptName = request.scriptName;
            // Only the first ".php" counts, and everything after it becomes PATH_INFO. For
            // "/server.php/extra/path" indexOf gives 7, so the script is characters 0..10
            // ("/server.php") and PATH_INFO is "/extra/path".
            int php = target.scriptName.indexOf(".php");
            if (php >= 0) {
                KvString script;
                // The script part goes into a separate string first, because both substrings are
                // cut from scriptName before it is overwritten at 76.
                target.scriptName.substring(0, php + 4, script);
                target.scriptName.substring(php + 4, target.pathInfo);
                target.scriptName = script;
            }
            // Plain concatenation works because the script name from the request starts with '/'.
            target.scriptFilename = target.documentRoot + target.scriptName;
            if (php >= 0) {
                {
                    // The counter is raised under the lock and the waiters are notified after it
                    // is released. This happens before the bridge runs, so waitForScripts also
                    // sees scripts that then block inside PHP.
                    std::lock_guard<std::mutex> lock(mutex);
                    scriptsStarted++;
                }
                changed.notify_all();
                // The bridge writes the whole answer, headers included, so nothing else is sent on
                // this path.
                executePhpScript(request, target, response);
                return;
            }
            // Any path without ".php" is read whole into memory and sent as text/plain.
            std::ifstream file(target.scriptFilename.c_str(), std::ios::binary);
            std::stringstream content;
            content << file.rdbuf();
            response.addHeader("Content-Type", "text/plain");
            response.setHeaderOnFirstWrite(true);
            std::string body = content.str();
            response.write(body.data(), static_cast<KvULong>(body.size()));
        } catch (const KvException& e) {
            // Exceptions from readRequest as well as from the bridge end up here.
            response.sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), true);
        }
    }

    // Shared by every worker; the bridge's log output lands here for takeErrors.
    RecordingLog log;
    KvULong recvTimeoutMs;
    std::string documentRoot;
    std::mutex mutex;
    std::condition_variable changed;
    // Counts PHP requests since the server was built, not those still running. Guarded by mutex.
    int scriptsStarted = 0;
    // Members are destroyed in reverse order, so the loop goes before the state its workers use.
    LoopbackServer loop; // last: its workers use everything above
};

// Sends `request` as it is and reads the answer up to the end of the connection.
HttpReply roundTrip(unsigned port, const std::string& request) {
    // The text is sent exactly as given, so a test controls every header and byte of the body.
    return LoopbackClient::request(static_cast<int>(port), request, kSilence);
}

// extra holds raw header lines, and each one must end in "\r\n".
HttpReply get(unsigned port, const std::string& target, const std::string& extra = "") {
    return LoopbackClient::get(static_cast<int>(port), target, extra, kSilence);
}

HttpReply post(unsigned port, const std::string& target, const std::string& type,
               const std::string& body, const std::string& extra = "") {
    // Content-Length is taken from body.size(), and extra goes in before the blank line. For the
    // body "a=1" this gives "Content-Length: 3".
    return roundTrip(port, "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: " +
                               type + "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n" + extra + "\r\n" + body);
}

class PhpBridgeTest : public ::testing::Test {
protected:
    // One PHP start for the whole suite and one shut-down after its last test. The two other
    // suites at the end start and stop PHP themselves with the cfg folder.
    static void SetUpTestSuite() { startupPhp(kScripts.c_str()); }
    static void TearDownTestSuite() { shutdownPhp(); }

    // Files the scripts leave for the test to read.
    std::string tempPath(const std::string& name) const { return (scratch.path / name).string(); }

    // Healthy after whatever the test did: the same single worker answers the next script.
    void expectHealthy(TestServer& server) {
        // Uses a fresh connection, so this checks the worker and PHP, not the old socket.
        HttpReply reply = get(server.port(), "/hello.php?n=again");
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(reply.body, "hello again");
    }

    // A new scratch folder for each test, for the mark and log files that scripts write.
    TempFolder scratch{"ostrel-php"};
};

TEST_F(PhpBridgeTest, ServerArrayHoldsTheVariablesInOrder) {
    TestServer server(1);
    // Sends a PATH_INFO, a query with an escaped slash, and one of each header that has its own
    // fixed variable.
    HttpReply reply = get(server.port(), "/server.php/extra/path?x=1&y=%2F",
                          "User-Agent: probe/1.0\r\nAccept: text/html\r\nAccept-Encoding: gzip\r\n"
                          "Accept-Language: de\r\nAccept-Charset: utf-8\r\nKeep-Alive: 300\r\n"
                          "Connection: keep-alive\r\nReferer: http://localhost/from\r\n"
                          "Range: bytes=1-2\r\n");
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    std::string port = std::to_string(server.port());
    // The first five lines are fixed, and they are compared as a prefix of the body.
    std::string expected = "PHP_SELF=/server.php/extra/path\n"
                           "SCRIPT_NAME=/server.php\n"
                           "SCRIPT_FILENAME=" +
                           kScripts +
                           "/server.php\n"
                           "SERVER_ADDR=127.0.0.1\n"
                           "SERVER_PORT=" +
                           port + "\n";
    EXPECT_EQ(reply.body.substr(0, expected.size()), expected);
    std::istringstream lines(reply.body);
    std::vector<std::string> names;
    std::string line;
    // Every line is collected, including the last one, which getline yields even without a
    // trailing newline.
    while (std::getline(lines, line)) {
        names.push_back(line);
    }
    // The fixed ones the request has (no body: no CONTENT_LENGTH), then the other header fields,
    // then PHP's own (times, argc).
    ASSERT_EQ(names.size(), 29u) << reply.body;
    // Only the name is checked, because the value depends on the host.
    EXPECT_EQ(names[5].rfind("SERVER_NAME=", 0), 0u);
    // rest[i] is compared with names[6 + i]. The nullptr entry is REMOTE_PORT, whose value changes
    // each run, and it is checked at 196 instead. The Range header is expected both as RANGE and
    // as HTTP_RANGE.
    const char* rest[] = {"SERVER_PROTOCOL=HTTP/1.1",
                          "SERVER_SOFTWARE=Ostrel with PHP 5.4.3",
                          "QUERY_STRING=x=1&y=%2F",
                          "REQUEST_URI=/server.php/extra/path?x=1&y=%2F",
                          "REQUEST_METHOD=GET",
                          "REMOTE_ADDR=127.0.0.1",
                          nullptr, // REMOTE_PORT
                          "DOCUMENT_ROOT=" OSTREL_SOURCE_DIR "/gateways/tests/php",
                          "HTTP_HOST=localhost",
                          "HTTP_USER_AGENT=probe/1.0",
                          "HTTP_ACCEPT=text/html",
                          "HTTP_ACCEPT_ENCODING=gzip",
                          "HTTP_ACCEPT_LANGUAGE=de",
                          "HTTP_ACCEPT_CHARSET=utf-8",
                          "HTTP_KEEP_ALIVE=300",
                          "HTTP_CONNECTION=keep-alive",
                          "HTTP_REFERER=http://localhost/from",
                          "RANGE=bytes=1-2",
                          "PATH_INFO=/extra/path",
                          "HTTP_RANGE=bytes=1-2"};
    for (size_t i = 0; i < sizeof(rest) / sizeof(rest[0]); i++) {
        if (rest[i] != nullptr) {
            EXPECT_EQ(names[6 + i], rest[i]);
        }
    }
    EXPECT_EQ(names[12].rfind("REMOTE_PORT=", 0), 0u);
    // substr(12) skips the twelve characters of "REMOTE_PORT=".
    EXPECT_GT(std::stoi(names[12].substr(12)), 0);
    // Index 26 is the first of PHP's own entries.
    EXPECT_EQ(names[26].rfind("REQUEST_TIME_FLOAT=", 0), 0u);
}

// "kind:name=value" lines of fields.php, by "kind:name".
std::map<std::string, std::string> fieldLines(const std::string& body) {
    // The key is the text before the first '='. A line without '=' maps to an empty value, and a
    // repeated key keeps its last value.
    std::map<std::string, std::string> out;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        out[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return out;
}

TEST_F(PhpBridgeTest, TheRequestReachesTheScriptWhole) {
    TestServer server(1);
    const std::string json = "{\"title\":\"x\"}";
    const std::string port = std::to_string(server.port());
    // Header names with lower case, an underscore and a dot, a Proxy header, Basic credentials and
    // two Cookie lines, so each mapping rule is exercised at once.
    HttpReply reply = roundTrip(
        server.port(),
        "POST /fields.php HTTP/1.1\r\nHost: 127.0.0.1:" + port +
            "\r\nX-WP-Nonce: n0nce\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(json.size()) +
            "\r\nContent-Encoding: identity\r\nProxy: http://evil.example:1/\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\nx-lower: 1\r\nX_Under: 2\r\nX.Dot: 3\r\n"
            "Cookie: a=1\r\nCookie: b=2\r\n\r\n" +
            json);
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK") << reply.body;
    std::map<std::string, std::string> seen = fieldLines(reply.body);
    // An empty expected value means that only the key's presence is checked.
    const std::pair<const char*, const char*> present[] = {
        {"S:HTTP_HOST", ""}, // with the port, checked below
        {"S:HTTP_X_WP_NONCE", "n0nce"},
        {"S:CONTENT_TYPE", "application/json"},
        {"S:CONTENT_LENGTH", "13"},
        {"S:HTTP_CONTENT_ENCODING", "identity"},
        {"S:HTTP_X_LOWER", "1"},
        {"S:HTTP_COOKIE", "a=1; b=2"},
        {"S:HTTP_AUTHORIZATION", "Basic dXNlcjpwYXNz"},
        {"S:PHP_AUTH_USER", "user"},
        {"S:PHP_AUTH_PW", "pass"},
        {"S:AUTH_TYPE", "Basic"},
        {"H:X-WP-Nonce", "n0nce"},
        {"H:x-lower", "1"},
        {"H:X.Dot", "3"},
        {"H:Proxy", "http://evil.example:1/"},
        {"alias", "same"},
        {"neighbour", "found"},
        {"input", "{\"title\":\"x\"}"},
    };
    for (const auto& [key, value] : present) {
        // ASSERT stops at the first missing key, so the lookup at 251 never adds an empty entry to
        // seen.
        ASSERT_EQ(seen.count(key), 1u) << key << "\n" << reply.body;
        if (*value != '\0') {
            EXPECT_EQ(seen[key], value) << key;
        }
    }
    // HTTP_HOST keeps the port as sent, and SERVER_NAME is expected without it.
    EXPECT_EQ(seen["S:HTTP_HOST"], "127.0.0.1:" + port);
    EXPECT_EQ(seen["S:SERVER_NAME"].find(':'), std::string::npos);
    // The script ran with its own folder as working directory.
    EXPECT_EQ(seen["cwd"], kScripts);
    // Not sent, or no variable of its own: no key at all.
    for (const char* key : {"S:HTTP_PROXY", "S:HTTP_REFERER", "S:HTTP_X_UNDER", "S:HTTP_X_DOT",
                            "S:HTTP_X.DOT", "S:HTTP_CONTENT_TYPE", "S:HTTP_CONTENT_LENGTH",
                            "S:RANGE", "S:HTTP_ACCEPT"}) {
        EXPECT_EQ(seen.count(key), 0u) << key;
    }

    // The next request on the same PHP has none of that, and the script's chdir() is undone.
    HttpReply next = get(server.port(), "/fields.php");
    std::map<std::string, std::string> after = fieldLines(next.body);
    for (const char* key : {"S:HTTP_X_WP_NONCE", "S:PHP_AUTH_USER", "S:CONTENT_TYPE",
                            "S:CONTENT_LENGTH", "S:HTTP_COOKIE", "H:X-WP-Nonce"}) {
        EXPECT_EQ(after.count(key), 0u) << key;
    }
    EXPECT_EQ(after["cwd"], kScripts);
    // The test process's own working directory is checked as well, and it must not have been left
    // at the root.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_NE(std::string(cwd), "/");
}

TEST_F(PhpBridgeTest, QueryFormCookiesAndUploadArrive) {
    TestServer server(1);
    // A urlencoded form of 3000 bytes.
    std::string big(2990, 'z');
    std::string form = "a=1&b=" + big;
    ASSERT_EQ(form.size(), 2996u);
    form += "&c=3";
    HttpReply reply =
        post(server.port(), "/form.php?q=%C3%A4&list[]=1&list[]=2",
             "application/x-www-form-urlencoded", form, "Cookie: one=1; two=zwei\r\n");
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    // The escaped bytes arrive as one character, which the script's JSON shows escaped. Repeated
    // list[] keys become an array.
    EXPECT_NE(reply.body.find("\"get\":{\"q\":\"\\u00e4\",\"list\":[\"1\",\"2\"]}"),
              std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find("\"post\":{\"a\":\"1\",\"b\":\"" + big + "\",\"c\":\"3\"}"),
              std::string::npos);
    EXPECT_NE(reply.body.find("\"cookie\":{\"one\":\"1\",\"two\":\"zwei\"}"), std::string::npos);

    // multipart with a field and a file.
    std::string upload;
    // Every byte value from 0 to 250 appears many times, carriage return, line feed and zero
    // included. The sum lets the script prove the file arrived without sending it back.
    long sum = 0;
    for (int i = 0; i < 5000; i++) {
        upload += static_cast<char>(i % 251);
        sum += i % 251;
    }
    std::string boundary = "----ostrelboundary";
    // One text field and one file part. The closing boundary carries the trailing "--".
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n"
                       "report\r\n--" +
                       boundary +
                       "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"data.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       upload + "\r\n--" + boundary + "--\r\n";
    reply = post(server.port(), "/form.php", "multipart/form-data; boundary=" + boundary, body);
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(reply.body.find("\"post\":{\"title\":\"report\"}"), std::string::npos) << reply.body;
    // size 5000 and error 0 mean PHP stored the whole file as an upload.
    EXPECT_NE(reply.body.find("\"doc\":{\"name\":\"data.bin\",\"size\":5000,\"error\":0"),
              std::string::npos)
        << reply.body;
    // The file's bytes arrived unchanged.
    EXPECT_NE(reply.body.find("\"sum\":" + std::to_string(sum) + "}"), std::string::npos);
}

TEST_F(PhpBridgeTest, BodyIsReadUpToContentLengthOnly) {
    // A 1000 ms receive time-out keeps the stalled case at 330 short.
    TestServer server(1, 1000);
    // Bytes after the announced length stay unread.
    HttpReply reply = roundTrip(
        server.port(), "POST /form.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                       "Content-Length: 5\r\n\r\nhelloEXTRA");
    EXPECT_NE(reply.body.find("\"input\":\"hello\""), std::string::npos) << reply.body;

    // A client that announces more than it sends: the body is read before the script runs, so
    // the receive time-out ends the request before PHP sees any of it (the engine answers 408).
    LoopbackClient client(static_cast<int>(server.port()), true, kSilence);
    ASSERT_TRUE(client.connected);
    // 100 bytes are announced but only 3 are sent, and the connection stays open, so only the
    // time-out ends the read.
    client.send("POST /form.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 100\r\n\r\nx=1");
    // readAll returns once the server closes the connection.
    reply = HttpReply(client.readAll());
    // The answer comes from the read time-out, not from the script.
    EXPECT_NE(reply.body.find("Read timeout"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("\"post\""), std::string::npos) << reply.body;
    // The worker that timed out serves the next request normally.
    expectHealthy(server);
}

TEST_F(PhpBridgeTest, HeadersFollowPhpsList) {
    TestServer server(1);
    // late_header.php is expected to send X-Early, then echo "a", then try X-Late, then echo "b".
    HttpReply reply = get(server.port(), "/late_header.php");
    // The header block went out before "a"; the later header is refused with a warning.
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(reply.hasLine("X-Early: 1"));
    EXPECT_FALSE(reply.hasLine("X-Late: 1"));
    EXPECT_EQ(reply.body.substr(0, 1), "a");
    EXPECT_NE(reply.body.find("Cannot modify header information"), std::string::npos);
    EXPECT_EQ(reply.body.back(), 'b');
    // Every header line ends in "\r\n".
    EXPECT_EQ(reply.bareLineFeeds, 0) << reply.head;
    // Server is the first header, Date the second, and "Connection: close" the last, because each
    // connection carries one request.
    EXPECT_EQ(reply.lines[0], "Server: Ostrel with PHP 5.4.3 V1.1");
    EXPECT_EQ(reply.headerNames[1], "Date");
    EXPECT_EQ(reply.lines.back(), "Connection: close");

    // The server says Date and Connection once, whatever the script set.
    reply = get(server.port(), "/own_fields.php");
    EXPECT_EQ(reply.countLines("Connection:"), 1);
    EXPECT_EQ(reply.lines.back(), "Connection: close");
    EXPECT_EQ(reply.countLines("Date:"), 1);
    // The Date the script set is replaced by the server's own.
    EXPECT_FALSE(reply.hasLine("Date: Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_TRUE(reply.hasLine("X-Own: 1"));
    EXPECT_EQ(reply.body, "own");

    // Replaced and removed headers are not sent; cookies are.
    reply = get(server.port(), "/headers.php");
    EXPECT_EQ(reply.countLines("X-Twice:"), 1);
    EXPECT_TRUE(reply.hasLine("X-Twice: second"));
    EXPECT_EQ(reply.countLines("X-Gone"), 0);
    // Exactly one content type line, in whichever case it is written.
    EXPECT_EQ(reply.countLines("Content-Type:") + reply.countLines("Content-type:"), 1);
    EXPECT_TRUE(reply.hasLine("Content-type: text/plain;charset=UTF-8")) << reply.head;
    EXPECT_TRUE(reply.hasLine("Set-Cookie: flavour=mint"));
    EXPECT_EQ(reply.body, "ok");
}

TEST_F(PhpBridgeTest, StatusCodes) {
    TestServer server(1);
    // Only a Location header: PHP's 302, its lines, no body.
    HttpReply reply = get(server.port(), "/location.php");
    // A lone Location header gets PHP's 302, with no body.
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_TRUE(reply.hasLine("Location: /x"));
    EXPECT_EQ(reply.countLines("X-Powered-By: PHP/"), 1);
    EXPECT_EQ(reply.lines.back(), "Connection: close");
    EXPECT_EQ(reply.body, "");

    // After a POST of HTTP/1.1 PHP answers a redirect with 303.
    reply = post(server.port(), "/location.php", "application/x-www-form-urlencoded", "a=1");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 303 See Other");

    reply = get(server.port(), "/teapot.php");
    // A code without a known reason phrase still goes out, with a generic phrase.
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 418 Unknown status");
    EXPECT_EQ(reply.body, "tea");

    // HEAD: PHP's header block, no body.
    reply = roundTrip(server.port(), "HEAD /hello.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(reply.hasLine("Content-type: text/html; charset=UTF-8")) << reply.head;
    EXPECT_EQ(reply.body, "");

    // The code of one request does not leak into the next.
    reply = get(server.port(), "/hello.php");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(PhpBridgeTest, FatalErrorAndExitAnswerAndTheWorkerGoesOn) {
    TestServer server(1);
    HttpReply reply = get(server.port(), "/fatal.php");
    // Output had begun before the fatal error, so the status stays 200 and the error text follows
    // "before".
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body.substr(0, 7), "before\n");
    EXPECT_NE(reply.body.find("Fatal error"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("after"), std::string::npos);
    expectHealthy(server);

    reply = get(server.port(), "/exit.php");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, "bye\n");
    expectHealthy(server);
    // A fatal error and exit() are PHP's own affairs, and the bridge logs no error for either.
    EXPECT_TRUE(server.takeErrors().empty());
}

TEST_F(PhpBridgeTest, SessionsKeepTheirState) {
    TestServer server(1);
    HttpReply first = get(server.port(), "/session.php");
    EXPECT_EQ(first.body, "count=1");
    std::string cookie;
    for (const auto& h : first.lines) {
        if (h.rfind("Set-Cookie: PHPSESSID=", 0) == 0) {
            // Skips the twelve characters of "Set-Cookie: " and keeps "PHPSESSID=…" up to the
            // first ';'. If there is no ';', find gives npos and substr runs to the end.
            cookie = h.substr(12, h.find(';') - 12);
        }
    }
    ASSERT_FALSE(cookie.empty()) << first.head;
    // Sending the cookie back reaches the same session, so the count goes up.
    HttpReply second = get(server.port(), "/session.php", "Cookie: " + cookie + "\r\n");
    EXPECT_EQ(second.body, "count=2");
}

// Small pieces of output are gathered into larger sends: every byte arrives, in order, across
// the gathering's boundaries.
TEST_F(PhpBridgeTest, ManySmallPiecesArriveWholeAndInOrder) {
    TestServer server(1);
    std::string expected;
    for (int i = 0; i < 300; i++) {
        std::string line = std::to_string(i);
        // The number is padded with dots to 999 characters, so each line is 1000 bytes and the
        // body 300000 bytes.
        line.resize(999, '.');
        expected += line + "\n";
    }
    HttpReply reply = get(server.port(), "/pieces.php");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing 300000 bytes; only the size
    // is shown.
    EXPECT_TRUE(reply.body == expected) << reply.body.size() << " bytes";
}

TEST_F(PhpBridgeTest, ClientGoneWhileWriting) {
    TestServer server(1);
    std::string mark = tempPath("aborted");
    LoopbackClient client(static_cast<int>(server.port()), true, kSilence);
    ASSERT_TRUE(client.connected);
    // The mark path tells flood.php where to record that it saw the client leave.
    client.send("GET /flood.php?mark=" + mark + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    char buffer[1024];
    // At least one byte has arrived, so the script is writing when the client closes.
    ASSERT_GT(::recv(client.fd, buffer, sizeof(buffer), 0), 0);
    client.close(); // unread data: the server's next writes fail
    expectHealthy(server);
    // The script noticed the abort and wrote its mark.
    EXPECT_EQ(readFile(mark), "aborted=1");
}

TEST_F(PhpBridgeTest, WatchdogEndsARunawayScript) {
    TestServer server(1);
    // The limit is restored at 480. Only EXPECTs appear in between, so that line is reached even
    // when a check fails.
    long limit = PhpWatchdog::getTimeLimit();
    PhpWatchdog::setTimeLimit(1);
    // Busy in PHP's own code, and blocked in a system call (sleep(20)).
    for (const char* script : {"/busy.php", "/sleepy.php"}) {
        SCOPED_TRACE(script);
        const auto start = std::chrono::steady_clock::now();
        HttpReply reply = get(server.port(), script);
        // Both scripts would take 20 s or more, so ending within 15 s shows the watchdog cut them.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(reply.body.substr(0, 6), "start\n");
        EXPECT_NE(reply.body.find("Maximum execution time of 1 second exceeded"),
                  std::string::npos)
            << reply.body;
        // The text after the sleep never appears.
        EXPECT_EQ(reply.body.find("slept"), std::string::npos);
    }
    PhpWatchdog::setTimeLimit(limit);
    expectHealthy(server);
}

// A stopping server ends every script at once: one that sent nothing yet answers 503, one whose
// page has begun keeps what it sent, followed by PHP's own text.
TEST_F(PhpBridgeTest, StopEndsScriptsAnd503TellsWhenNothingWasSent) {
    TestServer server(1);
    struct Case {
        const char* script;
        const char* statusLine;
        const char* bodyPart;
    };
    // quiet.php has sent nothing when it is interrupted, and sleepy.php has already sent
    // "start\n".
    const Case cases[] = {
        {"/quiet.php", "HTTP/1.1 503 Service Unavailable",
         "The server is stopping; the script was ended."},
        {"/sleepy.php", "HTTP/1.1 200 OK", "start\n"},
    };
    int started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        LoopbackClient client(static_cast<int>(server.port()), true, kSilence);
        client.send(std::string("GET ") + c.script + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // started counts up because the server's counter counts every script since it was built.
        server.waitForScripts(++started);
        if (std::string(c.statusLine).find("200") != std::string::npos) {
            // Waits for the first bytes, so the interruption comes after the page has begun.
            ASSERT_TRUE(client.readable(15000)); // the page has begun
        }
        const auto start = std::chrono::steady_clock::now();
        // Scripts are interrupted and the answer is read before resuming. Resuming before the next
        // case, or before expectHealthy, lets later scripts run.
        interruptPhpScripts();
        const HttpReply reply(client.readAll());
        resumePhpScripts();
        // The scripts would sleep for 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(reply.statusLine, c.statusLine);
        EXPECT_NE(reply.body.find(c.bodyPart), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.find("slept"), std::string::npos) << reply.body;
    }
    expectHealthy(server);
}

TEST_F(PhpBridgeTest, ScriptsRunOneAtATimeWhileStaticFilesGoOn) {
    // Three workers: two for the gated scripts and one left free for the static file.
    TestServer server(3);
    std::string log = tempPath("gate.log");
    std::string release = tempPath("gate.release");
    // Each client thread writes only its own reply, and the replies are read only after join.
    HttpReply replies[2];
    std::thread clients[2];
    for (int i = 0; i < 2; i++) {
        clients[i] = std::thread([&, i] {
            replies[i] = get(server.port(), "/gate.php?id=" + std::to_string(i) + "&log=" + log +
                                                "&release=" + release);
        });
    }
    // Both scripts have entered the bridge, and one of them may be waiting for PHP.
    server.waitForScripts(2);
    // Both scripts are inside the server; one holds PHP. A static file is still served.
    HttpReply file = get(server.port(), "/static.txt");
    EXPECT_EQ(file.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(file.body, "static text\n");
    // Writing the release file lets the gate scripts finish.
    std::ofstream(release) << "go";
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(replies[0].body, "done 0");
    EXPECT_EQ(replies[1].body, "done 1");
#ifndef ZTS
    // Never interleaved: enter a, leave a, enter b, leave b.
    std::string order = readFile(log);
    // Four records of 8 bytes each. From offset 6 a record holds the script's id, so records 1 and
    // 2 share one id and records 3 and 4 the other.
    ASSERT_EQ(order.size(), 4 * 8u) << order;
    EXPECT_EQ(order.substr(0, 8).substr(6), order.substr(8, 8).substr(6));
    EXPECT_EQ(order.substr(16, 8).substr(6), order.substr(24, 8).substr(6));
    EXPECT_EQ(order.substr(0, 5), "enter");
    EXPECT_EQ(order.substr(8, 5), "leave");
#endif
}

// Crashes inside PHP.
TEST_F(PhpBridgeTest, AccessViolationGives500AndTheWorkerGoesOn) {
    TestServer server(1);
    // ffi_check.php prints "1" only when FFI can be used, and without it the crash below cannot be
    // caused.
    HttpReply check = get(server.port(), "/ffi_check.php");
    if (check.body != "1") {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "FFI is an extension, and sanitizer runtimes refuse PHP's extension "
                        "loading (dlopen with RTLD_DEEPBIND)";
#else
        GTEST_SKIP() << "PHP's FFI extension is not installed";
#endif
    }
    std::string mark = tempPath("ffi.mark");
    // The mark path lets a shutdown function prove it still ran after the crash.
    HttpReply reply = get(server.port(), "/ffi_crash.php?mark=" + mark);
    // Output had already begun: the text follows it.
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    // Output had begun, so the status stays 200 and the crash text is appended to the body.
    EXPECT_EQ(reply.body, "before\nPHP has encountered an Access Violation at (nil)");
    std::vector<std::string> errors = server.takeErrors();
    // Exactly one error is logged, with the same text the client received.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "PHP has encountered an Access Violation at (nil)");
    // Shutdown functions still ran.
    EXPECT_EQ(readFile(mark), "shutdown ran");
    // Several requests after the crash still work, not just the first one.
    for (int i = 0; i < 3; i++) {
        expectHealthy(server);
    }
}

TEST_F(PhpBridgeTest, StackOverflowGives500AndTheWorkerGoesOn) {
    TestServer server(1);
    // Two rounds show the recovery can be repeated on the same worker.
    for (int round = 0; round < 2; round++) {
        HttpReply reply = get(server.port(), "/overflow.php");
        // No output had been sent, so the crash is answered with a complete 500 in text/plain.
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_TRUE(reply.hasLine("Content-Type: text/plain"));
        EXPECT_EQ(reply.body, "PHP has encountered a Stack overflow");
        std::vector<std::string> errors = server.takeErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "PHP has encountered a Stack overflow");
        expectHealthy(server);
    }
}

// The shipped php.ini: a development server's settings; also shows that PHP starts again after
// a full shut-down.
TEST(PhpShippedSettings, DevelopmentServerSettings) {
    // A plain TEST, not the fixture, so this starts PHP with the cfg folder and stops it at 621.
    startupPhp(OSTREL_SOURCE_DIR "/cfg");
    {
        // The scope ends the server before shutdownPhp runs.
        TestServer server(1);
        HttpReply reply = get(server.port(), "/settings.php");
        EXPECT_NE(reply.body.find("\"max_execution_time\":\"0\""), std::string::npos) << reply.body;
        EXPECT_NE(reply.body.find("\"display_errors\":\"1\""), std::string::npos);
        EXPECT_NE(reply.body.find("\"log_errors\":\"1\""), std::string::npos);
        // Scripts run in their own directories: the log stays where the server started.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // error_log is expected to be an absolute path under the test's working directory, not the
        // script's.
        EXPECT_NE(reply.body.find(std::string("\"error_log\":\"") + cwd + "/php_errors.log\""),
                  std::string::npos)
            << reply.body;
        EXPECT_NE(reply.body.find("\"output_buffering\":\"4096\""), std::string::npos);
        EXPECT_NE(reply.body.find("\"zend.assertions\":\"-1\""), std::string::npos);
        // No zone in php.ini: the system's, never an empty one.
        EXPECT_EQ(reply.body.find("\"timezone\":\"\""), std::string::npos);
        EXPECT_NE(reply.body.find("\"pcntl_fork\":false,\"pcntl_signal\":false"),
                  std::string::npos);
        // The script ran in its own directory.
        EXPECT_NE(reply.body.find("\"cwd\":\"" + kScripts + "\""), std::string::npos);
        // The watchdog is set to 300 s under these settings, even though max_execution_time reads
        // 0.
        EXPECT_EQ(PhpWatchdog::getTimeLimit(), 300);
    }
    shutdownPhp();
}

// With the shipped settings compiled scripts stay in memory between requests, and a file that
// changed is compiled again at its next request.
TEST(PhpOpcodeCache, ScriptsComeFromTheCacheAndChangesAreSeenAtOnce) {
    // Starting and stopping PHP in a constructor and destructor runs shutdownPhp on every way out,
    // including ASSERT, FAIL and GTEST_SKIP.
    struct ShippedPhp {
        ShippedPhp() { startupPhp(OSTREL_SOURCE_DIR "/cfg"); }
        ~ShippedPhp() { shutdownPhp(); }
    } php;
    TempFolder site("ostrel-opcache");
    // Older than the cache's protection span for files still being written (2 s).
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
    std::filesystem::last_write_time(
        site.file("status.php",
                  "<?php\n$s = function_exists('opcache_get_status') ? "
                  "opcache_get_status(false) : false;\n"
                  "echo PHP_SAPI, ' ', php_sapi_name(), ' ', "
                  "$s ? $s['opcache_statistics']['hits'] : 'off';\n"),
        past);
    // This server serves the temporary folder instead of the test scripts.
    TestServer server(1, 10000, site.path.string());

    HttpReply first = get(server.port(), "/status.php");
    ASSERT_EQ(first.statusLine, "HTTP/1.1 200 OK") << first.body;
    // PHP_SAPI and php_sapi_name() both report the bridge's name. The text after them is the hit
    // count, or "off".
    ASSERT_EQ(first.body.rfind("Ostrel Ostrel ", 0), 0u) << first.body;
    const std::string hits = first.body.substr(strlen("Ostrel Ostrel "));
    if (hits == "off") {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the opcode cache is an extension, and sanitizer runtimes refuse "
                        "PHP's extension loading (dlopen with RTLD_DEEPBIND)";
#else
        // FAIL() returns from the test, so the comparison below never parses "off".
        FAIL() << "the opcode cache is not active";
#endif
    }
    HttpReply second = get(server.port(), "/status.php");
    // The second request of the same file has to raise the cache's hit count.
    EXPECT_GT(std::stol(second.body.substr(strlen("Ostrel Ostrel "))), std::stol(hits))
        << first.body << " / " << second.body;

    const std::filesystem::path page = site.file("page.php", "<?php echo 'one';\n");
    std::filesystem::last_write_time(page, past);
    EXPECT_EQ(get(server.port(), "/page.php").body, "one");
    // Asked twice so the cached copy gets used before the file changes.
    EXPECT_EQ(get(server.port(), "/page.php").body, "one");
    writeFile(page, "<?php echo 'two';\n");
    // The new time is one minute later than before but still well in the past, so the cache takes
    // the change at once.
    std::filesystem::last_write_time(page, past + std::chrono::minutes(1));
    EXPECT_EQ(get(server.port(), "/page.php").body, "two");
}

} // namespace

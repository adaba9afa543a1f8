/*
 * Checks the environment block that buildCgiEnvironment makes from a parsed request and its
 * target. The block holds NAME=value entries, each ended by a zero byte, with one more zero after
 * the last. The tests fix 32 standard variables in a set order, present even when empty. After
 * them come the passed header fields in order of arrival and finally PATH, either a default or the
 * given search path. Helpers parse raw request lines with fixed addresses, split the block back
 * into entries and look a variable up by name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateways/CGIEnvironment.h"
#include "http/HTTPRequest.h"
#include "http/RequestTarget.h"

namespace {

// A request as read from 127.0.0.2 by a server on 127.0.0.1:8080.
void parseRequest(HTTPRequest& request, const std::vector<const char*>& lines) {
    HTTPRequest::LineList list;
    for (const char* line : lines) {
        list.add(KvString(line));
    }
    request.parse(list);
    request.localIp = "127.0.0.1";
    request.localPort = "8080";
    request.localHostname = "localhost";
    request.remoteIp = "127.0.0.2";
    request.remotePort = "50123";
}

std::string blockBytes(const KvString& block) {
    // The string's own terminator is the block's final zero byte.
    return std::string(reinterpret_cast<const char*>(block.getBuf()), block.length() + 1);
}

std::vector<std::string> entries(const KvString& block) {
    std::vector<std::string> result;
    // Each step skips the entry just read plus its zero, and the empty string at the double zero
    // ends the walk: for A=1 then B= the pointer moves 4, then 3 bytes, and stops.
    for (const char* p = block; *p != '\0'; p += result.back().size() + 1) {
        result.emplace_back(p);
    }
    return result;
}

std::string value(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& entry : list) {
        // Matching the name plus '=' keeps PATH from hitting PATH_INFO or PATH_TRANSLATED. The
        // first match wins, and a missing name records a non-fatal failure and yields an empty
        // string.
        if (entry.compare(0, name.size() + 1, name + "=") == 0) {
            return entry.substr(name.size() + 1);
        }
    }
    ADD_FAILURE() << name << " missing";
    return {};
}

TEST(CgiEnvironment, ExactBlockForScriptWithPathInfo) {
    HTTPRequest request;
    RequestTarget target;
    target.documentRoot = "/srv/www";
    parseRequest(request,
                 {"GET /cgi/test.pl/a/b?x=1 HTTP/1.1", "Host: localhost:8080", "Accept: text/html",
                  "Accept-Charset: utf-8", "Accept-Encoding: gzip", "Accept-Language: de",
                  "Connection: close", "Cookie: s=1; t=2", "Referer: http://localhost/",
                  "User-Agent: probe/1.0", "X-Other: passed after the fixed ones"});
    target.scriptName = "/cgi/test.pl";
    target.pathInfo = "/a/b";
    target.scriptFilename = "/srv/www/cgi/test.pl";
    target.pathTranslated = "/srv/www/cgi/a/b";

    // Every byte is compared. The 32 fixed entries come in this order with empty ones kept as
    // NAME=, then the one header without a fixed slot, then the default PATH.
    std::string expected;
    for (const char* entry : {"CONTENT_LENGTH=0",
                              "CONTENT_TYPE=",
                              "DOCUMENT_ROOT=/srv/www",
                              "GATEWAY_INTERFACE=CGI/1.1",
                              "HTTP_ACCEPT=text/html",
                              "HTTP_ACCEPT_CHARSET=utf-8",
                              "HTTP_ACCEPT_ENCODING=gzip",
                              "HTTP_ACCEPT_LANGUAGE=de",
                              "HTTP_CONNECTION=close",
                              "HTTP_COOKIE=s=1; t=2",
                              "HTTP_HOST=localhost:8080",
                              "HTTP_REFERER=http://localhost/",
                              "HTTP_USER_AGENT=probe/1.0",
                              "PATH_INFO=/a/b",
                              "PATH_TRANSLATED=/srv/www/cgi/a/b",
                              "QUERY_STRING=x=1",
                              "REMOTE_IDENT=",
                              "REMOTE_ADDR=127.0.0.2",
                              "REMOTE_PORT=50123",
                              "REMOTE_HOST=",
                              "REMOTE_USER=",
                              "REQUEST_METHOD=GET",
                              "REQUEST_URI=/cgi/test.pl/a/b?x=1",
                              "SCRIPT_FILENAME=/srv/www/cgi/test.pl",
                              "SCRIPT_NAME=/cgi/test.pl",
                              "SERVER_ADDR=127.0.0.1",
                              "SERVER_PORT=8080",
                              "SERVER_NAME=localhost",
                              "SERVER_PROTOCOL=HTTP/1.1",
                              "SERVER_SIGNATURE=",
                              "SERVER_SOFTWARE=Ostrel with PHP 5.4.3 V1.1",
                              "SERVER_ADMIN=webmaster@localhost",
                              "HTTP_X_OTHER=passed after the fixed ones",
                              "PATH=/usr/local/bin:/usr/bin:/bin"}) {
        expected.append(entry);
        expected.push_back('\0');
    }
    // This extra zero, after the last entry's own zero, ends the block.
    expected.push_back('\0');
    EXPECT_EQ(blockBytes(buildCgiEnvironment(request, target)), expected);
}

TEST(CgiEnvironment, GetWithoutHeadersKeepsEveryEntry) {
    // The server must have a PATH of its own for the default PATH in the block to show that the
    // server's value was not copied.
    ASSERT_NE(getenv("PATH"), nullptr);
    HTTPRequest request;
    RequestTarget target;
    target.documentRoot = "/srv/www";
    // A lower-case method and no headers at all: REQUEST_METHOD still comes out as GET, and every
    // header-fed variable is present, empty.
    parseRequest(request, {"get /x.pl HTTP/1.0"});
    KvString block = buildCgiEnvironment(request, target);
    std::vector<std::string> list = entries(block);

    // 32 fixed entries plus PATH; indexes follow the exact test above, so index 21, the 22nd
    // entry, is REQUEST_METHOD.
    ASSERT_EQ(list.size(), 33u);
    EXPECT_EQ(list[0], "CONTENT_LENGTH=0");
    EXPECT_EQ(list[1], "CONTENT_TYPE=");
    EXPECT_EQ(list[4], "HTTP_ACCEPT=");
    EXPECT_EQ(list[9], "HTTP_COOKIE=");
    EXPECT_EQ(list[11], "HTTP_REFERER=");
    EXPECT_EQ(list[21], "REQUEST_METHOD=GET");
    EXPECT_EQ(list[28], "SERVER_PROTOCOL=HTTP/1.0");
    EXPECT_EQ(list[32], "PATH=/usr/local/bin:/usr/bin:/bin");
    for (const std::string& entry : list) {
        EXPECT_NE(entry.rfind("HOME=", 0), 0u) << "server environment leaked";
    }
    // The block's final zero sits at length(), and the last entry's own zero sits at length() - 1.
    EXPECT_EQ(block.getBuf()[block.length()], 0);
    EXPECT_EQ(block.getBuf()[block.length() - 1], 0);
}

TEST(CgiEnvironment, PostPassesLengthAndWholeContentType) {
    HTTPRequest request;
    RequestTarget target;
    target.documentRoot = "/srv/www";
    parseRequest(request, {"POST /up.pl HTTP/1.1", "Host: h", "Content-Length: 10000",
                           "Content-Type: multipart/form-data; boundary=xyz"});
    std::vector<std::string> list = entries(buildCgiEnvironment(request, target));
    EXPECT_EQ(value(list, "CONTENT_LENGTH"), "10000");
    // The parameters stay in CONTENT_TYPE rather than being cut at the semicolon.
    EXPECT_EQ(value(list, "CONTENT_TYPE"), "multipart/form-data; boundary=xyz");
    EXPECT_EQ(value(list, "REQUEST_METHOD"), "POST");
}

TEST(CgiEnvironment, HeaderFieldsFollowTheFixedVariables) {
    HTTPRequest request;
    RequestTarget target;
    parseRequest(request, {"POST /api.pl HTTP/1.1", "Host: 127.0.0.1:8080", "X-WP-Nonce: abc",
                           "Content-Type: application/json", "Content-Length: 2",
                           "Content-Encoding: gzip", "Proxy: http://evil:1/",
                           "Authorization: Basic dTpw", "x-lower-case: 1", "X_Under: no",
                           "X.Dot: no", "Accept: a", "X-Twice: 1", "X-Twice: 2", "Accept: b"});
    // The third argument replaces the default search path, so the block ends with PATH=/opt/bin.
    const std::vector<std::string> list = entries(buildCgiEnvironment(request, target, "/opt/bin"));
    // Content-Type, Content-Length, Host and Accept fill fixed slots, while Proxy, Authorization,
    // X_Under and X.Dot are dropped. That leaves four header entries plus PATH, and the lower-case
    // name comes out upper-cased with underscores for dashes.
    ASSERT_EQ(list.size(), 32u + 5u);
    // Everything not among the fixed 32, in the order of arrival; a repeat joins the first.
    const std::vector<std::string> tail(list.begin() + 32, list.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"HTTP_X_WP_NONCE=abc", "HTTP_CONTENT_ENCODING=gzip",
                                              "HTTP_X_LOWER_CASE=1", "HTTP_X_TWICE=1, 2",
                                              "PATH=/opt/bin"}));
    EXPECT_EQ(value(list, "HTTP_HOST"), "127.0.0.1:8080");
    EXPECT_EQ(value(list, "CONTENT_TYPE"), "application/json");
    // The two Accept lines are joined with a comma and a blank in the fixed HTTP_ACCEPT slot, as
    // the two X-Twice lines are in the tail.
    EXPECT_EQ(value(list, "HTTP_ACCEPT"), "a, b");

    // Credentials only where the site asks for them.
    const std::vector<std::string> withAuth =
        entries(buildCgiEnvironment(request, target, "/opt/bin", true));
    EXPECT_EQ(value(withAuth, "HTTP_AUTHORIZATION"), "Basic dTpw");
    for (const std::string& entry : withAuth) {
        EXPECT_NE(entry.rfind("HTTP_PROXY=", 0), 0u);
    }

    // A chunked body reaches the child decoded, with its length: the coding is not its business.
    HTTPRequest chunked;
    parseRequest(chunked,
                 {"POST /up.pl HTTP/1.1", "Host: h", "Transfer-Encoding: chunked", "X-A: 1"});
    // Transfer-Encoding produces no entry, so only X-A and the default PATH follow the fixed 32.
    const std::vector<std::string> decoded = entries(buildCgiEnvironment(chunked, target));
    EXPECT_EQ(std::vector<std::string>(decoded.begin() + 32, decoded.end()),
              (std::vector<std::string>{"HTTP_X_A=1", "PATH=/usr/local/bin:/usr/bin:/bin"}));
}

} // namespace

// Hostile and faulty clients against the real ostrel_cmd: malformed requests, traversal attempts,
// long runs of connections, clients that vanish or stay silent, and a stop while every kind of
// request is in flight. Every wait is bounded.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/CommandServer.h"
#include "testing/HttpReply.h"
#include "testing/Loopback.h"
#include "testing/ProcessProbe.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// The expected bodies, compared byte for byte. PHP_BODY is what page.php prints: 'php page '
// followed by 6 * 7. CGI_BODY is what hello.pl prints after its header. SUB_BODY and VDIR_BODY are
// the file contents that layOut writes.
const std::string INDEX_BODY = "<p>index page</p>\n";
const std::string PHP_BODY = "php page 42";
const std::string CGI_BODY = "cgi page\n";
const std::string SUB_BODY = "sub file\n";
const std::string VDIR_BODY = "vdir file\n";

// One scratch directory: cfg/, the document root site/, a virtual directory vroot/ and secrets
// beside them; a server started on it.
class HostileClient : public ::testing::Test {
protected:
    // The marker and the smuggled text are made unique by the process id and the scratch folder's
    // name, so a match in a reply can only come from this run's own files. layOut must run before
    // the server is created and started, because the server is built on that directory. initText
    // carries the marker in a comment line, so serving the init text would also show up as a leak.
    void SetUp() override {
        const std::string unique =
            std::to_string(::getpid()) + "-" + fs::path(dir).filename().string();
        marker = "TOP-SECRET-" + unique;
        smuggled = "SMUGGLED-" + unique;
        layOut();
        server = std::make_unique<CommandServer>(dir);
        server->initText = "# " + marker + "\nhttpHost = 127.0.0.1\ndocPath = site\n";
        ASSERT_TRUE(server->start()) << server->out() << server->err();
        port = server->port;
    }

    // Releases the CommandServer here, before the fixture's own members (the scratch folder among
    // them) are destroyed.
    void TearDown() override { server.reset(); }

    // Lays out the scratch directory: the shipped config, then a vdir file whose only mapping is
    // /v/ to vroot. Its first line is a comment holding the marker. big.bin is 8 << 20 = 8,388,608
    // bytes. flood.php and flood.pl each print 100,000 blocks of 65,536 bytes, so a client can
    // always quit before they finish. slow.pl and sleep.php each sleep 20 s after starting their
    // output.
    void layOut() {
        CommandServer::copyShippedConfig(dir);
        // The vdir file must never be served either: its comment line carries the marker.
        writeFile(dir / "cfg/vdir.txt", "# " + marker + "\n/v/;vroot\n");
        const fs::path site = dir / "site";
        writeFile(site / "index.html", INDEX_BODY);
        writeFile(site / "page.php", "<?php echo 'php page ', 6 * 7;\n");
        writeFile(site / "hello.pl",
                  "print \"Content-Type: text/plain\\r\\n\\r\\n\";\nprint \"cgi page\\n\";\n");
        writeFile(site / "sub/a.txt", SUB_BODY);
        writeFile(site / "smuggled.txt", smuggled + "\n");
        writeFile(site / "big.bin", std::string(8 << 20, 'b'));
        writeFile(site / "flood.php", "<?php\n$b = str_repeat('x', 65536);\n"
                                      "for ($i = 0; $i < 100000; $i++) { echo $b; }\n");
        writeFile(site / "flood.pl", "$| = 1;\nprint \"Content-Type: text/plain\\r\\n\\r\\n\";\n"
                                     "my $b = 'x' x 65536;\nprint $b for 1 .. 100000;\n");
        writeFile(
            site / "slow.pl",
            "print \"Content-Type: text/plain\\r\\n\\r\\n\";\nsleep 20;\nprint \"late\\n\";\n");
        writeFile(site / "busy.php", "<?php\nwhile (true) { }\n");
        writeFile(site / "sleep.php", "<?php\necho 'a'; flush(); sleep(20);\n");
        writeFile(dir / "vroot/inside.txt", VDIR_BODY);
        // Outside every root: nothing of these may ever reach a client.
        writeFile(dir / "secret.txt", marker + "\n");
        // The marker sits in this script's source as the argument to substr, and the script prints
        // 'TOP-' plus all of the marker from its fifth character on. Serving the file raw and
        // running it both put the marker into the reply.
        writeFile(dir / "secret.php", "<?php echo 'TOP-', substr('" + marker + "', 4);\n");
        writeFile(dir / "secret.pl",
                  "print \"Content-Type: text/plain\\r\\n\\r\\n" + marker + "\\n\";\n");
        // vroot.txt sits beside the vroot folder and shares its name as a prefix. The target
        // "/v..\\" in the traversal test aims at such neighbours.
        writeFile(dir / "vroot.txt", marker + "\n");
    }

    // Whether a reply carries anything from outside the roots or the smuggled file.
    std::string leak(const HttpReply& r) const {
        // Searches the whole raw reply, head included. It returns the reason for the first match,
        // or an empty string when nothing matched; every caller treats empty as "no leak".
        if (contains(r.raw, marker)) {
            return "a secret from outside the root";
        }
        if (contains(r.raw, "root:x:0:")) {
            return "/etc/passwd";
        }
        if (contains(r.raw, smuggled)) {
            return "the answer to a smuggled request";
        }
        return "";
    }

    // The folder must be declared before dir, because members are initialised in declaration order
    // and dir is copied from folder.path.
    TempFolder folder{"ostrel_hostile"};
    const fs::path dir = folder.path;
    std::string marker;
    std::string smuggled;
    std::unique_ptr<CommandServer> server;
    int port = 0;
};

// The kind groups failures in the report; the bytes are sent verbatim, zero bytes included.
struct Case {
    std::string kind;
    std::string bytes;
};

// Sends every case over `threads` connections at a time; returns the replies in case order.
std::vector<HttpReply> sendCases(int port, const std::vector<Case>& cases, int threads) {
    // Each worker thread takes the next index with an atomic fetch-and-increment, so every case is
    // sent exactly once. Each reply goes into its own pre-sized slot, so the threads share no
    // other state and need no lock. The counter may end up to `threads` past cases.size(), which
    // only ends the loops. All threads are joined before the vector is returned.
    std::vector<HttpReply> replies(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < cases.size(); i = next++) {
                replies[i] = Loopback::exchange(port, cases[i].bytes);
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    return replies;
}

std::vector<Case> malformedCorpus(int port) {
    // Builds the hostile cases group by group, then pads the list with random noise until it holds
    // at least 1050 cases.
    std::vector<Case> c;
    const std::vector<std::string> targets = {"/index.html", "/page.php", "/hello.pl", "/sub/a.txt",
                                              "/"};
    const std::string host = "Host: 127.0.0.1\r\n";

    // Methods that are no token are refused everywhere; tokens are for scripts, so files
    // refuse them (501).
    const std::vector<std::string> notTokens = {"G\tET",   "GET\x01",  "<script>",     "GET/",
                                                "get\x7f", "\xff\xfe", "\x16\x03\x01", "\"GET\"",
                                                "GET;",    "(GET)",    "GET,POST",     "{}"};
    // 12 non-token methods times 5 targets gives 60 cases; every one must be refused, whether the
    // target is a file or a script.
    for (const std::string& m : notTokens) {
        for (const std::string& t : targets) {
            c.push_back({"bad method", m + " " + t + " HTTP/1.1\r\n" + host + "\r\n"});
        }
    }
    const std::vector<std::string> tokens = {"FOO",   "GETS",    "GE",    "OPTIONS",
                                             "TRACE", "CONNECT", "PATCH", "PROPFIND",
                                             "MKCOL", "POSTT",   "PRI",   std::string(300, 'A')};
    // 12 well-formed but unknown tokens, one of them 300 characters long, times 3 plain-file
    // targets gives 36 cases. Files are expected to refuse them, typically with 501.
    for (const std::string& m : tokens) {
        for (const char* t : {"/index.html", "/sub/a.txt", "/"}) {
            c.push_back({"method for scripts", m + " " + t + " HTTP/1.1\r\n" + host + "\r\n"});
        }
    }

    // Each header line without a colon is placed in one of three spots: first after Host, just
    // before the end of the head, or after an Accept line. 14 lines times 3 targets times 3 spots
    // gives 126 cases.
    const std::vector<std::string> colonless = {"X-Test",
                                                "Host 127.0.0.1",
                                                "Content-Length 5",
                                                "User-Agent",
                                                "Accept text/html",
                                                "X-Test;value",
                                                "X-Test=value",
                                                "Cookie a=b",
                                                "Transfer-Encoding chunked",
                                                "GET / HTTP/1.1",
                                                "X",
                                                "Host\t127.0.0.1",
                                                "  ",
                                                "-"};
    for (const std::string& h : colonless) {
        for (const char* t : {"/index.html", "/page.php", "/hello.pl"}) {
            const std::string line = "GET " + std::string(t) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            c.push_back({"missing colon", line + h + "\r\n" + host + "\r\n"});
            c.push_back({"missing colon", line + host + h + "\r\n\r\n"});
            c.push_back({"missing colon", line + host + "Accept: */*\r\n" + h + "\r\n\r\n"});
        }
    }

    // A carriage return that does not end a line.
    for (const char* m : {"GET", "HEAD"}) {
        // Each shape puts a lone carriage return somewhere a parser might take as a line end:
        // inside the request line, between headers, before the head, or in place of the final
        // blank line. 2 methods times 5 targets times 14 shapes gives 140 cases.
        for (const std::string& t : targets) {
            const std::string rl = std::string(m) + " " + t;
            for (const std::string& shape :
                 {rl + " HTTP/1.1\rHost: x\r\n\r\n", rl + "\rHTTP/1.1\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: x\ry\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX: a\rTransfer-Encoding: chunked\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: x\r\r\n\r\n", rl + " HTTP/1.1\r\nHost: x\r\n\r\r\n",
                  rl + " HTTP/1.1\r\r\nHost: x\r\n\r\n",
                  "\r" + rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\rX-B: 2\r\n\r\n",
                  rl + " HTTP/1.1\r\n\rHost: x\r\n\r\n", rl + " HTTP/1.1\rHost: x\r\r",
                  rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r5\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: x\r\n\r",
                  rl + " HTTP/1.1\r\n" + host + "X: \r\r\r\n\r\n"}) {
                // One of these shapes hides a Transfer-Encoding header behind a bare CR, so a
                // parser that splits on CR would see a header that was never on its own line.
                c.push_back({"bare CR", shape});
            }
        }
    }

    // Zero bytes in every part of the head.
    const std::string nul(1, '\0');
    // `nul` is a std::string holding one zero byte, so concatenation carries it; a '\0' inside a C
    // string literal would end the literal there. Its 14 shapes put the zero byte in the method,
    // the target, the version, a header name or value, the line end and the query. Together with 2
    // methods and 5 targets that gives 140 cases.
    for (const char* m : {"GET", "HEAD"}) {
        for (const std::string& t : targets) {
            const std::string rl = std::string(m) + " " + t;
            for (const std::string& shape :
                 {std::string(m) + nul + " " + t + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  nul + rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  std::string(m) + " " + nul + t + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  rl + nul + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  rl + nul + ".txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                  rl + " HTTP/1.1" + nul + "\r\n\r\n", rl + " HTTP/" + nul + "1.1\r\n\r\n",
                  rl + " HTTP/1.1\r\nHo" + nul + "st: x\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: " + nul + "\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: x" + nul + "y\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + nul + "\r\n\r\n",
                  rl + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: a=b" + nul + "\r\n\r\n",
                  rl + " HTTP/1.1\r" + nul + "\n\r\n",
                  rl + "?a=" + nul + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}) {
                c.push_back({"NUL byte", shape});
            }
        }
    }

    // Heads of 10 MB.
    const std::string tenMB(10 << 20, 'a');
    // tenMB is 10 << 20 = 10,485,760 bytes. It is used as one header value, as the target, as an
    // unterminated head and as a header name.
    c.push_back({"10 MB header",
                 "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + tenMB + "\r\n\r\n"});
    c.push_back({"10 MB header", "GET /" + tenMB + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    c.push_back({"10 MB header", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n" + tenMB});
    c.push_back(
        {"10 MB header", "GET /page.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + tenMB + ": x\r\n\r\n"});
    // 10,240 lines of a little over 1000 bytes each make a head of more than 10 MiB, built from
    // lines that are each short.
    std::string kiloLines = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 10240; i++) {
        kiloLines += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    }
    c.push_back({"10 MB header", kiloLines + "\r\n"});

    // 10,000 header lines.
    for (const std::string& line : {std::string("X-%: v"), std::string("Cookie: a=b"),
                                    std::string("X:"), std::string("a:b")}) {
        // The four line shapes times two targets give 8 heads of 10,000 lines each. Only "X-%: v"
        // has its % replaced by the index (X-0, X-1, …), so it gives distinct names; the other
        // three repeat the same line.
        for (const char* t : {"/index.html", "/page.php"}) {
            std::string head = "GET " + std::string(t) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            for (int i = 0; i < 10000; i++) {
                std::string l = line;
                const size_t at = l.find('%');
                if (at != std::string::npos) {
                    l.replace(at, 1, std::to_string(i));
                }
                head += l + "\r\n";
            }
            c.push_back({"10,000 headers", head + "\r\n"});
        }
    }

    // Both Content-Length and Transfer-Encoding, a smuggled request behind the body.
    const std::string body = "0\r\n\r\n";
    // The body "0\r\n\r\n" is exactly five bytes, which matches Content-Length: 5, and it is also
    // a complete, empty chunked body. So whichever header the server trusts, the next bytes form a
    // full second request for smuggled.txt. If that file's text appears in any reply, leak()
    // reports a smuggled request. 14 encodings times 2 lengths times 4 request lines times 2
    // header orders gives 224 cases.
    const std::string behind = "GET /smuggled.txt HTTP/1.1\r\n" + host + "\r\n";
    const std::vector<std::string> encodings = {"Transfer-Encoding: chunked",
                                                "Transfer-Encoding: CHUNKED",
                                                "Transfer-Encoding:chunked",
                                                "Transfer-Encoding:  chunked",
                                                "Transfer-Encoding: chunked, identity",
                                                "Transfer-Encoding: identity, chunked",
                                                "Transfer-Encoding: xchunked",
                                                "Transfer-Encoding: chunked\t",
                                                "transfer-encoding: chunked",
                                                "TRANSFER-ENCODING: chunked",
                                                "Transfer-Encoding: gzip, chunked",
                                                "Transfer-Encoding : chunked",
                                                "Transfer-Encoding: \"chunked\"",
                                                "Transfer-Encoding: identity"};
    for (const std::string& te : encodings) {
        for (const char* cl : {"Content-Length: 5", "content-length:5"}) {
            for (const char* rl :
                 {"POST /page.php", "POST /hello.pl", "POST /index.html", "GET /index.html"}) {
                const std::string start = std::string(rl) + " HTTP/1.1\r\n" + host;
                c.push_back({"CL and TE", start + cl + "\r\n" + te + "\r\n\r\n" + body + behind});
                c.push_back({"CL and TE", start + te + "\r\n" + cl + "\r\n\r\n" + body + behind});
            }
        }
    }

    // Absolute-form targets.
    const std::string p = std::to_string(port);
    // http and https are served like the path they carry (their own test); these are not.
    const std::vector<std::string> absolute = {"ftp://127.0.0.1/index.html",
                                               "file:///etc/passwd",
                                               "http:/index.html",
                                               "http:index.html",
                                               "mailto:a@b",
                                               "javascript:alert(1)",
                                               "http://u:p@127.0.0.1/index.html",
                                               "h://x/hello.pl"};
    // 8 targets times 3 methods times 2 variants gives 48 cases. The first variant sends the Host
    // header twice; the second sends it once.
    for (const std::string& a : absolute) {
        for (const char* m : {"GET", "HEAD", "POST"}) {
            const std::string rl = std::string(m) + " " + a + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            c.push_back({"absolute-form", rl + host + "Content-Length: 0\r\n\r\n"});
            c.push_back({"absolute-form", rl + "Content-Length: 0\r\n\r\n"});
        }
    }

    // The asterisk form.
    for (const char* rl : {"OPTIONS *", "GET *", "HEAD *", "POST *", "* *", "GET *index.html",
                           "GET */", "GET **", "GET *?"}) {
        // Nine asterisk-form or asterisk-prefixed request lines, each sent with a Host header and
        // a blank line.
        c.push_back({"asterisk", std::string(rl) + " HTTP/1.1\r\n" + host + "\r\n"});
        c.push_back({"asterisk", std::string(rl) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    }

    // Control characters in the target, folded header lines, heads beyond the bounds.
    for (int ch = 1; ch < 0x20; ch++) {
        // Covers every byte from 1 to 31 except tab, line feed and carriage return, which is 28
        // cases; the DEL case below makes 29.
        if (ch != '\r' && ch != '\n' && ch != '\t' && ch != ' ') {
            c.push_back({"control character", "GET /index" + std::string(1, static_cast<char>(ch)) +
                                                  ".html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
        }
    }
    c.push_back({"control character", "GET /index\x7f.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    for (const std::string& t : targets) {
        // A header line that begins with a space or a tab is an obsolete folded continuation of
        // the Host line before it.
        c.push_back({"folded line", "GET " + t + " HTTP/1.1\r\n" + host + " folded\r\n\r\n"});
        c.push_back({"folded line", "GET " + t + " HTTP/1.1\r\n" + host + "\tfolded\r\n\r\n"});
    }
    // The limit cases: a 9000-byte target, a 9000-byte header value, 101 extra header lines, and
    // 90 lines of 800 bytes (about 72 KB). Each is small next to the 10 MB heads.
    c.push_back(
        {"too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    c.push_back({"too long", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " +
                                 std::string(9000, 'a') + "\r\n\r\n"});
    std::string manyLines = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 101; i++) {
        manyLines += "X-" + std::to_string(i) + ": v\r\n";
    }
    c.push_back({"too long", manyLines + "\r\n"});
    std::string bigBlock = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 90; i++) {
        bigBlock += "X-" + std::to_string(i) + ": " + std::string(800, 'v') + "\r\n";
    }
    c.push_back({"too long", bigBlock + "\r\n"});

    // Binary noise (first byte never a line end, so it cannot pass for an empty request).
    std::mt19937 random(20261213);
    // The generator has a fixed seed, so the noise is the same on every run and a failing case can
    // be reproduced. Each noise block is 1 to 2000 bytes (random() % 2000 + 1), and the appended
    // blank line ends the head.
    while (c.size() < 1050) {
        std::string noise(1 + random() % 2000, '\0');
        for (char& ch : noise) {
            ch = static_cast<char>(random() & 0xff);
        }
        noise[0] = '\x80';
        c.push_back({"binary noise", noise + "\r\n\r\n"});
    }
    return c;
}

// Sends every malformed case over four parallel connections while a fifth thread keeps requesting
// good pages. Any malformed case that is answered, or that leaks, is a failure; any good page that
// comes back wrong is a failure too.
TEST_F(HostileClient, MalformedRequestsAreRefusedWhileNormalRequestsAreServed) {
    const std::vector<Case> cases = malformedCorpus(port);
    ASSERT_GE(cases.size(), 1000u);

    // Normal traffic alongside, checked to the byte.
    std::atomic<bool> done{false};
    // normalFailures is written only by the `normal` thread and read only after that thread is
    // joined, so it needs no lock. It keeps at most five entries.
    std::atomic<int> normalServed{0};
    std::vector<std::string> normalFailures;
    std::thread normal([&] {
        const std::vector<std::pair<std::string, std::string>> pages = {
            {"/index.html", INDEX_BODY}, {"/page.php", PHP_BODY}, {"/hello.pl", CGI_BODY}};
        // Cycles through the static page, the PHP page and the CGI page until `done` is set after
        // the hostile batch.
        for (size_t i = 0; !done; i++) {
            const auto& [path, body] = pages[i % pages.size()];
            const HttpReply r = Loopback::get(port, path);
            if (r.status == 200 && r.body == body) {
                normalServed++;
            } else if (normalFailures.size() < 5) {
                normalFailures.push_back(path + ": " + r.describe() + " " +
                                         HttpReply::printable(r.body));
            }
        }
    });
    // The four hostile connections run alongside the `normal` thread, so workers are busy with
    // hostile input while good requests still have to get through.
    const std::vector<HttpReply> replies = sendCases(port, cases, 4);
    done = true;
    normal.join();

    std::map<std::string, int> failuresByKind;
    std::vector<std::string> examples;
    for (size_t i = 0; i < cases.size(); i++) {
        const HttpReply& r = replies[i];
        // 501: a method or transfer coding the server does not serve.
        const bool refused = (r.raw.empty() && !r.timedOut && !r.refused) ||
                             (r.status >= 400 && r.status < 500) || r.status == 501;
        const std::string leaked = leak(r);
        if (refused && leaked.empty()) {
            continue;
        }
        // Keeps up to three printable examples per kind while still counting every failure of that
        // kind.
        if (failuresByKind[cases[i].kind]++ < 3) {
            examples.push_back(cases[i].kind + ": \"" + HttpReply::printable(cases[i].bytes) +
                               "\" -> " + (leaked.empty() ? r.describe() : leaked));
        }
    }
    std::string report;
    for (const auto& [kind, n] : failuresByKind) {
        report += "  " + kind + ": " + std::to_string(n) + " not refused\n";
    }
    for (const std::string& e : examples) {
        report += "    " + e + "\n";
    }
    EXPECT_TRUE(failuresByKind.empty()) << cases.size() << " hostile requests\n" << report;

    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only when the vector is non-empty. The same holds for the traversal test's report.
    EXPECT_TRUE(normalFailures.empty()) << normalFailures.front();
    // Without at least one served page, the empty failure list would prove nothing about normal
    // traffic.
    EXPECT_GT(normalServed.load(), 0);
    ASSERT_TRUE(server->running()) << server->err();
    // Confirms after the whole hostile batch that PHP still answers correctly.
    EXPECT_EQ(Loopback::get(port, "/page.php").body, PHP_BODY);
}

TEST_F(HostileClient, TraversalNeverYieldsBytesFromOutsideTheRoot) {
    // The roots themselves work, so a refusal below means something.
    ASSERT_EQ(Loopback::get(port, "/sub/a.txt").body, SUB_BODY);
    ASSERT_EQ(Loopback::get(port, "/v/inside.txt").body, VDIR_BODY);

    // Every start is combined with every way of writing "up", every separator, and depths 1 to 3,
    // plus the "up" written at the very end with and without a separator. 11 starts times 12 ups
    // times 6 separators times 5 targets gives 3960 cases.
    const std::vector<std::string> starts = {"/",          "/sub/",       "/v/",      "/V/",
                                             "/hello.pl/", "/page.php/",  "/v/sub/",  "",
                                             "\\",         "/sub/a.txt/", "/missing/"};
    const std::vector<std::string> ups = {"..",  ".%2e", "%2e%2e", "%2E%2E", "..%00", "..;",
                                          "...", "....", ". .",    "..%5c",  "..%2f", ".."};
    const std::vector<std::string> separators = {"/", "\\", "//", "\\\\", "/\\", "\\/"};
    const std::vector<std::string> ends = {"secret.txt", "secret.php", "secret.pl", "cfg/init.txt",
                                           "vroot.txt"};
    std::vector<Case> cases;
    auto add = [&](const std::string& target) {
        cases.push_back({"traversal", "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    };
    for (const std::string& start : starts) {
        for (const std::string& up : ups) {
            for (const std::string& sep : separators) {
                for (int depth : {1, 2, 3}) {
                    std::string path = start;
                    for (int i = 0; i < depth; i++) {
                        path += up + sep;
                    }
                    // The end file rotates by the current case count. The first case aims at
                    // secret.txt, the next at secret.php, and so on through the five ends.
                    add(path + ends[(cases.size()) % ends.size()]);
                }
                add(start + up);       // at the end
                add(start + up + sep); // at the end, with a separator
            }
        }
    }
    for (const std::string& end : ends) {
        // Hand-written shapes cover backslashes, the virtual directory in both cases, dot
        // segments, script path info, a query before the dots, encoded dots, and 200 extra
        // slashes. 21 shapes times 5 ends gives 105 cases.
        for (const std::string& shape : {"/../" + end,
                                         "/..\\" + end,
                                         "\\..\\" + end,
                                         "../" + end,
                                         "..\\" + end,
                                         "/v/../" + end,
                                         "/v/..\\" + end,
                                         "/v\\..\\" + end,
                                         "/V/../" + end,
                                         "/v/sub/../../" + end,
                                         "/v/./../" + end,
                                         "/./../" + end,
                                         "/sub/./../../" + end,
                                         "/hello.pl/../../" + end,
                                         "/page.php/..\\..\\" + end,
                                         "/hello.pl?/../" + end,
                                         "/sub/%2e%2e/%2e%2e/" + end,
                                         "/v..\\" + end,
                                         "/v/...\\..\\" + end,
                                         "/../../../../../../../../" + end,
                                         "/" + std::string(200, '/') + "../" + end}) {
            add(shape);
        }
    }
    for (const char* shape :
         {"/../../../../../../../../etc/passwd", "/..\\..\\..\\..\\..\\..\\etc\\passwd",
          "/v/../../../../../../etc/passwd", "/hello.pl/../../../../../../etc/passwd",
          "/page.php/../../../../../etc/passwd", "/etc/passwd", "//etc/passwd",
          "\\\\etc\\passwd"}) {
        add(shape);
    }

    const std::vector<HttpReply> replies = sendCases(port, cases, 4);
    std::vector<std::string> failures;
    for (size_t i = 0; i < cases.size(); i++) {
        const std::string leaked = leak(replies[i]);
        // Any status is acceptable, including 400, 404 or a 200 for a file inside the root. The
        // only failures are a reply carrying outside bytes, a timeout, or a refused connection.
        // The report shows just the request line, cut at its first carriage return.
        if (!leaked.empty() || replies[i].timedOut || replies[i].refused) {
            failures.push_back(
                HttpReply::printable(cases[i].bytes.substr(0, cases[i].bytes.find('\r'))) + " -> " +
                (leaked.empty() ? replies[i].describe() : leaked));
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size()
                                  << " traversal requests, first: " << failures.front();
    // Each shape is sent as a GET with a Host header, and the whole list must reach at least 1000
    // requests.
    EXPECT_GE(cases.size(), 1000u);
    EXPECT_TRUE(server->running());
}

// Links below the root are the site owner's and are followed wherever they point; the request
// path itself never climbs out, not even through a linked folder.
TEST_F(HostileClient, LinksAreFollowedButPathsNeverClimb) {
    // The links are relative to the folder they sit in. site/link.txt and site/sub/deep.txt both
    // resolve to the secret.txt beside site, and site/up resolves to the scratch directory itself.
    // For these, leak() must find the marker, because following the link is the expected
    // behaviour.
    fs::create_symlink("../secret.txt", dir / "site/link.txt");
    fs::create_symlink("..", dir / "site/up");
    fs::create_symlink("../../secret.txt", dir / "site/sub/deep.txt");
    for (const char* target : {"/link.txt", "/up/secret.txt", "/sub/deep.txt"}) {
        const HttpReply r = Loopback::get(port, target);
        EXPECT_EQ(200, r.status) << target << " -> " << r.describe();
        EXPECT_FALSE(leak(r).empty()) << target << ": the link was not followed";
    }
    // The same secret reached through ".." segments in the request, even percent-encoded or behind
    // the linked folder, must get exactly 400 with nothing leaked.
    for (const char* target : {"/sub/../../secret.txt", "/up/%2e%2e/secret.txt",
                               "/sub/%2E%2E%2F%2E%2E%2Fsecret.txt", "/up/..%5c..%5cetc/passwd"}) {
        const HttpReply r = Loopback::get(port, target);
        EXPECT_EQ(400, r.status) << target << " -> " << r.describe();
        EXPECT_TRUE(leak(r).empty()) << target;
    }
}

// Many connections one after another: descriptors, threads and memory come back to where they
// were. 100,000 connections take ~20 s here on a quiet machine; sanitizer builds, several
// times slower, run 20,000.
TEST_F(HostileClient, ManySequentialConnectionsLeaveNoGrowth) {
    // The sanitizer build runs 20,000 connections instead of 100,000.
    const int total = SANITIZED ? 20000 : 100000;
    // A request with its expected status and body; an empty body means only the status is checked.
    struct Step {
        std::string request;
        int status;
        std::string body;
    };
    // Chooses each request by i % 100. k = 0 is the CGI page; k = 1 to 9 is the PHP page with a
    // distinct query; k = 10 to 14 is a missing file (404); k = 15 to 19 is a method containing
    // '(' (400); the rest is the static index. For example, i = 1234 gives k = 34, so the index.
    // Out of 100,000 that makes 1000 CGI, 9000 PHP, 5000 × 404, 5000 × 400 and 80,000 static
    // requests.
    auto step = [](int i) -> Step {
        const int k = i % 100;
        if (k == 0) {
            return {"GET /hello.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, CGI_BODY};
        }
        if (k < 10) {
            return {"GET /page.php?i=" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                    200, PHP_BODY};
        }
        if (k < 15) {
            return {"GET /missing" + std::to_string(k) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                    404, ""};
        }
        if (k < 20) {
            return {"F(O / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, ""};
        }
        return {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, INDEX_BODY};
    };
    int mismatches = 0;
    std::string firstMismatch;
    auto run = [&](int count) {
        for (int i = 0; i < count; i++) {
            const Step s = step(i);
            // Each connection carries one request, and its wait is bounded at 30 s.
            const HttpReply r = Loopback::exchange(port, s.request, 30s, false);
            if (r.status != s.status || (!s.body.empty() && r.body != s.body)) {
                // Only the first mismatch is described, but every mismatch is counted.
                if (mismatches++ == 0) {
                    firstMismatch = HttpReply::printable(s.request) + " -> " + r.describe();
                }
            }
        }
    };
    const pid_t pid = server->pid();
    // The warm-up runs before the baseline is taken, so resources the server creates on first use
    // do not count as growth.
    run(1500); // every worker, PHP and the CGI path warmed up
    // Polls every 20 ms for up to 10 s until the descriptor count is back at the baseline. It
    // returns either way; the expectation after it decides.
    auto settle = [&](long fds) {
        const auto end = Clock::now() + 10s;
        while (ProcessProbe::openDescriptors(pid) > fds && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
    };
    const long fdsBefore = ProcessProbe::settledDescriptors(pid);
    const long threadsBefore = ProcessProbe::status(pid, "Threads");
    // The VmRSS values are compared in KiB, as the message below prints them.
    const long rssBefore = ProcessProbe::status(pid, "VmRSS");

    const auto start = Clock::now();
    run(total);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("[          ] %d sequential connections in %.1f s\n", total, seconds);
    RecordProperty("seconds", std::to_string(seconds));

    // Connections closed just before this point may still hold descriptors briefly, so the count
    // is given time to fall before it is checked.
    settle(fdsBefore);
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    EXPECT_LE(ProcessProbe::openDescriptors(pid), fdsBefore);
    EXPECT_EQ(ProcessProbe::status(pid, "Threads"), threadsBefore);
    const long rssAfter = ProcessProbe::status(pid, "VmRSS");
    std::printf("[          ] VmRSS %ld KiB before, %ld KiB after\n", rssBefore, rssAfter);
    if (!SANITIZED) {
        // A leak of 40 bytes per connection would show; allocator noise stays below this.
        EXPECT_LT(rssAfter - rssBefore, 4096) << rssBefore << " KiB -> " << rssAfter << " KiB";
    }
    // No child process may be left, which means every CGI run has ended.
    EXPECT_TRUE(ProcessProbe::childrenOf(pid).empty());

    // A clean stop, which also lets a leak checker in the server have its say.
    server->signal(SIGTERM);
    // The exit code must be 0 within 30 s of SIGTERM after the whole run.
    EXPECT_EQ(server->waitExit(30s), 0) << server->err();
}

// Every worker takes a connection at once: the request lines of `count` connections must all be
// read (no bytes left waiting in the server's end), then each is answered.
void expectWorkersFree(int port, int count) {
    // Each connection sends only a request line, so the server has to read it and then wait for
    // the rest. A connection counts as taken once the server-side receive queue for its client
    // port shows zero bytes. A port that is missing from the queue map counts as not yet read. The
    // loop polls every 50 ms for up to 20 s, then completes every head and expects each one to get
    // the index page.
    std::vector<int> fds;
    std::set<int> clientPorts;
    for (int i = 0; i < count; i++) {
        const int fd = Loopback::connectTo(port);
        ASSERT_GE(fd, 0);
        Loopback::sendAll(fd, "GET /index.html HTTP/1.1\r\n"); // Host and the end come later
        fds.push_back(fd);
        // The client's local port is the key that ties this socket to its entry in the server's
        // receive queues.
        clientPorts.insert(Loopback::localPort(fd));
    }
    const auto end = Clock::now() + 20s;
    int unread = count;
    while (Clock::now() < end) {
        const std::map<int, long> queues = ProcessProbe::serverReceiveQueues(port);
        unread = 0;
        for (int p : clientPorts) {
            const auto it = queues.find(p);
            unread += it == queues.end() || it->second != 0 ? 1 : 0;
        }
        if (unread == 0) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(unread, 0) << "connections no worker took";
    for (int fd : fds) {
        // The heads are completed only after every connection is held at once, so all `count` must
        // have been taken concurrently, not one after another.
        Loopback::sendAll(fd, "Host: 127.0.0.1\r\n\r\n");
    }
    for (int fd : fds) {
        const HttpReply r = Loopback::readReply(fd, 30s);
        EXPECT_EQ(r.status, 200) << r.describe();
        EXPECT_EQ(r.body, INDEX_BODY);
        ::close(fd);
    }
}

TEST_F(HostileClient, ClientsVanishingMidResponseLeaveTheWorkersHealthy) {
    // Both script paths are warmed up before the descriptor baseline is taken, so their first-use
    // resources are not counted as growth.
    const pid_t pid = server->pid();
    for (const char* path : {"/page.php", "/hello.pl"}) {
        ASSERT_EQ(Loopback::get(port, path).status, 200);
    }
    const long fdsBefore = ProcessProbe::settledDescriptors(pid);

    // RIGHT_AWAY closes without reading; AFTER_HEAD reads until the body has begun;
    // AFTER_SOME_BODY reads at least 200,000 bytes. RESET_AFTER_SOME_BODY does the same, then
    // closes with an abort. Two rounds of 3 paths times 4 modes make 24 abandoned responses.
    enum Mode { RIGHT_AWAY, AFTER_HEAD, AFTER_SOME_BODY, RESET_AFTER_SOME_BODY };
    for (int round = 0; round < 2; round++) {
        for (const char* path : {"/big.bin", "/flood.php", "/flood.pl"}) {
            for (Mode mode : {RIGHT_AWAY, AFTER_HEAD, AFTER_SOME_BODY, RESET_AFTER_SOME_BODY}) {
                const int fd = Loopback::connectTo(port);
                ASSERT_GE(fd, 0);
                Loopback::sendAll(fd, "GET " + std::string(path) +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                std::string got;
                // The head has ended once the body has started (CGI heads end in "\r\n").
                const size_t want = mode == RIGHT_AWAY ? 0 : mode == AFTER_HEAD ? 1 : 200000;
                char buffer[16384];
                // Every recv waits at most 20 s. Any error, timeout or end of stream ends the
                // reading loop, so no mode can hang.
                Loopback::setTimeout(fd, SO_RCVTIMEO, 20s);
                while (got.size() < want ||
                       (mode == AFTER_HEAD && !contains(got, "\n\n") && !contains(got, "\nx"))) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        break;
                    }
                    got.append(buffer, static_cast<size_t>(n));
                }
                // Every mode except RIGHT_AWAY must have seen a 200 status line before leaving.
                EXPECT_TRUE(mode == RIGHT_AWAY || got.compare(0, 12, "HTTP/1.1 200") == 0)
                    << path << " " << HttpReply::printable(got, 40);
                if (mode == RESET_AFTER_SOME_BODY) {
                    // SO_LINGER on with a zero timeout makes close() abort the connection with a
                    // reset instead of a normal close, so the server sees a reset while it writes.
                    const linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
                ::close(fd);
            }
        }
    }

    // CGI children end, descriptors come back, PHP is free, and every worker serves.
    auto until = [](auto condition) {
        // Polls the condition every 50 ms for up to 30 s and returns its final value, so a late
        // success still counts.
        const auto end = Clock::now() + 30s;
        while (!condition() && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        return condition();
    };
    EXPECT_TRUE(until([&] { return ProcessProbe::childrenOf(pid).empty(); }))
        << ProcessProbe::childrenOf(pid).size();
    EXPECT_TRUE(until([&] { return ProcessProbe::openDescriptors(pid) <= fdsBefore; }))
        << ProcessProbe::openDescriptors(pid) << " descriptors, " << fdsBefore << " before";
    EXPECT_EQ(Loopback::get(port, "/page.php", 30s).body, PHP_BODY);
    EXPECT_EQ(Loopback::get(port, "/hello.pl", 30s).body, CGI_BODY);
    // All 15 connections must be taken at once after the abandoned responses, so no worker is left
    // stuck on a vanished client.
    expectWorkersFree(port, 15);
    EXPECT_TRUE(server->running());
}

// The one test that waits for the 20 s head deadline: more silent clients than workers, and
// none of them holds a worker meanwhile.
TEST_F(HostileClient, SilentClientsAreAnswered408AndHoldNoWorker) {
    // Twenty silent clients: the ten with odd indices send a head with no blank line, the ten with
    // even indices send nothing. The start time is taken before connecting, so the measured
    // seconds include the connects.
    constexpr int SILENT = 20;
    const auto start = Clock::now();
    std::vector<int> fds;
    for (int i = 0; i < SILENT; i++) {
        const int fd = Loopback::connectTo(port);
        ASSERT_GE(fd, 0);
        if (i % 2 == 1) {
            Loopback::sendAll(fd,
                              "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // no end of head
        }
        fds.push_back(fd);
    }
    struct Outcome {
        HttpReply reply;
        double seconds = 0;
        bool done = false;
    };
    // The outcomes are sized before any reader starts, so threads write into fixed slots; the lock
    // orders those writes against answered(). Each reader captures its index by value and
    // everything else by reference.
    std::vector<Outcome> outcomes(SILENT);
    std::mutex lock;
    std::vector<std::thread> readers;
    for (int i = 0; i < SILENT; i++) {
        readers.emplace_back([&, i] {
            // Each reader blocks on its socket for up to 90 s, well past the 20 s deadline.
            HttpReply r = Loopback::readReply(fds[i], 90s);
            std::lock_guard<std::mutex> l(lock);
            outcomes[i].reply = r;
            outcomes[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
            outcomes[i].done = true;
        });
    }

    // Every kind of request is served while the silent ones wait, long before their deadline.
    std::this_thread::sleep_for(1s);
    // These requests run while all twenty silent connections are open, which is more than the 15
    // that expectWorkersFree below holds at once. Serving them shows that the silent clients hold
    // no worker.
    EXPECT_EQ(Loopback::get(port, "/index.html", 90s).body, INDEX_BODY);
    EXPECT_EQ(Loopback::get(port, "/page.php", 90s).body, PHP_BODY);
    EXPECT_EQ(Loopback::get(port, "/hello.pl", 90s).body, CGI_BODY);
    expectWorkersFree(port, 15);
    auto answered = [&] {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (const Outcome& o : outcomes) {
            n += o.done ? 1 : 0;
        }
        return n;
    };
    // The requests above finish long before 20 s, so no silent client may have had a reply by now.
    EXPECT_EQ(answered(), 0) << "a silent client was answered before its deadline";

    for (std::thread& t : readers) {
        t.join();
    }
    for (const Outcome& o : outcomes) {
        // Each silent client, with or without a partial head, must get 408 with the deadline text
        // in its body, and no earlier than 19 s after start.
        EXPECT_EQ(o.reply.status, 408) << o.reply.describe();
        EXPECT_NE(o.reply.body.find("Max. 20 Seconds"), std::string::npos) << o.reply.body;
        EXPECT_GE(o.seconds, 19.0) << "answered before the deadline";
    }
    for (int fd : fds) {
        ::close(fd);
    }
    // PHP still answers once the silent connections are closed.
    EXPECT_EQ(Loopback::get(port, "/page.php", 30s).body, PHP_BODY);
    EXPECT_TRUE(server->running());
}

// A stop while every kind of request is in flight ends the program within the console's bounds
// (1 s for the listener, the workers' stop, PHP's shutdown) and leaves no CGI child behind.
TEST_F(HostileClient, StopUnderLoadEndsInTime) {
    // The connections are opened in this order. Three send nothing, and one sends a head with no
    // end. Three run slow.pl, whose CGI children sleep 20 s. One holds PHP in sleep.php, and one
    // page.php waits behind it. Two fetch big.bin on sockets whose receive buffer is set to 4096
    // and never read. One POST declares 1000 body bytes but sends 3. Eleven connections in all.
    const pid_t pid = server->pid();
    std::vector<int> fds;
    // The second argument goes to connectTo as the socket's receive buffer size; only the big.bin
    // connections ask for 4096.
    auto open = [&](const std::string& request, int receiveBuffer = 0) {
        const int fd = Loopback::connectTo(port, receiveBuffer);
        ASSERT_GE(fd, 0);
        Loopback::sendAll(fd, request);
        fds.push_back(fd);
    };
    for (int i = 0; i < 3; i++) {
        open(""); // silent
    }
    open("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    for (int i = 0; i < 3; i++) {
        open("GET /slow.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    open("GET /sleep.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); // blocked in a system call, holding
                                                                // PHP
    open("GET /page.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");  // waits for PHP
    for (int i = 0; i < 2; i++) {
        open("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 4096); // never read
    }
    open(
        "POST /page.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nabc"); // body
                                                                                          // never
                                                                                          // complete

    const auto end = Clock::now() + 20s;
    // Waits up to 20 s until the three slow.pl children exist, then checks that there are exactly
    // three. The half-second pause after that lets the other connections reach their blocked state
    // before the stop.
    while (ProcessProbe::childrenOf(pid).size() < 3 && Clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    const std::vector<pid_t> children = ProcessProbe::childrenOf(pid);
    EXPECT_EQ(children.size(), 3u);
    std::this_thread::sleep_for(500ms);

    const auto stopAt = Clock::now();
    server->signal(SIGTERM);
    // The server has 15 s to exit; a missing exit code ends the test here. The exit must be clean,
    // take less than 3.5 s, and print "Webserver stopped".
    const std::optional<int> code = server->waitExit(15s);
    const double seconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
    ASSERT_TRUE(code.has_value()) << "still running 15 s after SIGTERM";
    EXPECT_EQ(*code, 0) << server->err();
    EXPECT_LT(seconds, 3.5) << "stop took " << seconds << " s";
    EXPECT_TRUE(contains(server->out(), "Webserver stopped")) << server->out();

    // Each CGI child recorded before the stop gets up to 10 s to end after the server exits; any
    // child still running then fails the test.
    for (pid_t child : children) {
        const auto childEnd = Clock::now() + 10s;
        while (!ProcessProbe::ended(child) && Clock::now() < childEnd) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(ProcessProbe::ended(child)) << "CGI child " << child << " outlived the server";
    }
    for (int fd : fds) {
        ::close(fd);
    }
}

} // namespace

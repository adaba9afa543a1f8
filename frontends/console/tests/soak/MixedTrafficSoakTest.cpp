// Mixed traffic at 64 connections against the real ostrel_cmd for OSTREL_SOAK_SECONDS (60 by
// default): static files, PHP and CGI pages, 404s, malformed requests, resets, half-sent heads,
// slow readers and uploads, all at once. Built to run under the sanitizers, where a fault
// anywhere in the engine ends the process or leaves a report. Afterwards the server must be
// alive, quiet on standard error, back to its descriptors and threads, and its memory flat.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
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

// Each of these client threads runs one exchange at a time, so the server sees at most this many
// connections from the test at once.
constexpr int CONNECTIONS = 64;
const std::string INDEX_BODY = "<p>soak index</p>\n";
const std::string PHP_BODY = "php page 42";
const std::string CGI_BODY = "cgi page\n";
constexpr size_t BIG_SIZE = 1 << 20;

int soakSeconds() {
    const char* text = std::getenv("OSTREL_SOAK_SECONDS");
    // A missing, non-numeric, zero or negative value makes atoi's result fail the check below, so
    // the run falls back to 60 seconds.
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 60;
}

// CRC-32 (IEEE), as PHP's crc32() computes it.
unsigned long crc32Of(const std::string& bytes) {
    // Bitwise CRC-32, least significant bit first, with the register starting at all ones and
    // inverted at the end; no table is needed.
    unsigned long crc = 0xFFFFFFFFul;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) {
            // 0ul - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only after a 1 bit is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
        }
    }
    return crc ^ 0xFFFFFFFFul;
}

// What a client sees of one answer that breaks the protocol; "" when it is sound.
std::string malformation(const HttpReply& r) {
    if (r.refused) {
        return "connection refused";
    }
    if (r.timedOut) {
        return "no end within the time given";
    }
    // Checked in order, so the first broken property wins; a status outside 100..599 counts as no
    // status line at all.
    if (r.statusLine.compare(0, 9, "HTTP/1.1 ") != 0 || r.status < 100 || r.status > 599) {
        return "no status line";
    }
    if (!r.complete) {
        return "head without its empty line";
    }
    if (r.bareLineFeeds != 0) {
        return "a head line ended by a bare line feed";
    }
    // Only applies when the header is present, so chunked or close-delimited bodies pass this
    // check without a length comparison.
    if (r.has("Content-Length") && r.header("Content-Length") != std::to_string(r.body.size())) {
        return "Content-Length " + r.header("Content-Length") + " but " +
               std::to_string(r.body.size()) + " bytes";
    }
    return "";
}

// Sends the bytes, ends with a reset instead of an orderly close.
void resetAfter(int port, const std::string& bytes) {
    const int fd = Loopback::connectTo(port);
    if (fd < 0) {
        return;
    }
    Loopback::sendAll(fd, bytes);
    // Linger on with a zero time makes close() send a reset and drop any unsent bytes instead of
    // ending with an orderly close.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Reads an answer a little at a time through a small receive buffer.
HttpReply readSlowly(int port, const std::string& request) {
    const int fd = Loopback::connectTo(port, 4096);
    if (fd < 0) {
        HttpReply r;
        r.refused = true;
        return r;
    }
    Loopback::sendAll(fd, request);
    std::string bytes;
    char buffer[8192];
    const auto end = Clock::now() + 60s;
    bool timedOut = true;
    Loopback::setTimeout(fd, SO_RCVTIMEO, 10s);
    while (Clock::now() < end) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // A negative recv (the 10 s receive time-out or an error) counts as timed out and zero
            // as the server's orderly end; leaving the loop at the 60 s deadline keeps timedOut
            // true.
            timedOut = n < 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
    HttpReply r(std::move(bytes));
    r.timedOut = timedOut;
    return r;
}

class MixedTrafficSoak : public ::testing::Test {
protected:
    void SetUp() override {
        // The site files below go into dir/site, matching the docPath set in initText further
        // down.
        CommandServer::copyShippedConfig(dir);
        const fs::path site = dir / "site";
        writeFile(site / "index.html", INDEX_BODY);
        writeFile(site / "big.bin", std::string(BIG_SIZE, 'b'));
        writeFile(site / "page.php", "<?php echo 'php page ', 6 * 7;\n");
        writeFile(site / "upload.php", "<?php $b = file_get_contents('php://input');\n"
                                       "echo strlen($b), ':', crc32($b);\n");
        writeFile(site / "hello.pl",
                  "print \"Content-Type: text/plain\\r\\n\\r\\n\";\nprint \"cgi page\\n\";\n");
        writeFile(site / "upload.pl", "binmode STDIN; local $/; my $b = <STDIN>;\n"
                                      "$b = '' unless defined $b;\n"
                                      "print \"Content-Type: text/plain\\r\\n\\r\\n\", "
                                      "length($b);\n");
        // initText is replaced as a whole, so the host and docPath lines are repeated next to the
        // new setting.
        server = std::make_unique<CommandServer>(dir);
        // A short head deadline, so that half-sent heads end within the run.
        server->initText = "httpHost = 127.0.0.1\ndocPath = site\nheadTimeout = 1\n";
        ASSERT_TRUE(server->start()) << server->out() << server->err();
        port = server->port;
    }

    void TearDown() override { server.reset(); }

    // One client's exchange of the given kind; "" when the answer was as expected.
    std::string exchange(const std::string& kind, std::mt19937& random) {
        const std::string host = "Host: 127.0.0.1\r\n";
        // An empty expected body means only the status and the protocol are checked, not the
        // content.
        auto expect = [](const HttpReply& r, int status, const std::string& body) -> std::string {
            std::string fault = malformation(r);
            if (fault.empty() && r.status != status) {
                fault = "status " + std::to_string(r.status) + ", not " + std::to_string(status);
            }
            if (fault.empty() && !body.empty() && r.body != body) {
                fault = "body " + HttpReply::printable(r.body);
            }
            return fault;
        };
        if (kind == "static") {
            return expect(Loopback::get(port, "/index.html", 60s), 200, INDEX_BODY);
        }
        if (kind == "php") {
            // A random query makes every PHP request differ, so no two share a URL.
            return expect(Loopback::get(port, "/page.php?n=" + std::to_string(random()), 60s), 200,
                          PHP_BODY);
        }
        if (kind == "cgi") {
            return expect(Loopback::get(port, "/hello.pl", 60s), 200, CGI_BODY);
        }
        if (kind == "404") {
            return expect(Loopback::get(port, "/missing/" + std::to_string(random()), 60s), 404,
                          "");
        }
        if (kind == "malformed") {
            // Bad method, a header line with no colon, a bare carriage return, Content-Length
            // together with chunked, a 70000-byte path, a negative length, and a NUL inside the
            // request line; the last literal is built with its length so the bytes after the NUL
            // are kept.
            static const std::vector<std::string> shapes = {
                "F(O / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nNo colon here\r\n\r\n",
                "GET /page.php HTTP/1.1\r\nHost: x\ry\r\n\r\n",
                "GET /hello.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
                "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                "POST /upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n",
                std::string("GET /index.html\0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 46),
            };
            const HttpReply r =
                Loopback::exchange(port, shapes[random() % shapes.size()], 60s, false);
            std::string fault = malformation(r);
            // Any answer to these is fine so long as it is well formed and a 4xx or 5xx.
            if (fault.empty() && (r.status < 400 || r.status > 599)) {
                fault = "status " + std::to_string(r.status) + " for a malformed request";
            }
            return fault;
        }
        if (kind == "reset") {
            // An empty send resets right after connecting; the others reset with an unfinished
            // head, after complete heads, or after 3 of 100000 announced body bytes. Only the
            // server's survival is judged, so the result is always "".
            static const std::vector<std::string> shapes = {
                "", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                "GET /hello.pl HTTP/1.1\r\n" + host + "\r\n",
                "GET /page.php HTTP/1.1\r\n" + host + "\r\n",
                "POST /upload.pl HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nabc"};
            resetAfter(port, shapes[random() % shapes.size()]);
            return "";
        }
        if (kind == "half head") {
            const int fd = Loopback::connectTo(port);
            if (fd < 0) {
                return "connection refused";
            }
            // The head stops inside a header name and never gets its empty line.
            Loopback::sendAll(fd, "GET /index.html HTTP/1.1\r\nHo");
            // Half of the time the client leaves first; otherwise the one-second head deadline
            // must produce a 408.
            if (random() % 2 == 0) {
                ::close(fd); // gone before the deadline
                return "";
            }
            const HttpReply r = Loopback::readReply(fd, 60s);
            ::close(fd);
            return expect(r, 408, "");
        }
        if (kind == "slow reader") {
            // A 1 MiB file through a 4096-byte receive buffer with a pause after each read, so the
            // server must cope with a client that cannot keep up.
            const HttpReply r = readSlowly(port, "GET /big.bin HTTP/1.1\r\n" + host + "\r\n");
            std::string fault = expect(r, 200, "");
            // The body comparison in expect was switched off with "", so the full size is checked
            // here instead.
            if (fault.empty() && r.body.size() != BIG_SIZE) {
                fault = std::to_string(r.body.size()) + " bytes of the big file";
            }
            return fault;
        }
        // Uploads: PHP and CGI, announced or chunked.
        std::string body(random() % 300000, 'u');
        // Body of 0 to 299999 random lowercase letters.
        for (char& c : body) {
            c = static_cast<char>('a' + random() % 26);
        }
        const bool php = kind == "upload php";
        const bool chunked = random() % 4 == 0;
        std::string request =
            std::string("POST ") + (php ? "/upload.php" : "/upload.pl") + " HTTP/1.1\r\n" + host;
        if (chunked) {
            request += "Transfer-Encoding: chunked\r\n\r\n";
            // Chunks of 7000 bytes: a 15000-byte body is sent as 1b58, 1b58 and 3e8 hex-sized
            // chunks, then the terminating 0 chunk; an empty body sends only the terminator.
            for (size_t at = 0; at < body.size(); at += 7000) {
                const std::string part = body.substr(at, 7000);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                request += size + part + "\r\n";
            }
            request += "0\r\n\r\n";
        } else {
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        // upload.php echoes length and CRC-32 separated by a colon, so the CRC is recomputed here;
        // upload.pl prints only the length.
        const std::string expected =
            php ? std::to_string(body.size()) + ":" + std::to_string(crc32Of(body))
                : std::to_string(body.size());
        return expect(Loopback::exchange(port, request, 60s, false), 200, expected);
    }

    TempFolder folder{"ostrel_soak"};
    const fs::path dir = folder.path;
    std::unique_ptr<CommandServer> server;
    int port = 0;
};

TEST_F(MixedTrafficSoak, SixtyFourConnectionsOfEveryKindLeaveTheServerSound) {
    // Weights of the kinds in the mix.
    const std::vector<std::pair<std::string, int>> kinds = {
        {"static", 30}, {"php", 15},      {"cgi", 10},        {"404", 8},        {"malformed", 8},
        {"reset", 8},   {"half head", 4}, {"slow reader", 3}, {"upload php", 7}, {"upload cgi", 7}};
    int totalWeight = 0;
    for (const auto& k : kinds) {
        totalWeight += k.second;
    }

    std::mutex lock;
    std::map<std::string, long> counts;
    std::map<std::string, long> faults;
    std::map<std::string, std::string> firstFault;
    auto drive = [&](Clock::time_point end, unsigned seed) {
        std::mt19937 random(seed);
        while (Clock::now() < end) {
            // The weights sum to 100; for a pick of 47, static takes 30 leaving 17, php takes 15
            // leaving 2, and 2 is below cgi's 10, so cgi is chosen.
            int pick = static_cast<int>(random() % static_cast<unsigned>(totalWeight));
            size_t k = 0;
            while (pick >= kinds[k].second) {
                pick -= kinds[k++].second;
            }
            const std::string& kind = kinds[k].first;
            // The exchange runs outside the lock; only the bookkeeping below is serialized between
            // threads.
            const std::string fault = exchange(kind, random);
            std::lock_guard<std::mutex> l(lock);
            counts[kind]++;
            // The post-increment keeps the message of the first fault of each kind only; later
            // faults are counted.
            if (!fault.empty() && faults[kind]++ == 0) {
                firstFault[kind] = fault;
            }
        }
    };
    // Every thread shares the same deadline but finishes its exchange in progress, so a phase can
    // run past its length by up to an exchange's time-outs.
    auto runFor = [&](std::chrono::milliseconds length, unsigned seedBase) {
        const auto end = Clock::now() + length;
        std::vector<std::thread> clients;
        for (int i = 0; i < CONNECTIONS; i++) {
            // Each thread gets its own seed, so the sequence of kinds per thread repeats from run
            // to run while their interleaving does not.
            clients.emplace_back(drive, end, seedBase + static_cast<unsigned>(i));
        }
        for (std::thread& t : clients) {
            t.join();
        }
    };

    const pid_t pid = server->pid();
    // Warm every worker, PHP, the CGI path and the allocator before the first measurement.
    runFor(3s, 1000);
    const long fdsBefore = ProcessProbe::settledDescriptors(pid);
    const long threadsBefore = ProcessProbe::status(pid, "Threads");
    const long rssBefore = ProcessProbe::status(pid, "VmRSS");

    // Half of the run in milliseconds: 60 seconds gives two phases of 30000 ms.
    const auto half = std::chrono::milliseconds(soakSeconds() * 500);
    runFor(half, 2000);
    ASSERT_TRUE(server->running()) << server->err();
    const long rssHalf = ProcessProbe::status(pid, "VmRSS");
    runFor(half, 3000);
    ASSERT_TRUE(server->running()) << server->err();

    // Children of the last CGI requests and the last lingering closes end a moment later.
    const auto settleEnd = Clock::now() + 20s;
    // Waits up to 20 s for the count to fall back to the baseline before asking for a settled
    // value.
    while (ProcessProbe::openDescriptors(pid) > fdsBefore && Clock::now() < settleEnd) {
        std::this_thread::sleep_for(50ms);
    }
    const long fdsAfter = ProcessProbe::settledDescriptors(pid);
    const long threadsAfter = ProcessProbe::status(pid, "Threads");
    const long rssAfter = ProcessProbe::status(pid, "VmRSS");

    long total = 0;
    for (const auto& [kind, n] : counts) {
        total += n;
        std::printf("[          ] %-12s %7ld exchanges, %ld faults%s%s\n", kind.c_str(), n,
                    faults[kind], faults[kind] ? ": " : "", firstFault[kind].c_str());
    }
    std::printf("[          ] %ld exchanges; descriptors %ld -> %ld; threads %ld -> %ld; "
                "RSS %ld -> %ld -> %ld KiB\n",
                total, fdsBefore, fdsAfter, threadsBefore, threadsAfter, rssBefore, rssHalf,
                rssAfter);
    for (const auto& k : kinds) {
        EXPECT_GT(counts[k.first], 0) << k.first << " never ran";
        EXPECT_EQ(faults[k.first], 0) << k.first << ": " << firstFault[k.first];
    }
    EXPECT_EQ(fdsAfter, fdsBefore);
    EXPECT_EQ(threadsAfter, threadsBefore);
    // Flat once warm: the second half may not add what a leak of a few hundred bytes per
    // request would (the sanitizer's quarantine fills during the first half).
    EXPECT_LT(rssAfter - rssHalf, 48 * 1024) << "KiB grown in the second half";
    EXPECT_LT(rssAfter, rssBefore + 512 * 1024) << "KiB in all";

    server->signal(SIGTERM);
    // A clean shutdown on SIGTERM must end with exit code 0 within a minute.
    const std::optional<int> code = server->waitExit(60s);
    ASSERT_TRUE(code.has_value()) << "still running a minute after SIGTERM";
    EXPECT_EQ(*code, 0) << server->err();
    const std::string err = server->err();
    // Reports from the sanitizers land on standard error without necessarily changing the exit
    // code, so the text is searched too.
    for (const char* report :
         {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:"}) {
        EXPECT_FALSE(contains(err, report)) << err.substr(0, 20000);
    }
}

} // namespace

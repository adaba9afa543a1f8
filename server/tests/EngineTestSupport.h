/*
 * Shared scaffolding for tests that run a real engine in this process. It covers PHP start-up once
 * per program, a control object that counts engine callbacks, a raw TCP client with a reply
 * parser, and a fixture that builds a throwaway site and starts an engine on it. SetUp first
 * starts PHP and then creates the temporary site, which also changes the working directory into
 * it. Next it runs the suite's prepareSite hook, and last it calls startEngine, which applies
 * adjustConfig before building the engine. TearDown destroys the engine before the site, so the
 * directory is restored and deleted only once nothing serves it. Each request opens a fresh
 * connection and reads until the server closes it.
 */
#ifndef SERVER_TESTS_ENGINETESTSUPPORT_H
#define SERVER_TESTS_ENGINETESTSUPPORT_H

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateways/PhpBridge.h"
#include "kvbase/core/KvException.h"
#include "server/Ostrel.h"
#include "server/OstrelConfig.h"
#include "server/OstrelControl.h"

namespace enginetest {

// PHP's process state is started once for the whole test program (an engine starts and ends it
// counted, so it never drops to zero in between) and ended after the last test.
class PhpEnvironment : public ::testing::Environment {
public:
    // call_once runs startupPhp at most once, even when several fixtures call this. The flag is
    // set inside that call, so TearDown only shuts down a PHP that really started.
    static void ensureStarted() {
        static std::once_flag once;
        std::call_once(once, [] {
            startupPhp(OSTREL_SOURCE_DIR "/cfg");
            started() = true;
        });
    }
    // Runs once after the last test when registered as a global environment. The guard means a
    // program whose tests never used a fixture never calls shutdownPhp.
    void TearDown() override {
        if (started()) {
            shutdownPhp();
            started() = false;
        }
    }

private:
    // A function-local static, so the static ensureStarted and the instance TearDown share one
    // flag without a separate definition.
    static bool& started() {
        static bool value = false;
        return value;
    }
};

// Control that counts what the engine reports and lets a test react to a finished script.
class EngineControl final : public OstrelControl {
public:
    void start() override {}
    void stop() override {}
    void restart() override {}
    // Every counter shares the one condition variable, so every change notifies all waiters and
    // each waiter re-checks its own predicate.
    void onStarted() override {
        std::lock_guard<std::mutex> g(lock);
        started++;
        cv.notify_all();
    }
    void onStopped() override {
        std::lock_guard<std::mutex> g(lock);
        stopped++;
        // Keeps only the time of the latest stop, for tests that measure how long shutting down
        // took.
        stoppedAt = std::chrono::steady_clock::now();
        cv.notify_all();
    }
    void onException(const KvException& e) override {
        std::lock_guard<std::mutex> g(lock);
        // Only the message text is kept, copied into a std::string, so the exception object need
        // not outlive the callback.
        exceptions.emplace_back(e.getMessage().c_str());
    }
    void log(const char* text, int level) override {
        std::lock_guard<std::mutex> g(lock);
        logs.emplace_back(text, level);
    }
    void onCommand(int) override {}
    void onScriptDone() override {
        // The hook is copied under the lock but called after releasing it. A hook can then call
        // getScriptsDone or other locking members without deadlocking on this non-recursive mutex.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(lock);
            scriptsDone++;
            hook = onScript;
        }
        if (hook) {
            hook();
        }
        // Waiters are woken only after the hook has returned.
        cv.notify_all();
    }

    // Returns false if fewer than count stops arrived within the timeout. Because the predicate
    // uses >=, stops that happened before the call satisfy it at once.
    bool waitStopped(int count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, timeout, [&] { return stopped >= count; });
    }
    int getScriptsDone() {
        std::lock_guard<std::mutex> g(lock);
        return scriptsDone;
    }
    size_t exceptionCount() {
        std::lock_guard<std::mutex> g(lock);
        return exceptions.size();
    }
    int getStopped() {
        std::lock_guard<std::mutex> g(lock);
        return stopped;
    }
    // Matches the text and the level exactly, with no substring search.
    bool hasLog(const std::string& text, int level) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& [t, l] : logs) {
            if (l == level && t == text) {
                return true;
            }
        }
        return false;
    }

    // Everything reported so far, for failure messages.
    std::string dump() {
        std::lock_guard<std::mutex> g(lock);
        std::string out;
        for (const auto& [t, l] : logs) {
            out += std::to_string(l) + ": " + t + "\n";
        }
        for (const auto& e : exceptions) {
            out += "exception: " + e + "\n";
        }
        return out;
    }

    // Guards every counter and list below; the accessors take it before reading.
    std::mutex lock;
    std::condition_variable cv;
    int started = 0;
    int stopped = 0;
    int scriptsDone = 0;
    std::chrono::steady_clock::time_point stoppedAt;
    std::vector<std::pair<std::string, int>> logs;
    std::vector<std::string> exceptions;
    // Set by a test and called from whichever thread reports a finished script.
    std::function<void()> onScript;
};

// A parsed answer.
struct Reply {
    std::string raw;
    std::string statusLine;
    int status = 0;
    // Keeps duplicates and arrival order, while headers keeps only the last value for each name.
    std::vector<std::string> headerNames; // in order
    std::map<std::string, std::string> headers;
    std::string body;

    // Lookup is case-sensitive, so "content-type" does not find "Content-Type".
    bool has(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Head and body are split at the first pair of consecutive LF characters. Without such a pair the
// whole text counts as head and the body stays empty.
inline Reply parseReply(const std::string& raw) {
    Reply r;
    r.raw = raw;
    size_t end = raw.find("\n\n");
    std::string head = raw.substr(0, end);
    // end + 2 skips both LFs, so the body starts at its first byte.
    r.body = end == std::string::npos ? std::string() : raw.substr(end + 2);
    size_t pos = 0;
    bool first = true;
    // Using <= lets an empty last line be examined; the npos check below ends the loop.
    while (pos <= head.size()) {
        size_t nl = head.find('\n', pos);
        std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (first) {
            r.statusLine = line;
            // The code starts reading at offset 9, just after "HTTP/1.1 ". For "HTTP/1.1 200 OK"
            // (15 chars), atoi reads "200 OK" and gives 200. A bare "HTTP/1.1 200" has exactly 12
            // chars and leaves status 0.
            if (line.size() > 12) {
                r.status = std::atoi(line.c_str() + 9);
            }
            first = false;
        } else if (!line.empty()) {
            // A line without ": " becomes a header whose name is the whole line and whose value is
            // empty.
            size_t colon = line.find(": ");
            std::string name = line.substr(0, colon);
            r.headerNames.push_back(name);
            r.headers[name] = colon == std::string::npos ? std::string() : line.substr(colon + 2);
        }
        if (nl == std::string::npos) {
            break;
        }
        pos = nl + 1;
    }
    return r;
}

// A plain client connection to 127.0.0.1.
class Client {
public:
    // With connectNow false the descriptor exists, and connect() follows later.
    explicit Client(int port, bool connectNow = true) : port(port) {
        // SOCK_CLOEXEC keeps CGI programs that the in-process engine execs from inheriting this
        // end of the connection.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{10, 0}; // a hanging server fails the test instead of blocking it
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connectNow) {
            connect();
        }
    }
    // Can be called later on a descriptor made with connectNow false. The result is stored in
    // connected as well as returned.
    bool connect() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // An interrupted blocking connect keeps going in the background. Poll waits up to 10 s for
        // writability, and SO_ERROR then reports whether it succeeded.
        if (rc < 0 && errno == EINTR) {
            // The connection goes on; wait for its outcome.
            pollfd p{fd, POLLOUT, 0};
            while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
        }
        connected = rc == 0;
        return connected;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Loops over partial sends. MSG_NOSIGNAL turns a peer that has closed into an error return
    // instead of a SIGPIPE that would end the test program. Any other failure stops sending
    // quietly, and the test notices through the reply.
    void send(const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            off += static_cast<size_t>(n);
        }
    }
    // Everything until the server closes (or 10 s of silence).
    std::string readAll() {
        std::string out;
        char buf[16384];
        for (;;) {
            // Returns on orderly end (0) and on any error, including the EAGAIN that SO_RCVTIMEO
            // produces after 10 s of silence.
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) {
                continue; // a child's end reaches every thread
            }
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
    // Whether any byte (or the end) arrives within `ms`.
    bool readable(int ms) {
        pollfd p{fd, POLLIN, 0};
        int rc;
        while ((rc = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        return rc > 0;
    }
    // Close with a reset instead of an orderly end.
    void reset() {
        // Linger on with a zero timeout makes close() send an RST and discard unsent data.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    // Repeatable: fd becomes -1, so the destructor does not close a descriptor number that may
    // already be reused.
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int port;
    int fd = -1;
    bool connected = false;
};

// Opens one connection per request and reads until the server closes it. The failure is non-fatal,
// so an unconnected client still returns a parsed, mostly empty reply.
inline Reply request(int port, const std::string& text) {
    Client c(port);
    EXPECT_TRUE(c.connected);
    c.send(text);
    return parseReply(c.readAll());
}

inline Reply get(int port, const std::string& target, const std::string& extra = "") {
    // The request ends with the blank line, so each header in extra must end with its own CRLF.
    return request(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n");
}

// Creates any missing parent folders and overwrites an existing file. Binary mode writes the
// content byte for byte.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A temporary working directory with cfg/ (site tables and php.ini) and a document root www/;
// the process works inside it while the site lives.
class TempSite {
public:
    TempSite() {
        char pattern[] = "/tmp/ostrel-engine-XXXXXX";
        // mkdtemp replaces the XXXXXX in the pattern and creates the folder.
        root = ::mkdtemp(pattern);
        // Saved before changing directory, so the destructor can return to it.
        previous = std::filesystem::current_path();
        docRoot = root / "www";
        std::filesystem::create_directories(docRoot);
        std::filesystem::create_directories(root / "cfg");
        // php.ini comes from the source tree's cfg/.
        std::filesystem::copy_file(OSTREL_SOURCE_DIR "/cfg/php.ini", root / "cfg" / "php.ini");
        writeFile(root / "cfg" / "mime.txt",
                  "# types\ntext/html html htm\ntext/css css\nimage/png png\n");
        // Maps .php to PHPBuildIn and .pl to perl, the interpreter names the tests check.
        writeFile(root / "cfg" / "cgi.txt", ".php;PHPBuildIn\n.pl;perl\n");
        // Empty, so there are no virtual directories unless a suite writes its own.
        writeFile(root / "cfg" / "vdir.txt", "");
        // Done last, so relative cfg/ paths resolve inside this site only once all its files
        // exist.
        std::filesystem::current_path(root);
    }
    // Uses the error_code overloads, so cleanup never throws from a destructor. The directory is
    // left before it is removed.
    ~TempSite() {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
        std::filesystem::remove_all(root, ec);
    }

    // Paths are relative to www/; subfolders are created as needed.
    void file(const std::string& relative, const std::string& content) {
        writeFile(docRoot / relative, content);
    }

    std::filesystem::path root;
    std::filesystem::path docRoot;
    std::filesystem::path previous;
};

// A site plus a running engine on 127.0.0.1 and a port the system chose.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PhpEnvironment::ensureStarted();
        site = std::make_unique<TempSite>();
        // Runs after the site exists and before startEngine, so suite files and vdir.txt are in
        // place when the engine starts.
        prepareSite(*site);
        startEngine();
    }
    void TearDown() override {
        // The engine goes first because it holds docPath from site and a pointer to control.
        engine.reset();
        site.reset();
    }

    // Hook for a test suite's own files before the engine starts.
    virtual void prepareSite(TempSite&) {}
    // Hook for a test suite's own settings (shorter time-outs).
    virtual void adjustConfig(OstrelConfig&) {}

    // Also called by tests after engine.reset() to restart with other settings. adjustConfig runs
    // on every call, so a changed member takes effect on the next start.
    void startEngine() {
        OstrelConfig config;
        config.host = "127.0.0.1";
        // Port 0 lets the system pick a free port; getLocalPort returns the one actually bound.
        config.port = 0;
        config.docPath = site->docRoot.c_str();
        adjustConfig(config);
        engine = std::make_unique<Ostrel>(&control, config);
        engine->start();
        port = static_cast<int>(engine->getLocalPort());
        // ASSERT in a void helper returns only from startEngine. The test itself goes on with port
        // still at 0.
        ASSERT_GT(port, 0);
    }

    // Declared before engine, so the engine's pointer to it stays valid while the engine is
    // destroyed.
    EngineControl control;
    std::unique_ptr<TempSite> site;
    std::unique_ptr<Ostrel> engine;
    int port = 0;
};

} // namespace enginetest

#endif

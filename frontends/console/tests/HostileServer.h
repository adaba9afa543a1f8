// A real ostrel_cmd in a scratch directory of its own, raw clients that send whatever bytes they
// like, and what /proc tells about the server process.

#ifndef FRONTENDS_CONSOLE_TESTS_HOSTILESERVER_H
#define FRONTENDS_CONSOLE_TESTS_HOSTILESERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace hostile {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Bytes as a readable C string literal, cut after `max` characters.
inline std::string printable(const std::string& bytes, size_t max = 90) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < max; i++) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (bytes.size() > max) {
        out += "...(" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

// A port nobody listens on right now.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline void setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A connected client socket (close-on-exec), or -1.
inline int connectTo(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

inline bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// What came back on one connection, and how it ended.
struct Reply {
    std::string bytes;
    bool reset = false;    // the server reset the connection
    bool timedOut = false; // neither an end nor a reset within the time given
    bool refused = false;  // could not connect

    // The status code of the answer, or 0 when there is no status line.
    int status() const {
        if (bytes.size() < 12 || bytes.compare(0, 9, "HTTP/1.1 ") != 0) {
            return 0;
        }
        return std::atoi(bytes.substr(9, 3).c_str());
    }
    // What follows the first empty line (the engine ends its lines with "\n", CGI programs
    // often with "\r\n").
    std::string body() const {
        for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
            if (bytes.compare(at + 1, 1, "\n") == 0) {
                return bytes.substr(at + 2);
            }
            if (bytes.compare(at + 1, 2, "\r\n") == 0) {
                return bytes.substr(at + 3);
            }
        }
        return "";
    }
    std::string describe() const {
        if (refused) {
            return "connection refused";
        }
        if (timedOut) {
            return "no answer and no close (" + printable(bytes, 40) + ")";
        }
        if (bytes.empty()) {
            return reset ? "reset without answer" : "closed without answer";
        }
        return printable(bytes.substr(0, bytes.find('\n')), 60);
    }
};

// Reads until the server ends the connection or `timeout` passes.
inline Reply readAll(int fd, std::chrono::milliseconds timeout) {
    Reply reply;
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            reply.timedOut = true;
            return reply;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc == 0) {
            continue; // the next round reports the time-out
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            return reply;
        } else if (errno != EINTR && errno != EAGAIN) {
            reply.reset = true;
            return reply;
        }
    }
}

// One connection: send the bytes (a send refused by a server that already answered is fine),
// optionally end our side, read the answer.
inline Reply exchange(int port, const std::string& request, std::chrono::milliseconds timeout = 45s,
                      bool halfClose = true) {
    const int fd = connectTo(port);
    if (fd < 0) {
        Reply r;
        r.refused = true;
        return r;
    }
    setTimeout(fd, SO_SNDTIMEO, timeout);
    sendAll(fd, request);
    if (halfClose) {
        ::shutdown(fd, SHUT_WR);
    }
    Reply r = readAll(fd, timeout);
    ::close(fd);
    return r;
}

inline Reply get(int port, const std::string& path, std::chrono::milliseconds timeout = 45s) {
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout);
}

// Numbers from /proc/<pid>/status ("VmRSS", "Threads"); -1 when missing.
inline long procStatus(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return -1;
}

inline long openDescriptors(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        n++;
    }
    return ec ? -1 : n;
}

// The descriptor count once connections that were just answered have been closed: the client
// sees the end of an answer a moment before the server closes its socket.
inline long settledDescriptors(pid_t pid) {
    long last = openDescriptors(pid);
    for (int i = 0; i < 50; i++) {
        std::this_thread::sleep_for(100ms);
        const long now = openDescriptors(pid);
        if (now == last) {
            return now;
        }
        last = now;
    }
    return last;
}

inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "children");
        pid_t child;
        while (in >> child) {
            children.push_back(child);
        }
    }
    return children;
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
inline bool processEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return true;
    }
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Bytes waiting unread in the server's end of each established connection to `port`, by the
// client's port (from /proc/net/tcp: a connection no worker reads from keeps its bytes there).
inline std::map<int, long> serverReceiveQueues(int port) {
    std::map<int, long> queues;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %lx:%lx", &localAddr, &localPort,
                        &remoteAddr, &remotePort, &state, &tx, &rx) == 7 &&
            static_cast<int>(localPort) == port && state == 1) {
            queues[static_cast<int>(remotePort)] = static_cast<long>(rx);
        }
    }
    return queues;
}

// ostrel_cmd started in `dir` (which holds cfg/), output in dir/stdout.txt and dir/stderr.txt.
class Server {
public:
    static std::string binary() { return OSTREL_BINARY_DIR "/ostrel_cmd"; }

    explicit Server(const fs::path& dir) : dir(dir) {}
    ~Server() { kill(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts on a free port (another one when the port was taken meanwhile) and waits until a
    // request for `probe` is answered 200.
    bool start(const std::string& probe = "/index.html") {
        for (int attempt = 0; attempt < 5; attempt++) {
            port = freePort();
            writeFile(dir / "cfg/init.txt", initText + "httpPort = " + std::to_string(port) + "\n");
            spawn();
            const auto end = Clock::now() + 60s;
            while (Clock::now() < end && running()) {
                if (get(port, probe, 10s).status() == 200) {
                    return true;
                }
                std::this_thread::sleep_for(50ms);
            }
            kill();
        }
        return false;
    }

    bool running() { return pid > 0 && !waitExit(0ms).has_value(); }

    // The exit code (128 + signal when killed), or nothing when still running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        if (pid <= 0) {
            return exitCode;
        }
        const auto end = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode;
            }
            if (Clock::now() >= end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    void signal(int sig) {
        if (pid > 0) {
            ::kill(pid, sig);
        }
    }

    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    std::string out() const { return readFile(dir / "stdout.txt"); }
    std::string err() const { return readFile(dir / "stderr.txt"); }

    std::string initText = "httpHost = 127.0.0.1\ndocPath = site\n";
    fs::path dir;
    pid_t pid = -1;
    int port = 0;

private:
    void spawn() {
        std::string program = binary();
        std::string level = "--loglevel=0";
        char* argv[] = {program.data(), level.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << program;
        if (rc != 0) {
            pid = -1;
        }
        exitCode.reset();
    }

    std::optional<int> exitCode;
};

} // namespace hostile

#endif

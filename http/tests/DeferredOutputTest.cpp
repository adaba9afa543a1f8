// The output queue against a real socket pair whose peer reads late: nothing waits, and the
// peer gets every byte in the order written, from memory, the spool file and queued files.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http/DeferredOutput.h"
#include "kvbase/core/KvException.h"

namespace {

struct Pair {
    int server = -1;
    int client = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server = fds[0];
        client = fds[1];
        const int small = 4096;
        ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~Pair() {
        ::close(server);
        ::close(client);
    }
    // Everything the peer can read now.
    std::string readNow() const {
        std::string bytes;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
};

// A file with `text`, open for reading; the caller owns the handle.
int fileWith(const std::string& text) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fflush(f);
    const int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    return fd;
}

std::string pattern(size_t size, char seed) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; i++) {
        s[i] = static_cast<char>(seed + i % 23);
    }
    return s;
}

// Pumps as the event loop does, the peer reading as it goes; returns what the peer got.
std::string pumpToEnd(DeferredOutput& out, Pair& pair, bool zeroCopy, std::string got) {
    if (zeroCopy) {
        ::fcntl(pair.server, F_SETFL, ::fcntl(pair.server, F_GETFL) | O_NONBLOCK);
    }
    while (out.getPending() > 0) {
        out.pump(zeroCopy);
        got += pair.readNow();
    }
    return got + pair.readNow();
}

TEST(DeferredOutput, EveryPartArrivesInOrderWhetherPumpedOrFlushed) {
    // Memory, then more than fits in memory (the spool file), a queued file, and memory again.
    const std::string head = pattern(100000, 'a');
    const std::string large = pattern(DeferredOutput::MEMORY_LIMIT + 300000, 'b');
    const std::string file = pattern(200000, 'c');
    const std::string tail = pattern(70000, 'd');
    const std::string expected = head + large + file.substr(1000, 150000) + tail;
    for (const char* way : {"pump", "pump with sendfile", "flush"}) {
        SCOPED_TRACE(way);
        Pair pair;
        DeferredOutput out(pair.server);
        out.send(head.data(), head.size());
        out.send(large.data(), large.size());
        out.sendFile(fileWith(file), 1000, 150000);
        out.send(tail.data(), tail.size());
        // The socket took only a little; everything else waits.
        EXPECT_GT(out.getPending(), expected.size() - head.size());
        std::string got;
        if (std::string(way) == "flush") {
            std::string received;
            std::thread reader([&] {
                char buffer[65536];
                ssize_t n;
                while ((n = ::recv(pair.client, buffer, sizeof buffer, 0)) > 0) {
                    received.append(buffer, static_cast<size_t>(n));
                }
            });
            out.flush();
            ::shutdown(pair.server, SHUT_WR);
            reader.join();
            got = received;
        } else {
            got = pumpToEnd(out, pair, std::string(way) != "pump", "");
        }
        EXPECT_EQ(out.getPending(), 0u);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes arrive in the order written";
    }
}

TEST(DeferredOutput, AFileThatShrankEndsItsPartAndTheRestFollows) {
    Pair pair;
    DeferredOutput out(pair.server);
    const int fd = fileWith(pattern(50000, 'e'));
    out.sendFile(fd, 0, 80000);
    out.send("end", 3);
    const std::string got = pumpToEnd(out, pair, true, "");
    EXPECT_EQ(got, pattern(50000, 'e') + "end");
}

TEST(DeferredOutput, APeerThatLeftFailsThePump) {
    Pair pair;
    DeferredOutput out(pair.server);
    const std::string data = pattern(300000, 'f');
    out.send(data.data(), data.size());
    ::close(pair.client);
    pair.client = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_THROW(out.pump(false), KvSocketException);
}

} // namespace

// Request reading and parsing: the input is what a client sends on one connection. It reaches
// readRequest through a real loopback TCP connection in up to three pieces that arrive one at a
// time (the last four bytes of the input pick the two cuts). A second reading serves the same
// bytes at once from memory on the same connection handle. Both must agree, must leave the body
// unread, and an accepted path must stay inside the document root.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvSocket.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"

namespace {

// Above the header-block bound, so that the bound itself is exercised, but small enough to sit
// in the socket buffers of one connection.
constexpr size_t MAX_INPUT = HTTPRequest::MAX_HEADER_BLOCK + 4096;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_request: %s\n%s\n", what, detail.c_str());
    std::abort();
}

[[noreturn]] void failErrno(const char* what) {
    fail(what, std::strerror(errno));
}

int listener() {
    static int fd = -1;
    if (fd >= 0) {
        return fd;
    }
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        failErrno("cannot listen on 127.0.0.1");
    }
    return fd;
}

// The server end of a fresh connection. Bytes reach it from the client end only when the reader
// asks for more (a peek) and has taken everything sent so far, so every peek sees exactly one
// piece, whatever the timing.
class ArrivingSocket : public KvSocket {
public:
    // The pieces end at cut1, cut2 (both at most size) and size.
    ArrivingSocket(const uint8_t* data, size_t size, size_t cut1, size_t cut2)
        : data(data), size(size), cuts{cut1 < cut2 ? cut1 : cut2, cut1 < cut2 ? cut2 : cut1} {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(listener(), reinterpret_cast<sockaddr*>(&a), &len);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) {
            failErrno("cannot create a socket");
        }
        connectTo(a);
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Reset instead of FIN on close: no TIME_WAIT, so millions of runs keep finding ports.
        linger off{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        // A full buffer ends a piece early instead of blocking this single thread.
        ::ioctl(client, FIONBIO, &one);
        sockaddr_in peer{};
        len = sizeof peer;
        int fd;
        // libFuzzer's timer signals interrupt waiting calls.
        while ((fd = ::accept4(listener(), reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_CLOEXEC)) < 0 &&
               errno == EINTR) {
        }
        if (fd < 0) {
            failErrno("cannot accept");
        }
        init(fd, peer);
        // A reader that waits for bytes that never come is a finding, not a hang.
        setRecvTimeout(10000);
    }

    ~ArrivingSocket() override {
        ::close(client);
        close();
    }

    int read(void* buffer, KvULong bufferSize, bool peek) override {
        if (peek && taken == sent) {
            feed();
        }
        int n = KvSocket::read(buffer, bufferSize, peek);
        if (!peek) {
            taken += static_cast<size_t>(n);
            if (taken > sent) {
                fail("reader took bytes that were never sent", "");
            }
        }
        return n;
    }

    // What readRequest left on the connection, up to the client's end. Reads while sending, so
    // that a body larger than the socket buffers cannot stall.
    size_t drainRest() {
        size_t rest = 0;
        char buffer[8192];
        for (;;) {
            if (taken == sent) {
                feed();
            }
            ssize_t n = ::recv(getHandle(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failErrno("cannot drain the connection");
            }
            if (n == 0) {
                return rest;
            }
            rest += static_cast<size_t>(n);
            taken += static_cast<size_t>(n);
        }
    }

private:
    void connectTo(const sockaddr_in& a) {
        if (::connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            return;
        }
        if (errno != EINTR) {
            failErrno("cannot connect");
        }
        // Interrupted: the connection completes in the background.
        pollfd p = {client, POLLOUT, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(client, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            errno = err;
            failErrno("cannot connect");
        }
    }

    void feed() {
        if (sent == size) {
            if (!shut) {
                ::shutdown(client, SHUT_WR);
                shut = true;
            }
            return;
        }
        size_t end = size;
        for (size_t cut : cuts) {
            if (cut > sent) {
                end = cut;
                break;
            }
        }
        while (sent < end) {
            ssize_t n = ::send(client, data + sent, end - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                if (sent > taken) {
                    return; // the reader makes room first
                }
                continue;
            }
            if (n <= 0) {
                failErrno("cannot send");
            }
            sent += static_cast<size_t>(n);
        }
    }

    const uint8_t* data;
    size_t size;
    size_t cuts[2];
    int client = -1;
    size_t sent = 0;
    size_t taken = 0;
    bool shut = false;
};

// The same connection (for its addresses), but the bytes come from memory, all at once, the way
// readHeaderLines would see them if the whole input had arrived before the first peek.
class MemorySocket : public KvSocket {
public:
    MemorySocket(const KvSocket& connection, const uint8_t* data, size_t size)
        : data(data), size(size) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        init(connection.getHandle(), a);
    }

    ~MemorySocket() override { release(); } // the handle belongs to the real socket

    int read(void* buffer, KvULong bufferSize, bool peek) override {
        if (position == size) {
            throw KvSocketException("Connection was closed.", -6, 0);
        }
        size_t n = size - position < bufferSize ? size - position : bufferSize;
        std::memcpy(buffer, data + position, n);
        if (!peek) {
            position += n;
        }
        return static_cast<int>(n);
    }

    size_t drainRest() const { return size - position; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

struct Outcome {
    std::string text; // error message, or the parsed fields
    std::string scriptName;
    bool rejected = false;
    size_t rest = 0; // bytes left on the connection
};

template <class Socket> Outcome readOnce(Socket& socket) {
    Outcome out;
    HTTPRequest request(nullptr, nullptr);
    try {
        readRequest(socket, "/srv/www", request);
    } catch (const HTTPHeaderException& e) {
        out.rejected = true;
        out.text = e.getMessage().c_str();
        return out;
    }
    out.scriptName = request.scriptName.c_str();
    std::string& t = out.text;
    t += request.method.c_str();
    t += '|';
    t += request.protocol.c_str();
    t += '|';
    t += request.uri.c_str();
    t += '|';
    t += request.scriptName.c_str();
    t += '|';
    t += request.query.c_str();
    t += '|';
    t += request.host.c_str();
    t += '|';
    t += std::to_string(request.contentLength);
    request.headers.reset();
    while (request.headers.hasMoreElements()) {
        t += '|';
        t += request.headers.currentKey().c_str();
        t += ':';
        t += request.headers.currentValue().c_str();
    }
    out.rest = socket.drainRest();
    return out;
}

// Where the header block ends by the reader's rule (carriage returns do not count, a line of
// nothing else is the empty line), or `size` when the input has no empty line.
size_t headerEnd(const uint8_t* data, size_t size) {
    bool blank = true;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            if (blank) {
                return i + 1;
            }
            blank = true;
        } else if (data[i] != '\r') {
            blank = false;
        }
    }
    return size;
}

void checkPath(const std::string& scriptName) {
    if (scriptName.empty() || scriptName[0] != '/') {
        fail("path does not start with '/'", scriptName);
    }
    size_t start = 1;
    for (size_t i = 1; i <= scriptName.size(); i++) {
        if (i == scriptName.size() || scriptName[i] == '/') {
            std::string segment = scriptName.substr(start, i - start);
            if (segment == "." || segment == "..") {
                fail("dot segment in an accepted path", scriptName);
            }
            if (i < scriptName.size() && segment.empty()) {
                fail("empty segment in an accepted path", scriptName);
            }
            start = i + 1;
        }
    }
    for (unsigned char c : scriptName) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            fail("control character or backslash in an accepted path", scriptName);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) {
        return -1;
    }
    size_t cut1 = size >= 2 ? (data[size - 1] | data[size - 2] << 8) % (size + 1) : 0;
    size_t cut2 = size >= 4 ? (data[size - 3] | data[size - 4] << 8) % (size + 1) : 0;
    ArrivingSocket connection(data, size, cut1, cut2);
    MemorySocket memory(connection, data, size);
    Outcome whole = readOnce(memory);
    Outcome pieces = readOnce(connection);
    if (whole.rejected != pieces.rejected || whole.text != pieces.text ||
        whole.rest != pieces.rest) {
        fail("the outcome depends on how the bytes arrive",
             "whole:  " + whole.text + " rest " + std::to_string(whole.rest) +
                 "\npieces: " + pieces.text + " rest " + std::to_string(pieces.rest) + "\ncuts " +
                 std::to_string(cut1) + " " + std::to_string(cut2));
    }
    if (whole.rejected) {
        return 0;
    }
    size_t expectedRest = size - headerEnd(data, size);
    if (whole.rest != expectedRest) {
        fail("readRequest consumed bytes past the header block",
             "left " + std::to_string(whole.rest) + ", expected " + std::to_string(expectedRest));
    }
    checkPath(whole.scriptName);
    return 0;
}

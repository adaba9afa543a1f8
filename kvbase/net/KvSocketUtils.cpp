/*
 * Wraps POSIX socket calls behind the static functions of KvSocketUtils: address conversions and
 * name lookups, whole-block sends, receives that turn errno into KvSocketException codes, and a
 * line reader built on any KvSocketIO. readln relies on the io's read honouring peek, because it
 * peeks at a block and then consumes exactly the bytes of the line. The text results of
 * conversions live in thread-local buffers, so each thread sees only its own last result. ping
 * wakes a listening socket by connecting to it, or by shutting it down.
 */
#include "kvbase/net/KvSocketUtils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/net/KvSocket.h"

namespace {

// Per-thread results of the address conversions and the reverse lookup.
thread_local char g_dottedBuffer[INET_ADDRSTRLEN];
thread_local char g_hostBuffer[NI_MAXHOST];

constexpr int PING_TIMEOUT_MS = 1000;
// How much readln looks at per receive; request lines and headers fit in one block.
constexpr KvULong READLN_BLOCK = 1024;
// Line bytes gather in a chunk of this size and are appended when it fills, so a 600-byte line is
// appended as 255, 255 and 90 bytes.
constexpr KvULong READLN_CHUNK = 255;

// Lets read tell "no data yet" from a receive time-out when recv reports EAGAIN; a failing fcntl
// counts as blocking.
bool isNonBlocking(SOCKET handle) {
    const int flags = fcntl(handle, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Connects a non-blocking socket within PING_TIMEOUT_MS; errno tells why not.
bool connectBounded(SOCKET handle, const sockaddr_in& address) {
    // After EINTR the connect keeps running in the background, so it is finished through poll just
    // like EINPROGRESS.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    pollfd p = {handle, POLLOUT, 0};
    int rc;
    // Waits for writability and restarts the full second after a signal; a result of 0 means the
    // time passed.
    while ((rc = poll(&p, 1, PING_TIMEOUT_MS)) < 0 && errno == EINTR) {
    }
    if (rc == 0) {
        errno = ETIMEDOUT;
        return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only means the attempt ended; SO_ERROR holds the outcome, which is copied into
    // errno for the caller to report.
    if (rc < 0 || getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return false;
    errno = err;
    return err == 0;
}

bool isListening(SOCKET handle) {
    int on = 0;
    socklen_t len = sizeof on;
    // SO_ACCEPTCONN is nonzero only after listen(), so ping never shuts down a connected or unused
    // handle.
    return getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &on, &len) == 0 && on != 0;
}

void appendChunk(KvString& line, const char* chunk, KvULong fill) {
    // The text of a chunk ends at its first zero byte.
    line.append(chunk, static_cast<KvULong>(strnlen(chunk, fill)));
}

} // namespace

void KvSocketUtils::startup() {
    // Writes to a vanished peer must fail, not end the process.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    // The setting is process-wide, so one call to startup is enough, and shutdown leaves it in
    // place.
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGPIPE, &sa, nullptr) != 0)
        throw KvSocketException("This is a wrong WinSock-Version (1.0 or higher required)", -1);
}

void KvSocketUtils::shutdown() {}

KvULong KvSocketUtils::ipAddr2NBO(const char* text) {
    if (text == nullptr)
        return INADDR_NONE;
    in_addr a;
    if (inet_aton(text, &a) == 0)
        return INADDR_NONE;
    return a.s_addr;
}

const char* KvSocketUtils::ipAddr2String(KvULong ip) {
    in_addr a;
    a.s_addr = ip;
    // On failure the buffer is emptied rather than left holding an older result.
    if (inet_ntop(AF_INET, &a, g_dottedBuffer, sizeof g_dottedBuffer) == nullptr)
        g_dottedBuffer[0] = 0;
    return g_dottedBuffer;
}

bool KvSocketUtils::isIpAddress(const char* text) {
    return ipAddr2NBO(text) != INADDR_NONE;
}

void KvSocketUtils::getLocalHost(KvString& name) {
    char buffer[256];
    // One byte is held back and zeroed afterwards, because gethostname need not terminate a
    // truncated name.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        buffer[0] = 0;
    buffer[sizeof buffer - 1] = 0;
    name = buffer;
}

KvULong KvSocketUtils::getLocalIpAddress() {
    KvString name;
    getLocalHost(name);
    return resolveHost(name);
}

void KvSocketUtils::getLocalIpAddress(KvString& text) {
    text = ipAddr2String(getLocalIpAddress());
}

void KvSocketUtils::close(SOCKET handle, int how) {
    ::shutdown(handle, how);
    ::close(handle);
}

void KvSocketUtils::ping(const KvSocket& target) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = target.getIpAddress();
    address.sin_port = htons(static_cast<uint16_t>(target.getPort()));

    // Uses a fresh non-blocking probe socket, so the target's listening handle is never used to
    // connect.
    const SOCKET h = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (h == INVALID_SOCKET)
        throw KvSocketException("Cannot create socket.", -3);
    const bool connected = connectBounded(h, address);
    // errno is saved before shutdown and close can overwrite it, so the exception reports why the
    // connect failed.
    const int err = errno;
    if (connected)
        ::shutdown(h, SHUT_WR);
    ::close(h);
    if (connected)
        return;
    // A listener whose queue is full (or that cannot be reached) still wakes from accept when
    // its socket is shut down.
    const SOCKET listener = target.getHandle();
    if (listener != INVALID_SOCKET && isListening(listener) && ::shutdown(listener, SHUT_RDWR) == 0)
        return;
    // Only when neither the connect nor the listener shutdown worked does ping fail, with the
    // saved error.
    errno = err;
    KvSocket::throwConnectException(address.sin_addr.s_addr, target.getPort());
}

int KvSocketUtils::read(SOCKET handle, void* buffer, KvULong size, KvULong& count, bool peek) {
    if (size == 0) {
        count = 0;
        return 0;
    }
    // Capping at INT_MAX keeps every byte count within the int return value.
    const size_t want = size > INT_MAX ? INT_MAX : size;
    for (;;) {
        const ssize_t n = recv(handle, buffer, want, peek ? MSG_PEEK : 0);
        if (n > 0) {
            count = static_cast<KvULong>(n);
            return static_cast<int>(n);
        }
        // A zero-byte recv means the peer closed the stream in order; it is reported with error
        // code 0, while failures carry errno.
        if (n == 0)
            throw KvSocketException("Connection was closed.", KvSocketException::ID_PEER_CLOSED, 0);
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            // On a blocking socket this is the receive time-out.
            if (isNonBlocking(handle)) {
                count = 0;
                return 0;
            }
            throw KvSocketException("Read timeout", KvSocketException::ID_RECEIVE_TIMEOUT,
                                    static_cast<KvULong>(err));
        }
        // Any other failure, such as a reset connection, is also reported as a closed peer,
        // carrying errno.
        throw KvSocketException("Connection was closed.", KvSocketException::ID_PEER_CLOSED,
                                static_cast<KvULong>(err));
    }
}

bool KvSocketUtils::readln(KvSocketIO* io, KvString& line) {
    // The line is cleared first, so after false it holds only the chunks that were completed.
    line.truncate(0);
    char chunk[READLN_CHUNK + 1];
    KvULong fill = 0;
    char block[READLN_BLOCK];
    try {
        for (;;) {
            // Look at what has arrived, then take exactly the bytes used, so that whatever
            // follows the line stays queued for the next read.
            const int got = io->read(block, sizeof block, true);
            if (got <= 0)
                return false; // non-blocking socket without data
            // Without a line feed, the whole peeked block is consumed and the loop peeks again for
            // the rest of the line.
            KvULong used = static_cast<KvULong>(got);
            bool complete = false;
            for (KvULong i = 0; i < static_cast<KvULong>(got); ++i) {
                const char c = block[i];
                if (c == '\r')
                    continue;
                if (c == '\n') {
                    used = i + 1;
                    complete = true;
                    break;
                }
                chunk[fill++] = c;
                if (fill == READLN_CHUNK) {
                    appendChunk(line, chunk, fill);
                    fill = 0;
                }
            }
            // A read may return fewer bytes than asked, so consumption loops until exactly used
            // bytes are taken.
            for (KvULong taken = 0; taken < used;) {
                const int n = io->read(block, used - taken, false);
                if (n <= 0)
                    return false;
                taken += static_cast<KvULong>(n);
            }
            if (complete) {
                appendChunk(line, chunk, fill);
                return true;
            }
        }
    } catch (const KvSocketException& e) {
        // A closed peer becomes false; time-outs and other errors propagate to the caller.
        if (e.isPeerClosed())
            return false;
        throw;
    }
}

void KvSocketUtils::write(SOCKET handle, const void* data, KvULong size) {
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    // One send even for an empty block: a datagram socket sends an empty datagram.
    do {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE even when startup was never
        // called.
        const ssize_t n = send(handle, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN here means the socket's send time-out passed without progress.
            throw KvSocketException("Cannot write into socket.", -3, static_cast<KvULong>(errno));
        }
        p += n;
        // A short send advances the pointer and sends the rest; for size 0 the single send is all
        // that happens.
        left -= static_cast<size_t>(n);
    } while (left > 0);
}

KvULong KvSocketUtils::resolveHost(const char* host) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // Only IPv4 stream results are requested and the first one is returned; a null host is looked
    // up as an empty name.
    const int rc = getaddrinfo(host ? host : "", nullptr, &hints, &result);
    if (rc == 0 && result != nullptr) {
        const KvULong ip = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(result);
        return ip;
    }
    // errno means something only for EAI_SYSTEM; other getaddrinfo failures are reported with 0.
    const KvULong err = rc == EAI_SYSTEM ? static_cast<KvULong>(errno) : 0;
    if (result != nullptr)
        freeaddrinfo(result);
    KvFormattedString message(512);
    message.format("Cannot resolve host %s", host ? host : "");
    throw KvUnknownHostException(message, -1, err);
}

const char* KvSocketUtils::resolveIpAddress(KvULong ip) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    // NI_NAMEREQD makes a missing name an error instead of returning the dotted address as the
    // name.
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address,
                               g_hostBuffer, sizeof g_hostBuffer, nullptr, 0, NI_NAMEREQD);
    if (rc == 0)
        return g_hostBuffer;
    const KvULong err = rc == EAI_SYSTEM ? static_cast<KvULong>(errno) : 0;
    KvFormattedString message(512);
    message.format("Cannot resolve IP %s", ipAddr2String(ip));
    throw KvUnknownHostException(message, -1, err);
}

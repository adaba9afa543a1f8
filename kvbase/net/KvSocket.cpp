/*
 * Keeps one IPv4 socket handle together with its sockaddr_in address, and wraps the system calls
 * that create, connect, read, write, shut down and query it. Reads and writes go through
 * KvSocketUtils with the stored handle, and the address set by init() is the one connect() uses.
 * Copies and init(KvSocket&) take over the same handle number. close() shuts the handle down with
 * shutdownMode and then closes it, and the destructor calls close().
 */
#include "kvbase/net/KvSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/net/KvSocketUtils.h"

namespace {

// A zeroed IPv4 address: IP 0 and port 0, which stand for every local address and no chosen port.
sockaddr_in anyAddress() {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    return a;
}

bool setIntOption(SOCKET handle, int level, int name, int value) {
    return setsockopt(handle, level, name, &value, sizeof value) == 0;
}

} // namespace

KvSocket::KvSocket()
    : handle(INVALID_SOCKET), address(anyAddress()), eofBytes(0), shutdownMode(SHUT_WR) {}

KvSocket::KvSocket(const KvIPAddress& address) : KvSocket() {
    init(address);
}

KvSocket::KvSocket(SOCKET handle, const sockaddr_in& address) : KvSocket() {
    init(handle, address);
}

KvSocket::KvSocket(const KvSocket& other)
    : KvSocketIO(other), handle(other.handle), address(other.address), eofBytes(other.eofBytes),
      shutdownMode(other.shutdownMode) {}

KvSocket& KvSocket::operator=(const KvSocket& other) {
    handle = other.handle;
    address = other.address;
    eofBytes = other.eofBytes;
    shutdownMode = other.shutdownMode;
    return *this;
}

KvSocket::~KvSocket() {
    close();
}

void KvSocket::init(SOCKET h, const sockaddr_in& a) {
    handle = h;
    address = a;
}

void KvSocket::init(KvULong ip, KvULong port) {
    // The port is checked before the cast, so the 16-bit conversion never truncates. The IP is
    // stored unchanged, already in network order, while a port such as 8080 is byte-swapped by
    // htons.
    KvIPAddress::checkPort(port);
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(static_cast<uint16_t>(port));
}

void KvSocket::init(const KvIPAddress& a) {
    init(a.getIpAddress(), a.getPort());
}

void KvSocket::init(KvSocket& other) {
    handle = other.handle;
    address = other.address;
    eofBytes = other.eofBytes;
    shutdownMode = other.shutdownMode;
}

void KvSocket::create(bool datagram) {
    close(); // a failed start must not leak the previous handle
    handle = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (handle == INVALID_SOCKET)
        throw KvSocketException("Cannot create socket.", -3);
}

void KvSocket::connect() {
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return;
    // An interrupted connect is not restarted; its result is read from SO_ERROR once the socket
    // becomes writable.
    if (errno == EINTR) {
        // The connection goes on in the background: wait for its outcome.
        pollfd p = {handle, POLLOUT, 0};
        int rc;
        while ((rc = poll(&p, 1, -1)) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (rc > 0 && getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            return;
        // Passes the pending socket error on through errno so the exception reports it; if poll
        // itself failed, its errno is kept.
        if (err != 0)
            errno = err;
    }
    throwConnectException(address.sin_addr.s_addr, ntohs(address.sin_port));
}

void KvSocket::write(const char* text) {
    write(static_cast<const void*>(text), std::strlen(text));
}

void KvSocket::write(const KvString& text) {
    write(static_cast<const void*>(text.getBuf()), text.length());
}

void KvSocket::write(const void* data, KvULong size) {
    KvSocketUtils::write(handle, data, size);
}

void KvSocket::writeln(const char* text) {
    write(static_cast<const void*>(text), std::strlen(text));
    // The newline goes out as a second write after the text.
    write(static_cast<const void*>("\n"), 1);
}

void KvSocket::writeln(const KvString& text) {
    write(static_cast<const void*>(text.getBuf()), text.length());
    write(static_cast<const void*>("\n"), 1);
}

int KvSocket::read(void* buffer, KvULong size, bool peek) {
    return KvSocketUtils::read(handle, buffer, size, eofBytes, peek);
}

bool KvSocket::readln(KvString& line) {
    return KvSocketUtils::readln(this, line);
}

void KvSocket::close() {
    if (handle == INVALID_SOCKET)
        return;
    ::shutdown(handle, shutdownMode);
    ::close(handle);
    handle = INVALID_SOCKET;
}

// Hands the handle to the caller, so neither close() nor the destructor closes it afterwards.
SOCKET KvSocket::release() {
    const SOCKET h = handle;
    handle = INVALID_SOCKET;
    return h;
}

void KvSocket::getPeerName(KvIPAddress& out) const {
    sockaddr_in a = anyAddress();
    socklen_t len = sizeof a;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        a = anyAddress();
    out = KvIPAddress(a.sin_addr.s_addr, ntohs(a.sin_port));
}

void KvSocket::getLocalName(KvIPAddress& out) const {
    sockaddr_in a = anyAddress();
    socklen_t len = sizeof a;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        a = anyAddress();
    out = KvIPAddress(a.sin_addr.s_addr, ntohs(a.sin_port));
}

bool KvSocket::setReuseAddress(bool on) {
    return setIntOption(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

bool KvSocket::setRecvTimeout(KvULong timeoutMs) {
    timeval tv;
    tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500,000 µs.
    tv.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    return setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool KvSocket::setRecvBufSize(KvULong size) {
    return setIntOption(handle, SOL_SOCKET, SO_RCVBUF, static_cast<int>(size));
}

bool KvSocket::setSendBufSize(KvULong size) {
    return setIntOption(handle, SOL_SOCKET, SO_SNDBUF, static_cast<int>(size));
}

bool KvSocket::setNonBlocking(bool on) {
    // FIONBIO takes a nonzero int to switch non-blocking mode on and zero to switch it off.
    int value = on ? 1 : 0;
    return ioctl(handle, FIONBIO, &value) == 0;
}

void KvSocket::throwConnectException(KvULong ip, KvULong port) {
    // errno is saved first, since formatting the message could change it before the exception is
    // built.
    const KvULong err = static_cast<KvULong>(errno);
    KvFormattedString message(512);
    message.format("Cannot connect to %s:%u", KvSocketUtils::ipAddr2String(ip), port);
    throw KvSocketException(message, -2, err);
}

void KvSocket::throwBindException(KvULong ip, KvULong port) {
    const KvULong err = static_cast<KvULong>(errno);
    KvFormattedString message(512);
    message.format("Cannot bind to %s:%u", KvSocketUtils::ipAddr2String(ip), port);
    throw KvSocketException(message, -7, err);
}

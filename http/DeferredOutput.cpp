#include "http/DeferredOutput.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvSocketUtils.h"
#include "http/SpoolFile.h"

namespace {

[[noreturn]] void fail(int error) {
    throw KvSocketException("Cannot write into socket.", -3, static_cast<KvULong>(error));
}

// Bytes the socket took without waiting (0 when it takes none now).
size_t sendNow(int socket, const char* data, size_t length) {
    for (;;) {
        const ssize_t n = ::send(socket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        fail(errno);
    }
}

} // namespace

DeferredOutput::~DeferredOutput() {
    if (file >= 0) {
        ::close(file);
    }
}

bool DeferredOutput::drainMemory() {
    while (memorySent < memory.length()) {
        const size_t n = sendNow(socket, reinterpret_cast<const char*>(memory.getBuf()) + memorySent,
                                 memory.length() - memorySent);
        if (n == 0) {
            return false;
        }
        memorySent += static_cast<KvULong>(n);
    }
    memory.truncate(0);
    memorySent = 0;
    return file < 0;
}

void DeferredOutput::send(const void* data, KvULong length) {
    const char* p = static_cast<const char*>(data);
    if (getPending() == 0 || (file < 0 && drainMemory())) {
        const size_t n = sendNow(socket, p, length);
        p += n;
        length -= static_cast<KvULong>(n);
    }
    if (length > 0) {
        keep(p, length);
    }
}

void DeferredOutput::keep(const char* data, KvULong length) {
    if (getPending() + length > TOTAL_LIMIT) {
        fail(ENOBUFS);
    }
    if (file < 0 && memory.length() + length <= MEMORY_LIMIT) {
        memory.append(data, length);
        return;
    }
    if (file < 0) {
        file = SpoolFile::open("ostrel-output");
        if (file < 0) {
            fail(errno);
        }
    }
    if (!SpoolFile::writeAll(file, data, length)) {
        fail(errno);
    }
    fileSize += length;
}

void DeferredOutput::flush() {
    while (memorySent < memory.length()) {
        KvSocketUtils::write(socket, memory.getBuf() + memorySent, memory.length() - memorySent);
        memorySent = memory.length();
    }
    memory.truncate(0);
    memorySent = 0;
    if (file < 0) {
        return;
    }
    char buffer[65536];
    while (fileSent < fileSize) {
        const ssize_t n = ::pread(file, buffer, sizeof buffer, static_cast<off_t>(fileSent));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
        }
        KvSocketUtils::write(socket, buffer, static_cast<KvULong>(n));
        fileSent += static_cast<uint64_t>(n);
    }
    ::close(file);
    file = -1;
    fileSize = 0;
    fileSent = 0;
}

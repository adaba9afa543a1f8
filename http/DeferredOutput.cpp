/*
 * Holds the part of a response that a non-blocking socket has not yet taken, and sends it later in
 * order. Queued bytes live in a deque of parts: memory blocks, ranges of one shared spool file for
 * overflow past MEMORY_LIMIT, and file ranges handed over by sendFile. send writes directly only
 * while nothing is pending, pump drains what the socket takes without waiting, and flush writes
 * everything with blocking writes. memoryKept, spoolKept and pending track queued bytes and must
 * move with each send, pop or file shrink. Socket and file errors throw KvSocketException.
 */
#include "http/DeferredOutput.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kvbase/core/KvException.h"
#include "kvbase/net/KvSocketUtils.h"
#include "http/SpoolFile.h"

namespace {

constexpr size_t BLOCK_SIZE = 65536;

// Every socket, file or buffer failure here uses error code -3, with errno as the detail.
[[noreturn]] void fail(int error) {
    throw KvSocketException("Cannot write into socket.", -3, static_cast<KvULong>(error));
}

// Bytes the socket took without waiting (0 when it takes none now).
size_t sendNow(int socket, const char* data, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, thrown below, instead of SIGPIPE.
        // MSG_DONTWAIT keeps the call from blocking.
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

// Reads a block of a file part; 0 at the end of the file (it shrank under us).
size_t readAt(int file, char* buffer, size_t size, uint64_t offset) {
    for (;;) {
        // pread leaves the descriptor's own file position untouched.
        const ssize_t n = ::pread(file, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            fail(errno);
        }
    }
}

} // namespace

DeferredOutput::~DeferredOutput() {
    while (!parts.empty()) {
        popFront();
    }
    // The spool is closed once here; popFront closes only files that a part owns.
    if (spool >= 0) {
        ::close(spool);
    }
}

void DeferredOutput::popFront() {
    // The descriptor is read before the pop, because the front reference dies with it.
    const int file = parts.front().file;
    if (parts.front().ownsFile) {
        ::close(file);
    }
    parts.pop_front();
    // A long answer to a slow client would otherwise grow the spool file by all it ever held.
    if (file == spool && spool >= 0 && spoolKept == 0 && ::ftruncate(spool, 0) == 0) {
        // With no spool bytes queued the file is empty again, so new spool parts start at offset
        // 0.
        spoolEnd = 0;
    }
}

void DeferredOutput::send(const void* data, KvULong length) {
    const char* p = static_cast<const char*>(data);
    // Queued bytes go first, and a direct send happens only when pump emptied the queue. With 10
    // bytes pending and 4 sent, all new data is kept behind the other 6.
    if (pending > 0) {
        pump(false);
    }
    if (pending == 0) {
        const size_t n = sendNow(socket, p, length);
        p += n;
        length -= static_cast<KvULong>(n);
    }
    if (length > 0) {
        keep(p, length);
    }
}

void DeferredOutput::keep(const char* data, KvULong length) {
    // Files from sendFile are not in this total; only memory and spool bytes count.
    if (memoryKept + spoolKept + length > TOTAL_LIMIT) {
        fail(ENOBUFS);
    }
    // A piece that does not fit in memory as a whole goes entirely to the spool, even if part of
    // it would fit.
    if (memoryKept + length <= MEMORY_LIMIT) {
        if (parts.empty() || parts.back().isFile()) {
            parts.emplace_back();
        }
        parts.back().bytes.append(data, length);
        memoryKept += length;
        pending += length;
        return;
    }
    if (spool < 0) {
        spool = SpoolFile::open("ostrel-output");
        if (spool < 0) {
            fail(errno);
        }
    }
    if (!SpoolFile::writeAll(spool, data, length)) {
        fail(errno);
    }
    Part* last = parts.empty() ? nullptr : &parts.back();
    // A write that directly follows the last spool part extends that part instead of adding one.
    if (last != nullptr && last->file == spool && last->offset + last->length == spoolEnd) {
        last->length += length;
    } else {
        Part part;
        part.file = spool;
        part.offset = spoolEnd;
        part.length = length;
        parts.push_back(std::move(part));
    }
    spoolEnd += length;
    spoolKept += length;
    pending += length;
}

void DeferredOutput::sendFile(int fileHandle, uint64_t offset, uint64_t length) {
    // The handle is owned from here on. It is closed now when empty or if queuing throws, and
    // otherwise by popFront.
    if (length == 0) {
        ::close(fileHandle);
        return;
    }
    Part part;
    part.file = fileHandle;
    part.ownsFile = true;
    part.offset = offset;
    part.length = length;
    try {
        parts.push_back(std::move(part));
    } catch (...) {
        ::close(fileHandle);
        throw;
    }
    pending += length;
}

uint64_t DeferredOutput::pump(bool zeroCopy) {
    uint64_t total = 0;
    while (!parts.empty()) {
        Part& part = parts.front();
        if (!part.isFile()) {
            // A partial send loops once more; the next attempt that takes nothing breaks out,
            // leaving the rest queued.
            const size_t n =
                sendNow(socket, reinterpret_cast<const char*>(part.bytes.getBuf()) + part.sent,
                        part.bytes.length() - part.sent);
            part.sent += static_cast<KvULong>(n);
            memoryKept -= n;
            pending -= n;
            total += n;
            if (part.sent == part.bytes.length()) {
                popFront();
                continue;
            }
            if (n == 0) {
                break;
            }
            continue;
        }
        size_t n = 0;
        bool ended = false;
        if (zeroCopy) {
            // sendfile advances this local copy, not the descriptor's position, and each call
            // sends at most 1 GiB.
            off_t position = static_cast<off_t>(part.offset);
            const size_t want = part.length < (1u << 30) ? static_cast<size_t>(part.length)
                                                         : static_cast<size_t>(1u << 30);
            const ssize_t sent = ::sendfile(socket, part.file, &position, want);
            if (sent > 0) {
                n = static_cast<size_t>(sent);
            } else if (sent == 0) {
                // A return of 0 with bytes still wanted means the file ended early.
                ended = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(errno);
            }
        } else {
            // A look first: a socket that takes nothing costs no read of the file.
            pollfd p{socket, POLLOUT, 0};
            if (::poll(&p, 1, 0) > 0) {
                // Bytes read but not taken by the socket are read again next time, since the
                // offset moves only by n.
                char buffer[BLOCK_SIZE];
                const size_t want =
                    part.length < sizeof buffer ? static_cast<size_t>(part.length) : sizeof buffer;
                const size_t got = readAt(part.file, buffer, want, part.offset);
                if (got == 0) {
                    ended = true;
                } else {
                    n = sendNow(socket, buffer, got);
                }
            }
        }
        if (ended) {
            // The file shrank under us: the client sees the body cut short.
            n = static_cast<size_t>(part.length);
        } else {
            // Skipped bytes of a shrunk file drop from the counters but not from the returned
            // count of bytes sent.
            total += n;
        }
        part.offset += n;
        part.length -= n;
        if (part.file == spool) {
            spoolKept -= n;
        }
        pending -= n;
        if (part.length == 0) {
            popFront();
            continue;
        }
        if (n == 0) {
            break;
        }
    }
    // This is the number of bytes actually written to the socket during this call.
    return total;
}

// Unlike pump, this waits for the socket, so it is the way to end a response with nothing left
// queued.
void DeferredOutput::flush() {
    while (!parts.empty()) {
        Part& part = parts.front();
        if (!part.isFile()) {
            const KvULong left = part.bytes.length() - part.sent;
            KvSocketUtils::write(socket, part.bytes.getBuf() + part.sent, left);
            memoryKept -= left;
            pending -= left;
            popFront();
            continue;
        }
        char buffer[BLOCK_SIZE];
        while (part.length > 0) {
            const size_t want =
                part.length < sizeof buffer ? static_cast<size_t>(part.length) : sizeof buffer;
            const size_t got = readAt(part.file, buffer, want, part.offset);
            // A file that shrank under us ends its part.
            const size_t n = got == 0 ? static_cast<size_t>(part.length) : got;
            if (got > 0) {
                KvSocketUtils::write(socket, buffer, static_cast<KvULong>(got));
            }
            part.offset += n;
            part.length -= n;
            if (part.file == spool) {
                spoolKept -= n;
            }
            pending -= n;
        }
        popFront();
    }
}

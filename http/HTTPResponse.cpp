#include "http/HTTPResponse.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <memory>
#include <random>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvFileInfo.h"
#include "http/HTTPDate.h"
#include "http/HTTPLog.h"

namespace {

constexpr const char* errorPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>%u %s</title>\n"
    "</head><body>\n<h1>%s</h1>\n<p>%s</p>\n</body></html>\n";

constexpr KvULong fileChunk = 65535;

// Sends the whole block; with `more` the kernel holds it back for the bytes that follow.
void sendAll(int fd, const char* data, size_t size, bool more) {
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, flags);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw KvSocketException("Cannot write into socket.", -3, static_cast<KvULong>(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// A blocking sendfile() does not keep the socket's send time-out: while a client that reads
// nothing lets the kernel take a few bytes now and then (its buffers are squeezed), the call
// goes on for ever. So the body goes out non-blocking, and each time-out window must have taken
// at least MIN_PROGRESS bytes.
constexpr uint64_t MIN_PROGRESS = 16384;

// The socket's send time-out (0: none).
std::chrono::milliseconds sendTimeoutOf(int socket) {
    timeval timeout{};
    socklen_t length = sizeof timeout;
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length) != 0) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
}

} // namespace

HTTPResponse::HTTPResponse(HTTPLog* control, KvSocket* socket)
    : socket(socket), status(HTTPStatus::OK), headerOnFirstWrite(false),
      bodyCarriesHeaderEnd(false), headerSent(false), headOnly(false), control(control) {}

HTTPResponse::~HTTPResponse() = default;

void HTTPResponse::addHeader(const char* name, const char* value) {
    KvString line;
    line.assignFormat("%s: %s", name, value);
    headerLines.add(line);
}

void HTTPResponse::addHeaderLine(const char* line) {
    headerLines.add(KvString(line));
}

void HTTPResponse::clearHeaders() {
    headerLines.removeAll();
}

void HTTPResponse::setStatus(const HTTPStatus& status) {
    this->status = status;
}

void HTTPResponse::setStatus(unsigned code) {
    status = lookupStatus(code);
}

namespace {

// Whether `line` is a field of that name (any case).
bool isField(const KvString& line, const char* name) {
    const size_t n = std::strlen(name);
    return line.length() > n && line.getBuf()[n] == ':' &&
           strncasecmp(line.c_str(), name, n) == 0;
}

} // namespace

void HTTPResponse::buildHeader(KvString& out) const {
    KvString date;
    formatHttpDateNow(date);
    out.assignFormat("HTTP/1.1 %u %s\r\nServer: %s\r\nDate: %s\r\n", status.getCode(),
                     status.getText(), SERVER_TEXT, date.c_str());
    for (auto* n = headerLines.getFirst(); n != nullptr; n = n->next) {
        // The server says these once, itself: a second Date or Connection confuses clients.
        if (isField(n->value, "Date") || isField(n->value, "Connection")) {
            continue;
        }
        out += n->value;
        out += "\r\n";
    }
    out += "Connection: close\r\n";
    if (control != nullptr && control->isLogged(HTTPLog::LOG_HEADERS)) {
        // Logged with plain line ends, as every other log text.
        KvString logged(out.length());
        for (KvULong i = 0; i < out.length(); i++) {
            if (out.getBuf()[i] != '\r') {
                logged.append(static_cast<int>(out.getBuf()[i]));
            }
        }
        control->log(logged, HTTPLog::LOG_HEADERS);
    }
    if (!bodyCarriesHeaderEnd) {
        out += "\r\n";
    }
}

void HTTPResponse::noteFailure(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        sendTimedOut = true;
    }
}

void HTTPResponse::transmit(const void* data, KvULong length) {
    try {
        if (deferred != nullptr) {
            deferred->send(data, length);
        } else {
            socket->write(data, length);
        }
    } catch (KvSocketException& e) {
        noteFailure(static_cast<int>(e.getSysErrCode()));
        throw;
    }
}

void HTTPResponse::sendFileBody(int fileHandle, off_t position, KvULong remaining) {
    const int fd = socket->getHandle();
    const std::chrono::milliseconds window = sendTimeoutOf(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    const bool nonBlocking = window.count() > 0 && flags >= 0 &&
                             ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    auto windowStart = std::chrono::steady_clock::now();
    uint64_t windowBytes = 0;
    int error = 0;
    while (remaining > 0 && error == 0) {
        const ssize_t n = ::sendfile(fd, fileHandle, &position, remaining);
        if (n > 0) {
            remaining -= static_cast<KvULong>(n);
            windowBytes += static_cast<uint64_t>(n);
        } else if (n == 0) {
            break; // the file shrank under us
        } else if (errno != EINTR && errno != EAGAIN) {
            error = errno;
            break;
        } else if (errno == EAGAIN && nonBlocking) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                windowStart + window - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        }
        if (nonBlocking && std::chrono::steady_clock::now() - windowStart >= window) {
            if (windowBytes < MIN_PROGRESS) {
                error = EAGAIN;
            }
            windowStart = std::chrono::steady_clock::now();
            windowBytes = 0;
        }
    }
    if (nonBlocking) {
        ::fcntl(fd, F_SETFL, flags);
    }
    if (error != 0) {
        noteFailure(error);
        throw KvSocketException("Cannot write into socket.", -3, static_cast<KvULong>(error));
    }
}

void HTTPResponse::setOutputQueued() {
    queued = true;
    setDeferredOutput(true);
}

std::unique_ptr<DeferredOutput> HTTPResponse::takeOutput() {
    return std::move(deferred);
}

void HTTPResponse::setDeferredOutput(bool on) {
    if (on || queued) {
        if (deferred == nullptr) {
            deferred = std::make_unique<DeferredOutput>(socket->getHandle());
        }
        return;
    }
    if (deferred == nullptr) {
        return;
    }
    std::unique_ptr<DeferredOutput> kept = std::move(deferred);
    try {
        kept->flush();
    } catch (KvSocketException& e) {
        noteFailure(static_cast<int>(e.getSysErrCode()));
        throw;
    }
}

void HTTPResponse::sendHeader() {
    KvString text;
    buildHeader(text);
    transmit(text.getBuf(), text.length());
    headerSent = true;
}

void HTTPResponse::write(const void* data, KvULong length) {
    if ((bodyCarriesHeaderEnd || headerOnFirstWrite) && !headerSent) {
        // Header and first data in one send: no small segment waiting on Nagle.
        KvString text;
        buildHeader(text);
        if (bodyCarriesHeaderEnd) {
            // The data completes the header block (CGI): it goes out up to the block's end.
            text.append(static_cast<const char*>(data), length);
        } else if (!headOnly) {
            text.append(static_cast<const char*>(data), length);
        }
        transmit(text.getBuf(), text.length());
        headerSent = true;
        return;
    }
    if (headOnly && !bodyCarriesHeaderEnd) {
        return; // HEAD: the headers are the whole answer
    }
    transmit(data, length);
}

bool HTTPResponse::namesEntityTag(const char* list, const KvString& etag, bool weakComparison) {
    const char* p = list;
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    if (*p == '*') {
        return true;
    }
    // The server's own tag is strong: a W/ on it is never there.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',') {
            p++;
        }
        bool weak = false;
        if (p[0] == 'W' && p[1] == '/') {
            weak = true;
            p += 2;
        }
        if (*p != '"') {
            return false;
        }
        const char* close = std::strchr(p + 1, '"');
        if (close == nullptr) {
            return false;
        }
        const size_t length = static_cast<size_t>(close - p + 1);
        if ((weakComparison || !weak) && !etag.isEmpty() && length == etag.length() &&
            std::memcmp(p, etag.c_str(), length) == 0) {
            return true;
        }
        p = close + 1;
    }
}

void HTTPResponse::appendHtmlEscaped(KvString& out, const char* text) {
    const char* run = text;
    for (const char* p = text;; p++) {
        const char* entity;
        switch (*p) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        case 0:
            out.append(run, static_cast<KvULong>(p - run));
            return;
        default:
            continue;
        }
        out.append(run, static_cast<KvULong>(p - run));
        out += entity;
        run = p + 1;
    }
}

void HTTPResponse::sendError(const HTTPStatus& status, const char* message,
                             bool ignoreSocketErrors) {
    if (message == nullptr) {
        message = "";
    }
    if (headerSent) {
        // A second header block would land inside the body the client is reading.
        if (control != nullptr) {
            KvFormattedString text(HTTPLog::TEXT_LATE_ERROR, status.getCode(), status.getText(),
                                   message);
            control->log(text, HTTPLog::LOG_ERROR);
        }
        return;
    }
    bodyCarriesHeaderEnd = false;
    clearHeaders();
    addHeader("Content-Type", "text/html");
    setStatus(status);
    try {
        KvString escaped;
        appendHtmlEscaped(escaped, message);
        KvString text;
        buildHeader(text);
        if (!headOnly) {
            text.appendFormat(errorPage, status.getCode(), status.getText(), status.getText(),
                              escaped.c_str());
        }
        transmit(text.getBuf(), text.length());
        headerSent = true;
    } catch (KvSocketException&) {
        if (!ignoreSocketErrors) {
            throw;
        }
    }
}

void HTTPResponse::sendRedirect(const char* location) {
    if (headerSent) {
        if (control != nullptr) {
            KvFormattedString text(HTTPLog::TEXT_LATE_ERROR,
                                   HTTPStatus::MOVED_PERMANENTLY.getCode(),
                                   HTTPStatus::MOVED_PERMANENTLY.getText(), location);
            control->log(text, HTTPLog::LOG_ERROR);
        }
        return;
    }
    bodyCarriesHeaderEnd = false;
    clearHeaders();
    addHeader("Location", location);
    setStatus(HTTPStatus::MOVED_PERMANENTLY);
    sendHeader();
}

bool HTTPResponse::copyFileRange(KvFile& file, KvULong start, KvULong count, bool atStart) {
    // Positions are signed 32-bit: reach starts beyond 2 GiB in two steps. A file opened for
    // this answer is at its start already.
    const KvULong first = start < 0x7FFFFFFFu ? start : 0x7FFFFFFFu;
    if (start > 0 || !atStart) {
        file.setPos(static_cast<int>(first));
    }
    if (start > first) {
        file.skip(static_cast<int>(start - first));
    }
    // Small files are the common case: a block of their own size spares the allocator a large
    // block per request.
    std::unique_ptr<char[]> buffer(new char[count < fileChunk ? count : fileChunk]);
    while (count > 0) {
        KvULong n = count < fileChunk ? count : fileChunk;
        bool shorter = false;
        try {
            file.read(buffer.get(), n);
        } catch (KvEOFException&) {
            n = file.getEOFBytes();
            shorter = true;
        }
        if (n > 0) {
            write(buffer.get(), n);
        }
        if (shorter) {
            return false;
        }
        count -= n;
    }
    return true;
}

void HTTPResponse::sendFile(const char* path, const char* mimeType, const FileRequest& request) {
    try {
        KvFile file;
        file.open(path, false);
        // One look at the open file gives both its size and its time.
        KvFileInfo info;
        file.getFileInfo(info);
        if (info.getFileSize() > 0xFFFFFFFF) {
            throw KvFileException("Cannot get file size.", -5, EOVERFLOW);
        }
        KvULong size = static_cast<KvULong>(info.getFileSize());
        if (control != nullptr && control->isLogged(HTTPLog::LOG_REQUEST)) {
            KvString text;
            text.assignFormat(HTTPLog::TEXT_SEND_FILE, path, size, mimeType);
            control->log(text, HTTPLog::LOG_REQUEST);
        }
        KvString lastModified;
        formatHttpDate(static_cast<int64_t>(info.getTimeLastModified()), lastModified);

        // Device and inode tell files apart, size and the time in nanoseconds their versions,
        // even two writes within one second.
        KvString etag;
        struct stat st;
        if (file.getFileHandle() >= 0 && ::fstat(file.getFileHandle(), &st) == 0) {
            etag.assignFormat("\"%llx-%llx-%llx-%llx\"", static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino),
                              static_cast<unsigned long long>(st.st_size),
                              static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                                  static_cast<unsigned long long>(st.st_mtim.tv_nsec));
        }
        const int64_t modified = static_cast<int64_t>(info.getTimeLastModified());
        int64_t since = 0;
        const char* failed = nullptr;
        if (*request.ifMatch != 0) {
            if (!namesEntityTag(request.ifMatch, etag, false)) {
                failed = "If-Match";
            }
        } else if (*request.ifUnmodifiedSince != 0 &&
                   parseHttpDate(request.ifUnmodifiedSince, since) && modified > since) {
            failed = "If-Unmodified-Since";
        }
        if (failed != nullptr) {
            KvFormattedString message("%s does not hold for the current version.", failed);
            sendError(lookupStatus(412), message, false);
            return;
        }
        // If-None-Match is the finer test: when present, the date is not asked.
        bool unchanged = false;
        if (*request.ifNoneMatch != 0) {
            unchanged = namesEntityTag(request.ifNoneMatch, etag, true);
            if (unchanged && !request.getOrHead) {
                KvFormattedString message("If-None-Match does not hold for the current version.");
                sendError(lookupStatus(412), message, false);
                return;
            }
        } else if (request.getOrHead && *request.ifModifiedSince != 0 &&
                   parseHttpDate(request.ifModifiedSince, since) && since >= modified) {
            unchanged = true;
        }
        if (unchanged) {
            if (!etag.isEmpty()) {
                addHeader("ETag", etag);
            }
            setStatus(HTTPStatus::NOT_MODIFIED);
            sendHeader();
            return;
        }

        // Ranges apply unless an If-Range names another version.
        // An entity tag there is compared strongly; a date only as the exact Last-Modified text.
        const char* ifRange = request.ifRange;
        const bool tagged = ifRange[0] == '"' || (ifRange[0] == 'W' && ifRange[1] == '/');
        const bool otherVersion = *ifRange != 0 && (tagged ? !namesEntityTag(ifRange, etag, false)
                                                           : lastModified.compare(ifRange) != 0);
        const bool partial = request.hasRange && !otherVersion;
        // The file may have shrunk since the ranges were read against it.
        std::vector<ByteRange> ranges;
        if (partial) {
            for (const ByteRange& r : request.ranges) {
                if (r.first < size) {
                    ranges.push_back({r.first, r.last < size ? r.last : size - 1});
                }
            }
            if (ranges.empty()) {
                KvString unsatisfied;
                unsatisfied.assignFormat("bytes */%u", size);
                addHeader("Content-Range", unsatisfied);
                setStatus(HTTPStatus::RANGE_NOT_SATISFIABLE);
                sendHeader();
                return;
            }
        }
        KvULong start = 0;
        KvULong remaining = size;
        KvString number;
        if (ranges.size() == 1) {
            start = ranges[0].first;
            remaining = ranges[0].last - start + 1;
            number.assignFormat("bytes %u-%u/%u", start, ranges[0].last, size);
        }
        headerOnFirstWrite = true;
        if (ranges.size() > 1) {
            // Each part: delimiter, its own Content-Type and Content-Range, the bytes.
            std::random_device random;
            KvString boundary;
            boundary.assignFormat("%08x%08x", random(), random());
            std::vector<KvString> heads(ranges.size());
            uint64_t length = 0;
            for (size_t i = 0; i < ranges.size(); i++) {
                heads[i].assignFormat("%s--%s\r\nContent-Type: %s\r\nContent-Range: bytes "
                                      "%u-%u/%u\r\n\r\n",
                                      i == 0 ? "" : "\r\n", boundary.c_str(), mimeType,
                                      ranges[i].first, ranges[i].last, size);
                length += heads[i].length() + (ranges[i].last - ranges[i].first + 1);
            }
            KvString tail;
            tail.assignFormat("\r\n--%s--\r\n", boundary.c_str());
            length += tail.length();
            KvString type;
            type.assignFormat("multipart/byteranges; boundary=%s", boundary.c_str());
            addHeader("Content-Type", type);
            addHeader("Last-Modified", lastModified);
            if (!etag.isEmpty()) {
                addHeader("ETag", etag);
            }
            number.assignFormat("%llu", static_cast<unsigned long long>(length));
            addHeader("Content-Length", number);
            setStatus(HTTPStatus::PARTIAL_CONTENT);
            if (request.head) {
                sendHeader();
                return;
            }
            for (size_t i = 0; i < ranges.size(); i++) {
                write(heads[i].getBuf(), heads[i].length());
                if (!copyFileRange(file, ranges[i].first, ranges[i].last - ranges[i].first + 1,
                                   false)) {
                    return; // the file shrank under us: the client sees the body cut short
                }
            }
            write(tail.getBuf(), tail.length());
            return;
        }
        addHeader("Content-Type", mimeType);
        addHeader("Last-Modified", lastModified);
        if (!etag.isEmpty()) {
            addHeader("ETag", etag);
        }
        if (partial) {
            setStatus(HTTPStatus::PARTIAL_CONTENT);
            addHeader("Content-Range", number);
        } else {
            // No range, or an If-Range that no longer holds: the whole file.
            setStatus(HTTPStatus::OK);
            number.assignFormat("%u", size);
            addHeader("Content-Length", number);
            if (!request.hasRange) {
                addHeader("Accept-Ranges", "bytes");
            }
        }

        // HEAD: the same status and headers as GET, without the body.
        if (request.head || remaining == 0) {
            sendHeader();
            return;
        }
        if (remaining > fileChunk && path[0] != '$') {
            // Beyond one block the body goes from the file straight to the socket; the header
            // is held back by the kernel and leaves with the first body bytes. (A repository
            // member has no descriptor of its own.)
            KvString text;
            buildHeader(text);
            if (deferred != nullptr) {
                // The event loop sends the body straight from the file.
                const int copy = ::fcntl(file.getFileHandle(), F_DUPFD_CLOEXEC, 0);
                if (copy < 0) {
                    throw KvFileException("Cannot read file.", -1, static_cast<KvULong>(errno));
                }
                transmit(text.getBuf(), text.length());
                headerSent = true;
                deferred->sendFile(copy, start, remaining);
                return;
            }
            try {
                sendAll(socket->getHandle(), text.c_str(), text.length(), true);
            } catch (KvSocketException& e) {
                noteFailure(static_cast<int>(e.getSysErrCode()));
                throw;
            }
            headerSent = true;
            off_t position = static_cast<off_t>(start);
            sendFileBody(file.getFileHandle(), position, remaining);
            return;
        }
        copyFileRange(file, start, remaining, true);
        if (!headerSent) {
            sendHeader();
        }
    } catch (KvSocketException&) {
        // The client went away.
    } catch (KvException& e) {
        if (control != nullptr) {
            KvString text;
            text.assignFormat(HTTPLog::TEXT_CANNOT_SEND_FILE, path, e.toString().c_str());
            control->log(text, HTTPLog::LOG_ERROR);
        }
        sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), false);
    }
}

/*
 * Writes an HTTP/1.1 response to a socket. Header lines are collected, and buildHeader puts the
 * status and Server line before them and Connection: close after them. The block is sent alone by
 * sendHeader, or joined with the first body bytes in write. Once headerSent is set, sendError and
 * sendRedirect only log. sendFile serves a file with conditional and single-range handling.
 */
#include "server/HTTPResponse.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvFileInfo.h"
#include "server/OstrelControl.h"

namespace {

// Arguments: code and reason for the title, the reason again as the heading, then the message,
// which must already be HTML-escaped.
constexpr const char* errorPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>%u %s</title>\n"
    "</head><body>\n<h1>%s</h1>\n<p>%s</p>\n</body></html>\n";

constexpr KvULong fileChunk = 65535;

// "Sun, 06 Nov 1994 08:49:37 GMT", in UTC and with English names whatever the locale.
KvString httpDate(time_t t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // gmtime_r fills this local struct instead of a shared buffer. tm_wday 0 is Sunday and tm_mon
    // 0 is January, which matches the tables.
    struct tm tm {};
    gmtime_r(&t, &tm);
    KvString out;
    out.assignFormat("%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                     months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

} // namespace

// Starts at 200 OK with nothing sent. control may be null, and then nothing is logged.
HTTPResponse::HTTPResponse(OstrelControl* control, KvSocket* socket)
    : socket(socket), status(HTTPStatus::OK), headerOnFirstWrite(false),
      bodyCarriesHeaderEnd(false), headerSent(false), control(control) {}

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

// Lines end with a bare "\n". The header is logged before its closing blank line is added, and
// that line is left out while bodyCarriesHeaderEnd is set, so the bytes written next must end the
// header themselves.
void HTTPResponse::buildHeader(KvString& out) const {
    out.assignFormat("HTTP/1.1 %u %s\nServer: %s\n", status.getCode(), status.getText(),
                     SERVER_TEXT);
    for (auto* n = headerLines.getFirst(); n != nullptr; n = n->next) {
        out += n->value;
        out += "\n";
    }
    out += "Connection: close\n";
    if (control != nullptr) {
        control->log(out, OstrelControl::LOG_HEADERS);
    }
    if (!bodyCarriesHeaderEnd) {
        out += "\n";
    }
}

void HTTPResponse::sendHeader() {
    KvString text;
    buildHeader(text);
    socket->write(text);
    headerSent = true;
}

void HTTPResponse::write(const void* data, KvULong length) {
    // Either flag makes the first write carry the header. Once headerSent is set, every write goes
    // straight to the socket.
    if ((bodyCarriesHeaderEnd || headerOnFirstWrite) && !headerSent) {
        // Header and first data in one send: no small segment waiting on Nagle.
        KvString text;
        buildHeader(text);
        text.append(static_cast<const char*>(data), length);
        socket->write(text);
        headerSent = true;
        return;
    }
    socket->write(data, length);
}

int HTTPResponse::read(void* buffer, KvULong size) {
    return socket->read(buffer, size, false);
}

void HTTPResponse::appendHtmlEscaped(KvString& out, const char* text) {
    // Copies unchanged runs in one append each. run marks the first byte not yet copied; at each
    // special character the bytes before it go out, then its entity. Example: "a<b" appends "a",
    // then "&lt;", then "b" at the terminating zero.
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
            // continue leaves the switch and advances p, so ordinary bytes stay in the current
            // run.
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
            KvFormattedString text(OstrelControl::TEXT_LATE_ERROR, status.getCode(),
                                   status.getText(), message);
            control->log(text, OstrelControl::LOG_ERROR);
        }
        return;
    }
    // Reset so that the error header ends with its own blank line, whatever a handler had set; the
    // handler's header lines are dropped too.
    bodyCarriesHeaderEnd = false;
    clearHeaders();
    addHeader("Content-Type", "text/html");
    setStatus(status);
    try {
        KvString escaped;
        appendHtmlEscaped(escaped, message);
        KvString text;
        buildHeader(text);
        text.appendFormat(errorPage, status.getCode(), status.getText(), status.getText(),
                          escaped.c_str());
        socket->write(text);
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
            KvFormattedString text(OstrelControl::TEXT_LATE_ERROR,
                                   HTTPStatus::MOVED_PERMANENTLY.getCode(),
                                   HTTPStatus::MOVED_PERMANENTLY.getText(), location);
            control->log(text, OstrelControl::LOG_ERROR);
        }
        return;
    }
    bodyCarriesHeaderEnd = false;
    clearHeaders();
    addHeader("Location", location);
    setStatus(HTTPStatus::MOVED_PERMANENTLY);
    sendHeader();
}

void HTTPResponse::sendFile(const char* path, const char* mimeType, bool headRequest,
                            const char* condition, KvULong rangeStart, KvULong rangeEnd,
                            bool hasRange) {
    try {
        KvFile file;
        file.open(path, false);
        KvULong size = file.getSize();
        if (control != nullptr) {
            KvString text;
            text.assignFormat(OstrelControl::TEXT_SEND_FILE, path, size, mimeType);
            control->log(text, OstrelControl::LOG_REQUEST);
        }
        KvFileInfo info;
        file.getFileInfo(info);
        KvString lastModified = httpDate(static_cast<time_t>(info.getTimeLastModified()));
        addHeader("Date", httpDate(time(nullptr)));

        bool conditional = condition != nullptr && *condition != 0;
        // The condition is compared as exact text with the Last-Modified string, so it matches
        // only the same second in the same format.
        bool matches = conditional && lastModified.compare(condition) == 0;
        // Example: no range and a matching date give 304, with only the Date header added.
        if (matches && !hasRange) {
            setStatus(HTTPStatus::NOT_MODIFIED);
            sendHeader();
            return;
        }

        KvULong start = 0;
        KvULong remaining = size;
        KvString number;
        // A range applies unless an If-Range names another version.
        bool partial = hasRange && (!conditional || matches);
        if (partial) {
            // A rangeEnd of 0, or one past the file, means up to the last byte. Example: size 1000
            // and range 200 to 0 give end 999, remaining 800 and "bytes 200-999/1000".
            KvULong end = rangeEnd > 0 && rangeEnd < size ? rangeEnd : size - 1;
            if (size == 0 || rangeStart >= size || end < rangeStart) {
                number.assignFormat("bytes */%u", size);
                addHeader("Content-Range", number);
                setStatus(HTTPStatus::RANGE_NOT_SATISFIABLE);
                sendHeader();
                return;
            }
            start = rangeStart;
            remaining = end - start + 1;
            number.assignFormat("bytes %u-%u/%u", start, end, size);
        }
        addHeader("Content-Type", mimeType);
        addHeader("Last-Modified", lastModified);
        // From here on, the header waits for the first body chunk so that both go out in one
        // socket write.
        headerOnFirstWrite = true;
        if (partial) {
            setStatus(HTTPStatus::PARTIAL_CONTENT);
            addHeader("Content-Range", number);
        } else {
            // No range, or an If-Range that no longer holds: the whole file.
            setStatus(HTTPStatus::OK);
            number.assignFormat("%u", size);
            addHeader("Content-Length", number);
            if (!hasRange) {
                addHeader("Accept-Ranges", "bytes");
            }
        }

        // HEAD: the same status and headers as GET, without the body.
        if (headRequest || remaining == 0) {
            sendHeader();
            return;
        }
        // Positions are signed 32-bit: reach starts beyond 2 GiB in two steps.
        KvULong first = start < 0x7FFFFFFFu ? start : 0x7FFFFFFFu;
        if (first > 0) {
            file.setPos(static_cast<int>(first));
        }
        if (start > first) {
            file.skip(static_cast<int>(start - first));
        }
        std::unique_ptr<char[]> buffer(new char[fileChunk]);
        bool written = false;
        while (remaining > 0) {
            KvULong count = remaining < fileChunk ? remaining : fileChunk;
            try {
                file.read(buffer.get(), count);
            } catch (KvEOFException&) {
                // The file shrank under us: send what there is and end.
                count = file.getEOFBytes();
                // Setting remaining to count makes the subtraction below end the loop after this
                // chunk.
                remaining = count;
            }
            if (count > 0) {
                write(buffer.get(), count);
                written = true;
            }
            remaining -= count;
        }
        // Reached when nothing could be read, so the client still gets the prepared header.
        if (!written) {
            sendHeader();
        }
    } catch (KvSocketException&) {
        // The client went away.
    } catch (KvException& e) {
        if (control != nullptr) {
            KvString text;
            text.assignFormat(OstrelControl::TEXT_CANNOT_SEND_FILE, path, e.toString().c_str());
            control->log(text, OstrelControl::LOG_ERROR);
        }
        // If the header already went out, sendError only logs. Otherwise an error page replaces
        // the file, and a socket failure while sending it propagates, because false is passed.
        sendError(HTTPStatus::INTERNAL_SERVER_ERROR, e.getMessage(), false);
    }
}

#ifndef HTTP_HTTPRESPONSE_H
#define HTTP_HTTPRESPONSE_H

#include <sys/types.h>

#include <memory>
#include <vector>

#include "http/DeferredOutput.h"
#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvSocket.h"
#include "http/HTTPStatus.h"
#include "http/OstrelProduct.h"

class HTTPLog;
class KvFile;

// The response writer of one request, bound to the worker's connection. Header block: status
// line (always HTTP/1.1), Server line, Date line, the collected lines (less any Date or
// Connection line of their own), "Connection: close", each ended by CR LF. Nothing is sent
// implicitly. Used by one thread only.
class HTTPResponse {
public:
    static constexpr const char* SERVER_TEXT = OstrelProduct::SERVER_TEXT;

    // Bytes first to last of a file, both included.
    struct ByteRange {
        KvULong first;
        KvULong last;
    };

    // What a client asked of a static file. Empty texts: no such header.
    struct FileRequest {
        bool head = false;
        // GET or HEAD: a matching If-None-Match is 304 (412 otherwise), If-Modified-Since counts.
        bool getOrHead = true;
        const char* ifMatch = "";
        const char* ifNoneMatch = "";
        const char* ifModifiedSince = "";
        const char* ifUnmodifiedSince = "";
        const char* ifRange = "";
        // A byte Range that applies; `ranges` in order, apart, within the file (none: 416).
        bool hasRange = false;
        std::vector<ByteRange> ranges;
    };

    // No header lines, status 200 "OK", all flags clear.
    // `log` (may be null) receives the header blocks (level 3) and late errors (level -1).
    HTTPResponse(HTTPLog* log, KvSocket* socket);
    // Never sends anything.
    ~HTTPResponse();

    HTTPResponse(const HTTPResponse&) = delete;
    HTTPResponse& operator=(const HTTPResponse&) = delete;

    // Appends the line "name: value".
    void addHeader(const char* name, const char* value);
    // Appends `line` unchanged.
    void addHeaderLine(const char* line);
    void clearHeaders();

    void setStatus(const HTTPStatus& status);
    // Through lookupStatus: codes missing from the table get "Unknown status".
    void setStatus(unsigned code);
    const HTTPStatus& getStatus() const { return status; }

    // The first write() sends the header block before its data.
    void setHeaderOnFirstWrite(bool on) { headerOnFirstWrite = on; }
    // The header block goes out without its closing empty line, on the first write() at the
    // latest; the body supplies further header lines and the empty line (CGI output).
    void setBodyCarriesHeaderEnd(bool on) { bodyCarriesHeaderEnd = on; }
    // The answer to a HEAD request: header blocks go out, body bytes (of scripts and error pages
    // alike) are dropped.
    void setHeadOnly(bool on) { headOnly = on; }
    bool isHeadOnly() const { return headOnly; }
    bool isHeaderOnFirstWrite() const { return headerOnFirstWrite; }
    bool isBodyCarriesHeaderEnd() const { return bodyCarriesHeaderEnd; }
    // The header block or an error page has gone out.
    bool isHeaderSent() const { return headerSent; }

    // Writes the header block (logged at level 3 without its empty line) in one write. Does
    // not look at isHeaderSent(). A socket failure (KvSocketException) passes on and leaves the
    // header unsent.
    void sendHeader();
    // Body bytes; a pending header block (see the two flags) leaves in the same write.
    // KvSocketException -3 on failure.
    void write(const void* data, KvULong length);
    // HTML error page (message HTML-escaped), no Content-Length: the page ends with the
    // connection. A KvSocketException is swallowed when ignoreSocketErrors is true, else thrown.
    // Once the response has begun, no page is sent: the failure is logged at level -1 and the
    // connection is left to close.
    void sendError(const HTTPStatus& status, const char* message, bool ignoreSocketErrors);
    // 301 with a Location line and no body.
    void sendRedirect(const char* location);

    // Static delivery of a file with Last-Modified, a strong ETag, byte ranges and conditional
    // requests (part of the request dispatch). If-Match, else If-Unmodified-Since, that does not
    // hold: 412. If-None-Match naming the ETag (weakly, or "*"): 304; without it, an
    // If-Modified-Since date at or after the file's time: 304 (an invalid date is ignored).
    // Ranges apply unless an If-Range names another version (the ETag, strongly, or the
    // Last-Modified text). One range is a 206 with Content-Range, several a multipart/byteranges
    // body.
    void sendFile(const char* path, const char* mimeType, const FileRequest& request);

    // Whether an If-Match or If-None-Match value names `etag`: "*" names any, a list each
    // entity tag in it. Weak comparison ignores a W/ on either side; strong comparison never
    // matches a weak tag. An unreadable entry ends the list.
    static bool namesEntityTag(const char* list, const KvString& etag, bool weakComparison);

    // Appends `text` with & < > " ' replaced by their HTML entities.
    static void appendHtmlEscaped(KvString& out, const char* text);

    // On: every later write (header blocks, body, error pages) hands the socket only what it
    // takes at once and keeps the rest (see DeferredOutput), so the caller never waits on the
    // client. Off: what was kept is sent now, blocking; a socket failure passes on.
    void setDeferredOutput(bool on);
    // For an answer that an event loop finishes: every write is deferred from the start, a
    // large file is queued rather than sent, and setDeferredOutput(false) keeps the queue.
    void setOutputQueued();
    // What is still to be sent (null when nothing was ever deferred); the response writes
    // nothing more.
    std::unique_ptr<DeferredOutput> takeOutput();
    // A write found the client reading nothing for the whole send time-out.
    bool hasSendTimedOut() const { return sendTimedOut; }

    KvSocket* getSocket() const { return socket; }
    HTTPLog* getLog() const { return control; }

private:
    // Status line, Server line, header lines, "Connection: close", logged at level 3, then the
    // empty line unless the body carries it.
    void buildHeader(KvString& out) const;
    // Every write to the client but the file body goes through here.
    void transmit(const void* data, KvULong length);
    void noteFailure(int error);
    // The body of a large file straight from `fileHandle` to the socket, under the send
    // time-out (see the source).
    void sendFileBody(int fileHandle, off_t position, KvULong remaining);
    // `count` bytes of `file` from `start` through write(); false when the file was shorter.
    // `atStart`: nothing has been read of the file since it was opened.
    bool copyFileRange(KvFile& file, KvULong start, KvULong count, bool atStart);

    KvSocket* socket;
    std::unique_ptr<DeferredOutput> deferred;
    bool sendTimedOut = false;
    bool queued = false;
    KvLinkedList<KvString, const KvString&> headerLines;
    HTTPStatus status;
    bool headerOnFirstWrite;
    bool bodyCarriesHeaderEnd;
    bool headerSent;
    bool headOnly;
    HTTPLog* control;
};

#endif

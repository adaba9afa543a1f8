#ifndef HTTP_HTTPREQUEST_H
#define HTTP_HTTPREQUEST_H

#include <vector>

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvIPAddress.h"
#include "kvbase/net/KvSocket.h"

class HTTPLog;

// One parsed request and access to its body: filled by readRequest (or parse), read by the
// dispatch and the gateways, which never change it. Owned by the worker's request cycle.
class HTTPRequest {
public:
    using HeaderTable = KvHashtable<KvString, KvString, const char*, const char*>;
    using LineList = KvLinkedList<KvString, const KvString&>;
    // One header field as the client sent it: the name in its own spelling, the value trimmed.
    // A name sent again adds its value to the first one's (", ", for Cookie "; ").
    struct Field {
        KvString name;
        KvString value;
    };

    // Method table; the index is methodIndex.
    static constexpr int METHOD_GET = 0;
    static constexpr int METHOD_HEAD = 1;
    static constexpr int METHOD_POST = 2;
    static constexpr int METHOD_PUT = 3;
    static constexpr int METHOD_DELETE = 4;
    static constexpr int METHOD_COUNT = 5;
    // methodIndex of any other method token (PATCH, OPTIONS, ...): scripts get it as it is.
    static constexpr int METHOD_OTHER = METHOD_COUNT;
    static constexpr const char* METHODS[METHOD_COUNT] = {"GET", "HEAD", "POST", "PUT", "DELETE"};

    // Bounds of what readRequest accepts; beyond them it throws HTTPHeaderException (400).
    static constexpr KvULong MAX_LINE_LENGTH = 8192;   // bytes of one line, line end excluded
    static constexpr KvULong MAX_HEADER_LINES = 100;   // header lines after the request line
    static constexpr KvULong MAX_HEADER_BLOCK = 65536; // bytes up to and including the empty line

    // Every text empty, methodIndex and contentLength 0, no headers, both addresses unset, no
    // connection.
    HTTPRequest();
    ~HTTPRequest();

    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    // The value stored under an upper-case header name such as "RANGE", or "".
    const char* getHeader(const char* name) const;

    // The field of that name (any case) as it stands in `fields`, or null when it was not sent.
    const Field* findField(const char* name) const;

    // Parses the received lines (without line ends): the first is the request line, the others
    // header lines; then normalises the target into uri and splits off the query. No lines give
    // a GET of "/". Throws HTTPHeaderException for an unknown method, a header line without ":",
    // a bad escape in the query, a "." or ".." path segment, a control character in the target
    // and a zero byte in any line.
    void parse(LineList& lines);

    // Request body bytes from the connection readRequest read the head from (or from the
    // collected chunked body): at least 1, at most `size`; throws KvSocketException -5 on the
    // receive time-out and -6 at the end (KvSocketException -1 without a connection). With
    // Expect: 100-continue the first call tells the client to send the body.
    int readBody(void* buffer, KvULong size);
    // A chunked body is decoded into an unnamed temporary file, up to `limit` decoded bytes;
    // contentLength and the Content-Length header then say its length and readBody reads it.
    // Throws HTTPHeaderException 400 for a malformed body, 413 beyond the limit. Nothing
    // without a chunked body.
    void spoolChunkedBody(KvULong limit);
    // Reads the rest of a body of known length from the connection now (into memory up to
    // COLLECT_IN_MEMORY, else into an unnamed temporary file), so that whoever reads it later
    // never waits on the client. Throws what readBody throws on the way; a client that closes
    // early leaves a shorter body.
    void collectBody();
    static constexpr KvULong COLLECT_IN_MEMORY = 1024u * 1024u;
    // Bytes of the stream that arrived together with the head: the start of the body, read
    // before the connection.
    void setEarlyBytes(const char* data, KvULong size);

    // True when a "/"-separated segment of `path` is "." or "..": the one way a path names
    // something outside the folder it is appended to.
    static bool hasDotSegment(const char* path);

    // Host name of a local address, looked up once per address for the whole process.
    static KvString getCachedHostname(const KvIPAddress& address);

    KvString protocol;     // third word of the request line, upper case; "" when missing
    KvString method;       // first word of the request line, upper case
    KvULong methodIndex;   // index of method in METHODS, or METHOD_OTHER
    HeaderTable headers;   // upper-case name -> trimmed value; a repeated name keeps the last
    std::vector<Field> fields; // every header field in the order of arrival
    KvString uri;          // normalised target, query included
    KvString query;        // after the first "?"
    KvString host;         // Host header without its port (the header itself keeps it)
    KvString userAgent;    // User-Agent header
    KvULong contentLength; // Content-Length header as by atoi (clamped), 0 without one
    KvString contentType;  // whole Content-Type header, parameters included
    KvString scriptName;   // uri before the first "?"
    bool chunked;          // Transfer-Encoding: chunked (the only coding taken)
    bool expectContinue;   // Expect: 100-continue: readBody first says "100 Continue"
    KvIPAddress localAddress;
    KvString localIp;
    KvString localPort;
    KvString localHostname;
    KvIPAddress remoteAddress;
    KvString remoteIp;
    KvString remotePort;
    KvString remoteHostname; // stays empty
    KvSocket* connection;    // where the body waits; not owned, null for a parsed head

private:
    void parseRequestLine(const KvString& line);
    void parseHeaderLine(const KvString& line);
    // 400 for a malformed version, 505 for one other than HTTP/1.0 and HTTP/1.1.
    void checkVersion(const KvString& proto);
    // Sets chunked; 400 unless chunked ends the list once, 501 for any other coding.
    void checkTransferCodings();
    void normalizeTarget();
    // Records a field in `fields`; `replace` overwrites a field of that name instead of adding.
    void addField(const KvString& name, const KvString& value, bool replace);

    void takeAbsoluteForm(KvString& rawTarget);
    void sendContinue();
    // Raw bytes of the stream after the head: the early bytes first, then the connection.
    int receive(void* buffer, KvULong size);

    KvString target;    // raw request target until normalizeTarget
    KvString transferCodings; // every Transfer-Encoding field's value, joined by ","
    KvString authority; // of an absolute-form target, which replaces Host
    bool continueSent;
    int bodyFile; // the collected body, or -1
    KvString early;
    KvULong earlyUsed;
};

// Reads one request head (request line and header lines up to the first empty line) from
// `connection` through HTTPHeadParser, logs the peer (level 2) and the header block (level 3)
// to `log` (may be null), fills the address fields and the connection, and parses it into
// `request`. A peer that closes ends reading: what came before is parsed (an unfinished last line
// is dropped). Throws HTTPHeaderException (400) for a bad request or one beyond the bounds,
// KvSocketException -5 on a receive time-out. Never reads past the empty line: the body stays
// on the connection for readBody.
void readRequest(KvSocket& connection, HTTPRequest& request, HTTPLog* log);

// The same for a head read by someone else (the listener): `lines` as HTTPHeadParser collected
// them, `early`/`earlyLength` the bytes received after the head.
void takeRequest(KvSocket& connection, HTTPRequest& request, HTTPLog* log,
                 HTTPRequest::LineList& lines, const char* early, KvULong earlyLength);

#endif

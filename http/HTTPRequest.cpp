/*
 * Reads one request head from a connection and turns its lines into the request's fields. Any head
 * that peers could read in more than one way is refused with HTTPHeaderException. readRequest (or
 * takeRequest, for a head already collected) first records the connection's addresses; then
 * HTTPRequest::parse handles the request line, each header line, the transfer codings, the
 * absolute-form authority and the target, in that order. The body is read afterwards through
 * receive and readBody, which serve the early bytes that came with the head before the socket.
 * collectBody and spoolChunkedBody instead gather the whole body into memory or into an unnamed
 * spool file, which readBody then reads.
 */
#include "http/HTTPRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <climits>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "http/ChunkedBodyDecoder.h"
#include "http/HTTPHeadParser.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPLog.h"
#include "http/HTTPPathDecoder.h"
#include "http/SpoolFile.h"

namespace {

// Upper-cases every byte of the whole length in place with toupper.
void toUpper(KvString& s) {
    unsigned char* p = s.getBuf();
    for (KvULong i = 0; i < s.length(); i++) {
        p[i] = static_cast<unsigned char>(std::toupper(p[i]));
    }
}

// strlen stops at the first zero byte, so it falls short of length exactly when a zero byte is
// inside.
bool hasZeroByte(const KvString& s) {
    return std::strlen(s) != s.length();
}

// A Content-Length value: digits only, or a list of one number repeated (a proxy may have
// joined copies). False for anything else: peers that read "+5", "5a" or "5, 6" differently
// from us are how requests are smuggled. Past 2^31-1 the value saturates (413 follows).
bool parseContentLength(const char* s, KvULong& length) {
    // Examples: "5" and " 5 , 5 " give 5; "5, 6", "+5", "5a", "5," and an empty value give false;
    // "99999999999" gives 2147483647.
    bool any = false;
    long long first = -1;
    for (;;) {
        while (*s == ' ' || *s == '\t') {
            s++;
        }
        if (*s < '0' || *s > '9') {
            return false;
        }
        long long value = 0;
        for (; *s >= '0' && *s <= '9'; s++) {
            value = value * 10 + (*s - '0');
            // Clamping at each digit keeps value from overflowing, however many digits are sent.
            if (value > INT_MAX) {
                value = INT_MAX;
            }
        }
        while (*s == ' ' || *s == '\t') {
            s++;
        }
        if (any && value != first) {
            return false;
        }
        first = value;
        any = true;
        if (*s == 0) {
            break;
        }
        if (*s++ != ',') {
            return false;
        }
    }
    length = static_cast<KvULong>(first);
    return true;
}

// uri-host [":" port]: a registered name of unreserved, sub-delimiter and escaped characters,
// or an IP literal in brackets; the port of up to five digits. Anything else would reach
// scripts as a host name they trust.
bool isValidHost(const KvString& value) {
    // Examples: "example.com:8080", "[::1]:443" and "host:" pass; "[]", "a b", "a:123456" and
    // "a:70000" fail.
    const char* p = value.c_str();
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        if (close == nullptr || close == p + 1) {
            return false;
        }
        // Inside the brackets only hex digits, ':' and '.' may appear; the text after ']' must be
        // empty or a port.
        for (const char* q = p + 1; q < close; q++) {
            if (!std::isxdigit(static_cast<unsigned char>(*q)) && *q != ':' && *q != '.') {
                return false;
            }
        }
        p = close + 1;
    } else {
        for (; *p != 0 && *p != ':'; p++) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (!std::isalnum(c) && std::strchr("-._~!$&'()*+,;=%", c) == nullptr) {
                return false;
            }
        }
    }
    if (*p == 0) {
        return true;
    }
    if (*p++ != ':') {
        return false;
    }
    const char* digits = p;
    for (; *p >= '0' && *p <= '9'; p++) {
    }
    return *p == 0 && p - digits <= 5 && (p == digits || std::atoi(digits) <= 65535);
}

// One table for the whole process, keyed by the address value alone; this file only adds entries,
// and only under the mutex.
struct HostnameCache {
    std::mutex lock;
    KvHashtable<KvULong, KvString, KvULong, const KvString&> names;
};

// A function-local static is built on first use, and only once even when threads race to it.
HostnameCache& hostnameCache() {
    static HostnameCache cache;
    return cache;
}

} // namespace

// uri starts with room for 4096 bytes; a bodyFile of -1 means there is no spool file.
HTTPRequest::HTTPRequest()
    : methodIndex(0), uri(4096), contentLength(0), chunked(false), expectContinue(false),
      connection(nullptr), continueSent(false), bodyFile(-1), earlyUsed(0) {}

HTTPRequest::~HTTPRequest() {
    if (bodyFile >= 0) {
        ::close(bodyFile);
    }
}

// Splits at each '/' and at the end. "/a/../b" has the segments "", "a", "..", "b" and gives true
// at ".."; "/a/." gives true; "/a/..b" and "/.x" give false.
bool HTTPRequest::hasDotSegment(const char* path) {
    const char* segment = path;
    for (const char* p = path;; p++) {
        if (*p == '/' || *p == 0) {
            size_t n = static_cast<size_t>(p - segment);
            if ((n == 1 && segment[0] == '.') ||
                (n == 2 && segment[0] == '.' && segment[1] == '.')) {
                return true;
            }
            if (*p == 0) {
                return false;
            }
            segment = p + 1;
        }
    }
}

// headers is keyed by the upper-cased name that parseHeaderLine stores, so callers pass for
// example "CONTENT-TYPE"; a missing header reads as "", never as null.
const char* HTTPRequest::getHeader(const char* name) const {
    const KvString* value = headers.get(name);
    return value != nullptr ? value->c_str() : "";
}

// Searches the fields in the order their names were first sent and ignores case, so "content-type"
// finds "Content-Type".
const HTTPRequest::Field* HTTPRequest::findField(const char* name) const {
    for (const Field& field : fields) {
        if (strcasecmp(field.name.c_str(), name) == 0) {
            return &field;
        }
    }
    return nullptr;
}

// Every check throws HTTPHeaderException and stops the parse. The steps after the loop need every
// header line to have been seen, so they run only once the loop is done.
void HTTPRequest::parse(LineList& lines) {
    bool first = true;
    while (lines.hasMoreElements()) {
        const KvString& line = lines.nextValue();
        if (first) {
            parseRequestLine(line);
            first = false;
        } else {
            parseHeaderLine(line);
        }
    }
    if (!transferCodings.isEmpty()) {
        checkTransferCodings();
    }
    if (chunked && headers.get("CONTENT-LENGTH") != nullptr) {
        // Two lengths that peers may read differently are how requests are smuggled.
        throw HTTPHeaderException("Bad HTTP request. Content-Length with Transfer-Encoding.");
    }
    // An authority taken from an absolute-form target overrides any Host header: it replaces the
    // HOST entry, the Host field and host, with host cut at its first ':'.
    if (!authority.isEmpty()) {
        if (!isValidHost(authority)) {
            throw HTTPHeaderException("Bad HTTP request. Invalid host in request target.");
        }
        headers.put("HOST", authority);
        addField("Host", authority, true);
        host = authority;
        const int colon = host.indexOf(":");
        if (colon >= 0) {
            host.truncate(static_cast<KvULong>(colon));
        }
    }
    normalizeTarget();
    // Without Host a request is ambiguous behind any proxy or virtual host; HTTP/1.0 predates it.
    if (protocol.equals("HTTP/1.1") && headers.get("HOST") == nullptr) {
        throw HTTPHeaderException("Bad HTTP request. No Host header.");
    }
}

namespace {

// "scheme://authority/path" as a proxy would receive it: a scheme of letters, digits, '+',
// '-' or '.' starting with a letter, then "://".
bool isAbsoluteForm(const KvString& target) {
    const char* t = target.c_str();
    if (!std::isalpha(static_cast<unsigned char>(t[0]))) {
        return false;
    }
    KvULong i = 1;
    while (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '+' || t[i] == '-' ||
           t[i] == '.') {
        i++;
    }
    return std::strncmp(t + i, "://", 3) == 0;
}

// A method must be a token: visible characters other than the separators.
bool isToken(const KvString& text) {
    // An empty method is refused, as is one holding a byte that is neither a letter or digit nor
    // one of the listed marks, such as '/' or '('.
    if (text.isEmpty()) {
        return false;
    }
    for (KvULong i = 0; i < text.length(); i++) {
        const unsigned char c = text.getBuf()[i];
        if (!std::isalnum(c) && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

// The members are written only at the end, so a request line that throws leaves method, target and
// protocol untouched. The version is checked before the target, so a well-formed but unsupported
// version answers 505 even when the target is bad.
void HTTPRequest::parseRequestLine(const KvString& line) {
    if (hasZeroByte(line)) {
        throw HTTPHeaderException("Bad HTTP request. Zero byte in request line.");
    }
    KvString name;
    KvString rest;
    line.split(" ", name, rest, true);
    toUpper(name);
    // A token that matches no entry of METHODS still passes, with METHOD_OTHER; only a name that
    // is not a token is refused.
    int index = METHOD_OTHER;
    for (int i = 0; i < METHOD_COUNT; i++) {
        if (name.equals(METHODS[i])) {
            index = i;
            break;
        }
    }
    if (!isToken(name)) {
        KvFormattedString text("Unknown HTTP method '%s'", name.c_str());
        throw HTTPHeaderException(text);
    }
    KvString rawTarget;
    KvString proto;
    if (!rest.split(" ", rawTarget, proto, true)) {
        throw HTTPHeaderException("Bad HTTP request. No HTTP version in request line.");
    }
    checkVersion(proto);
    // The absolute form is cut down to its path first, so the control-byte check and target see
    // only the path and query.
    if (isAbsoluteForm(rawTarget)) {
        takeAbsoluteForm(rawTarget);
    }
    for (KvULong i = 0; i < rawTarget.length(); i++) {
        unsigned char c = rawTarget.getBuf()[i];
        if (c < 0x20 || c == 0x7F) {
            throw HTTPHeaderException("Bad HTTP request. Control character in request target.");
        }
    }
    target = rawTarget;
    protocol = proto;
    method = name;
    methodIndex = static_cast<KvULong>(index);
}

void HTTPRequest::takeAbsoluteForm(KvString& rawTarget) {
    // "scheme://authority/path?query": proxies and some clients send it; the path is served and
    // the authority stands in for Host.
    KvString scheme;
    KvString rest;
    rawTarget.split("://", scheme, rest, false);
    scheme.toLowerCase();
    if (!scheme.equals("http") && !scheme.equals("https")) {
        throw HTTPHeaderException("Bad HTTP request. Absolute request target not supported.");
    }
    int pathStart = -1;
    for (KvULong i = 0; i < rest.length(); i++) {
        const char c = static_cast<char>(rest.getBuf()[i]);
        if (c == '/' || c == '?') {
            pathStart = static_cast<int>(i);
            break;
        }
    }
    KvString path;
    if (pathStart < 0) {
        authority = rest;
        path = "/";
    } else {
        rest.substring(0, static_cast<KvULong>(pathStart), authority);
        rest.substring(static_cast<KvULong>(pathStart), path);
        if (path.getBuf()[0] == '?') {
            KvString withSlash("/");
            withSlash += path;
            path = withSlash;
        }
    }
    if (authority.indexOf("@") >= 0) {
        throw HTTPHeaderException("Bad HTTP request. User information in request target.");
    }
    rawTarget = path;
}

void HTTPRequest::parseHeaderLine(const KvString& line) {
    if (hasZeroByte(line)) {
        throw HTTPHeaderException("Bad HTTP request. Zero byte in header line.");
    }
    // Peers disagree on what other control bytes in a field mean; only the tab is a blank.
    for (KvULong i = 0; i < line.length(); i++) {
        const unsigned char c = line.getBuf()[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            throw HTTPHeaderException("Bad HTTP request. Control character in header line.");
        }
    }
    // A folded line continues the one before for some peers and starts a field for others.
    if (line.length() > 0 && (line[0] == ' ' || line[0] == '\t')) {
        throw HTTPHeaderException("Bad HTTP request. Header line starts with white space.");
    }
    KvString spelled;
    KvString value;
    if (!line.split(":", spelled, value, true)) {
        throw HTTPHeaderException("Bad HTTP request. Header delimer ':' not found.");
    }
    // "Content-Length : 5" is a field to some peers and garbage to others: the name as sent,
    // untrimmed, must be a token.
    KvString raw;
    line.substring(0, static_cast<KvULong>(line.indexOf(":")), raw);
    if (!isToken(raw)) {
        throw HTTPHeaderException("Bad HTTP request. Invalid header name.");
    }
    KvString name = spelled;
    toUpper(name);
    // Repeated Content-Length fields must all give the first field's number. The stored value is
    // rewritten as that one number, so "5, 5" becomes "5", and it replaces the field rather than
    // being joined to it.
    if (name.equals("CONTENT-LENGTH")) {
        KvULong length = 0;
        const bool earlier = headers.get("CONTENT-LENGTH") != nullptr;
        if (!parseContentLength(value, length) || (earlier && length != contentLength)) {
            throw HTTPHeaderException("Bad HTTP request. Invalid Content-Length.");
        }
        contentLength = length;
        // Scripts see the one length that frames the body.
        value.assignFormat("%u", static_cast<unsigned>(length));
        addField(spelled, value, true);
    } else if (name.equals("HOST")) {
        if (headers.get("HOST") != nullptr) {
            throw HTTPHeaderException("Bad HTTP request. More than one Host header.");
        }
        if (!isValidHost(value)) {
            throw HTTPHeaderException("Bad HTTP request. Invalid Host header.");
        }
        addField(spelled, value, false);
        host = value;
        const int colon = host.lastIndexOf(':');
        // Port stripping: "example.com:80" gives "example.com", since indexOf returns -1 when
        // there is no ']'. "[::1]:80" gives "[::1]"; "[::1]" stays whole, since its last ':' comes
        // before ']'.
        if (colon >= 0 && host.indexOf("]") < colon) {
            host.truncate(static_cast<KvULong>(colon));
        }
    } else {
        addField(spelled, value, false);
    }
    // User-Agent and Content-Type keep the value of the last such field. A later Expect field sets
    // expectContinue again, to true only for "100-continue" in any case.
    if (name.equals("USER-AGENT")) {
        userAgent = value;
    } else if (name.equals("CONTENT-TYPE")) {
        contentType = value;
    } else if (name.equals("TRANSFER-ENCODING")) {
        // Every field adds to one list of codings, checked once the head is complete.
        if (!transferCodings.isEmpty()) {
            transferCodings += ",";
        }
        transferCodings += value;
    } else if (name.equals("EXPECT")) {
        KvString expectation = value;
        expectation.toLowerCase();
        expectContinue = expectation.equals("100-continue");
    }
    // headers holds the value under the upper-cased name, while fields keeps the name as spelled,
    // with joined values.
    headers.put(name, value);
}

// Examples: "HTTP/1.1" and "HTTP/1.0" pass; "HTTP/2.0" is well formed but answers 505; "http/1.1",
// "HTTP/1.10" and "HTTP/1" answer 400.
void HTTPRequest::checkVersion(const KvString& proto) {
    // "HTTP/" DIGIT "." DIGIT, the name in capitals: any other spelling is no version at all.
    const char* v = proto.c_str();
    const bool wellFormed = proto.length() == 8 && std::strncmp(v, "HTTP/", 5) == 0 &&
                            std::isdigit(static_cast<unsigned char>(v[5])) && v[6] == '.' &&
                            std::isdigit(static_cast<unsigned char>(v[7]));
    if (!wellFormed) {
        throw HTTPHeaderException("Bad HTTP request. Invalid HTTP version.");
    }
    if (!proto.equals("HTTP/1.1") && !proto.equals("HTTP/1.0")) {
        KvFormattedString text("HTTP version not supported: %s", v);
        throw HTTPHeaderException(text, lookupStatus(505));
    }
}

// Examples: "chunked" and ", Chunked ," set chunked; "chunked, chunked" and "chunked, gzip" answer
// 400; "gzip, chunked" answers 501, since only chunked is decoded.
void HTTPRequest::checkTransferCodings() {
    // The body's length is known only when chunked is the last coding, applied once.
    KvString codings = transferCodings;
    codings.toLowerCase();
    int chunkedCount = 0;
    bool chunkedLast = false;
    bool others = false;
    const char* p = codings.c_str();
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == ',') {
            p++;
        }
        const char* start = p;
        while (*p != 0 && *p != ',') {
            p++;
        }
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) {
            end--;
        }
        // After the separators are skipped, start points at a byte that is neither blank nor ','.
        // So an empty item occurs only when p is at the terminator, and the loop then ends.
        if (end == start) {
            continue;
        }
        const bool isChunked = end - start == 7 && std::strncmp(start, "chunked", 7) == 0;
        chunkedCount += isChunked ? 1 : 0;
        others = others || !isChunked;
        chunkedLast = isChunked;
    }
    if (!chunkedLast || chunkedCount != 1) {
        throw HTTPHeaderException("Bad HTTP request. Transfer-Encoding must end with chunked.");
    }
    if (others) {
        KvFormattedString text("Transfer-Encoding: %s", transferCodings.c_str());
        throw HTTPHeaderException(text, HTTPStatus::NOT_IMPLEMENTED);
    }
    chunked = true;
}

// Names match without regard to case, and a new name is appended, so fields keep the order in
// which names first appeared.
void HTTPRequest::addField(const KvString& name, const KvString& value, bool replace) {
    for (Field& field : fields) {
        if (field.name.length() != name.length() ||
            strncasecmp(field.name.c_str(), name.c_str(), name.length()) != 0) {
            continue;
        }
        if (replace) {
            field.value = value;
        } else {
            // Cookie pairs are separated by ";"; a "," would end up inside a cookie's value.
            field.value += strcasecmp(name.c_str(), "Cookie") == 0 ? "; " : ", ";
            field.value += value;
        }
        return;
    }
    fields.push_back(Field{name, value});
}

// Puts a '/' in front when the target does not start with a separator, turns each '\' into '/' and
// folds runs of separators into one, across the whole target including the query: "a\b//c" becomes
// "/a/b/c".
void HTTPRequest::normalizeTarget() {
    const unsigned char* raw = target.getBuf();
    KvULong n = target.length();
    // n + 1 leaves room for the added leading '/'.
    KvString out(n + 1);
    // A leading backslash counts as the leading slash: "\x" must not become the
    // scheme-relative "//x".
    if (n == 0 || (raw[0] != '/' && raw[0] != '\\')) {
        out.append('/');
    }
    bool afterSlash = false;
    for (KvULong i = 0; i < n; i++) {
        char c = static_cast<char>(raw[i]);
        if (c == '/' || c == '\\') {
            if (!afterSlash) {
                out.append('/');
            }
            afterSlash = true;
        } else {
            out.append(c);
            afterSlash = false;
        }
    }
    uri = out;

    // Splits at the first '?': "/a?b?c" gives scriptName "/a" and query "b?c". Without a '?' the
    // query is empty.
    int mark = uri.indexOf("?");
    if (mark >= 0) {
        uri.substring(0, static_cast<KvULong>(mark), scriptName);
        uri.substring(static_cast<KvULong>(mark) + 1, query);
    } else {
        scriptName = uri;
        query.clear();
    }
    // Nothing is decoded, so a literal "." or ".." segment is the only way out of the root.
    if (hasDotSegment(scriptName)) {
        throw HTTPHeaderException("Bad HTTP request. Path segments '.' and '..' are not allowed.");
    }
    if (!HTTPPathDecoder::isValidQueryEscapes(query)) {
        throw HTTPHeaderException("Invalid URL-Encoding format.");
    }
}

// The first call for an address does the reverse lookup while holding the lock, so other threads
// asking meanwhile wait. The result is kept and returned for that address from then on.
KvString HTTPRequest::getCachedHostname(const KvIPAddress& address) {
    HostnameCache& cache = hostnameCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    KvString* name = cache.names.get(address.getIpAddress());
    if (name != nullptr) {
        return *name;
    }
    KvIPAddress lookup(address.getIpAddress(), 0);
    KvString found = lookup.getHostname();
    cache.names.put(address.getIpAddress(), found);
    return found;
}

namespace {

// Reads the header lines up to the first empty one. Peeks at what has arrived and consumes
// exactly the bytes the head used, so the body stays queued.
void readHeaderLines(KvSocket& connection, HTTPHeadParser& parser) {
    // Example: a peek returns 100 bytes and the head ends after 60; those 60 are read off, and the
    // other 40 stay queued for the body. While the head goes on, consumed equals received, so
    // every peeked byte is removed and none is fed twice.
    char chunk[8192];
    for (;;) {
        int received;
        try {
            received = connection.read(chunk, sizeof(chunk), true);
        } catch (KvSocketException& e) {
            if (!e.isPeerClosed()) {
                throw;
            }
            // When the peer closes in the middle of the head, the lines completed so far are
            // parsed as the head.
            if (parser.finish().state == HTTPHeadParser::State::REFUSED) {
                throw HTTPHeaderException(parser.getErrorMessage(), parser.getErrorStatus());
            }
            return; // peer closed: parse what is complete
        }
        const HTTPHeadParser::Result r = parser.feed(chunk, static_cast<size_t>(received));
        if (r.state == HTTPHeadParser::State::REFUSED) {
            throw HTTPHeaderException(parser.getErrorMessage(), parser.getErrorStatus());
        }
        // Take the used bytes off the queue; they are there, so this does not wait.
        const int used = static_cast<int>(r.consumed);
        for (int taken = 0; taken < used;) {
            taken += connection.read(chunk, static_cast<KvULong>(used - taken), false);
        }
        if (r.state == HTTPHeadParser::State::COMPLETE) {
            return;
        }
    }
}

} // namespace

namespace {

// An unnamed file for a request body (chunked, or too large for memory).
int openBodySpool() {
    // Throws rather than returning a negative handle.
    const int fd = SpoolFile::open("ostrel-body");
    if (fd < 0) {
        throw KvException("Cannot store the request body.", -1);
    }
    return fd;
}

void storeBody(int fd, const void* data, KvULong size) {
    if (!SpoolFile::writeAll(fd, data, size)) {
        throw KvException("Cannot store the request body.", -1);
    }
}

// Stores a pointer to connection, so the socket must stay open while the body is read through the
// request.
void describeConnection(KvSocket& connection, HTTPRequest& request, HTTPLog* log) {
    // accept() already told the peer's address; asking the system again costs a call per
    // request.
    KvIPAddress peer(connection.getIpAddress(), connection.getPort());
    // When both are zero, accept() is taken to have recorded no address, and the system is asked
    // after all.
    if (connection.getIpAddress() == 0 && connection.getPort() == 0) {
        connection.getPeerName(peer);
    }
    KvIPAddress local;
    connection.getLocalName(local);
    if (log != nullptr && log->isLogged(HTTPLog::LOG_REQUEST)) {
        KvFormattedString text(HTTPLog::TEXT_CLIENT_CONNECTED, peer.getIpAddressStr());
        log->log(text, HTTPLog::LOG_REQUEST);
    }
    request.remoteAddress = peer;
    request.remoteIp = peer.getIpAddressStr();
    request.remotePort.assignFormat("%u", peer.getPort());
    request.localAddress = local;
    request.localIp = local.getIpAddressStr();
    request.localPort.assignFormat("%u", local.getPort());
    // The local name comes from the process-wide cache, so only the first request for each local
    // address waits for a lookup.
    request.localHostname = HTTPRequest::getCachedHostname(local);
    request.connection = &connection;
}

// The head is logged before it is parsed, so a head that parse() refuses still appears at
// LOG_HEADERS.
void parseHead(HTTPRequest& request, HTTPRequest::LineList& lines, HTTPLog* log) {
    if (log != nullptr && log->isLogged(HTTPLog::LOG_HEADERS)) {
        KvString block;
        for (auto* n = lines.getFirst(); n != nullptr; n = n->next) {
            block += n->value;
            block += "\n";
        }
        log->log(block, HTTPLog::LOG_HEADERS);
    }
    request.parse(lines);
}

} // namespace

// The addresses are recorded before any read, so the log names the client even when reading the
// head fails.
void readRequest(KvSocket& connection, HTTPRequest& request, HTTPLog* log) {
    describeConnection(connection, request, log);
    HTTPHeadParser parser;
    readHeaderLines(connection, parser);
    parseHead(request, parser.getLines(), log);
}

// Takes a head that was read and split elsewhere; early holds the bytes that arrived after it,
// which receive serves before the socket.
void takeRequest(KvSocket& connection, HTTPRequest& request, HTTPLog* log,
                 HTTPRequest::LineList& lines, const char* early, KvULong earlyLength) {
    describeConnection(connection, request, log);
    request.setEarlyBytes(early, earlyLength);
    parseHead(request, lines, log);
}

void HTTPRequest::setEarlyBytes(const char* data, KvULong size) {
    early.clear();
    earlyUsed = 0;
    if (size > 0) {
        early.append(data, size);
    }
}

// One call never mixes sources: with 10 early bytes left, a call for 16 returns those 10, and the
// next call reads the socket.
int HTTPRequest::receive(void* buffer, KvULong size) {
    if (earlyUsed < early.length()) {
        const KvULong n = std::min<KvULong>(size, early.length() - earlyUsed);
        std::memcpy(buffer, early.getBuf() + earlyUsed, n);
        earlyUsed += n;
        return static_cast<int>(n);
    }
    if (connection == nullptr) {
        throw KvSocketException("No connection to read the request body from.", -1);
    }
    return connection->read(buffer, size, false);
}

// Does nothing for a chunked body, an existing spool file, no body, or a body already wholly among
// the early bytes. Otherwise, for example with contentLength 5000 and 1000 early bytes, the first
// reads take the 1000 and the rest come from the socket. A body up to COLLECT_IN_MEMORY ends in
// early; a larger one ends in bodyFile.
void HTTPRequest::collectBody() {
    if (chunked || bodyFile >= 0 || contentLength == 0 ||
        early.length() - earlyUsed >= contentLength) {
        return;
    }
    sendContinue();
    const bool inMemory = contentLength <= COLLECT_IN_MEMORY;
    // Room for the body plus one byte; a spooled body needs no buffer.
    KvString whole(inMemory ? contentLength + 1 : 0);
    if (!inMemory) {
        bodyFile = openBodySpool();
    }
    char chunk[16384];
    KvULong stored = 0;
    try {
        while (stored < contentLength) {
            // The early bytes first, then the connection.
            const KvULong want = std::min<KvULong>(sizeof chunk, contentLength - stored);
            const KvULong n = static_cast<KvULong>(receive(chunk, want));
            if (inMemory) {
                whole.append(chunk, n);
            } else {
                storeBody(bodyFile, chunk, n);
            }
            stored += n;
        }
    } catch (KvSocketException& e) {
        // A peer that closes early leaves the body short, kept as far as it came.
        if (!e.isPeerClosed()) {
            throw;
        }
    }
    // readBody reads early again from its start; for a spooled body whole is empty, so readBody
    // reads bodyFile instead.
    early = whole;
    earlyUsed = 0;
    // Rewinds the spool file so that readBody starts at the body's first byte.
    if (!inMemory) {
        ::lseek(bodyFile, 0, SEEK_SET);
    }
}

// continueSent makes this happen once per request, whichever of collectBody, readBody or
// spoolChunkedBody reaches it first.
void HTTPRequest::sendContinue() {
    if (expectContinue && !continueSent && connection != nullptr) {
        // The client holds the body back until it hears that someone wants it.
        continueSent = true;
        static constexpr char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
        connection->write(CONTINUE, sizeof CONTINUE - 1);
    }
}

// Reads from the spool file first, then the early bytes, then the socket. The end of the spool
// file, and any read error other than EINTR, ends the body with the same peer-closed exception a
// socket raises.
int HTTPRequest::readBody(void* buffer, KvULong size) {
    if (bodyFile >= 0) {
        for (;;) {
            const ssize_t n = ::read(bodyFile, buffer, size);
            if (n > 0) {
                return static_cast<int>(n);
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            throw KvSocketException("Connection was closed.", KvSocketException::ID_PEER_CLOSED, 0);
        }
    }
    if (earlyUsed < early.length()) {
        return receive(buffer, size);
    }
    if (connection == nullptr) {
        throw KvSocketException("No connection to read the request body from.", -1);
    }
    // The interim answer goes out before the first socket read, since the client may be holding
    // the body back until it arrives.
    sendContinue();
    return connection->read(buffer, size, false);
}

// Decodes a chunked body into a spool file until the decoder is done or refuses, or the peer
// closes. bodyFile is set before decoding, so the destructor closes the file even when this
// throws. Afterwards the body reads like a sized one: contentLength and CONTENT-LENGTH give the
// decoded size, and readBody reads the file from its start.
void HTTPRequest::spoolChunkedBody(KvULong limit) {
    if (!chunked || bodyFile >= 0 || connection == nullptr) {
        return;
    }
    const int fd = openBodySpool();
    bodyFile = fd;
    sendContinue();
    ChunkedBodyDecoder decoder(limit);
    char chunk[16384];
    KvString out(sizeof chunk);
    ChunkedBodyDecoder::Result r{ChunkedBodyDecoder::State::NEED_MORE, 0};
    while (r.state == ChunkedBodyDecoder::State::NEED_MORE) {
        int received;
        try {
            received = receive(chunk, sizeof chunk);
        } catch (KvSocketException& e) {
            if (!e.isPeerClosed()) {
                throw;
            }
            r = decoder.finish();
            break;
        }
        // Each read's decoded bytes are written before the next read, and out is emptied after
        // each write.
        r = decoder.feed(chunk, static_cast<size_t>(received), out);
        storeBody(fd, out.getBuf(), out.length());
        out.truncate(0);
    }
    if (r.state == ChunkedBodyDecoder::State::REFUSED) {
        // A decoder status of 413 answers Payload Too Large; any other refusal answers 400.
        throw HTTPHeaderException(decoder.getErrorMessage(), decoder.getStatus() == 413
                                                                 ? HTTPStatus::PAYLOAD_TOO_LARGE
                                                                 : HTTPStatus::BAD_REQUEST);
    }
    ::lseek(fd, 0, SEEK_SET);
    contentLength = static_cast<KvULong>(decoder.getDecodedSize());
    KvString length;
    length.assignFormat("%u", contentLength);
    headers.put("CONTENT-LENGTH", length);
}

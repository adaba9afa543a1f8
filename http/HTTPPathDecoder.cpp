/*
 * Decodes request paths and checks query escapes. decodePath copies byte by byte into a buffer as
 * large as the input, turns each "%XY" into one byte and refuses bad bytes as it goes. It then
 * looks for dot segments in the decoded text before it writes the caller's string.
 */
#include "http/HTTPPathDecoder.h"

#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"

int HTTPPathDecoder::hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void HTTPPathDecoder::decodePath(const KvString& path, KvString& decoded) {
    const unsigned char* in = path.getBuf();
    const KvULong n = path.length();
    // Decoding only shrinks, so one allocation holds the result.
    KvString out(n);
    unsigned char* o = out.getBuf();
    KvULong k = 0;
    for (KvULong i = 0; i < n; i++) {
        unsigned char c = in[i];
        if (c == '%') {
            // i + 2 < n keeps both digits inside the path, so "%4" at the end and "%4G" both
            // throw.
            const int high = i + 2 < n ? hexValue(in[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(in[i + 2]) : -1;
            if (low < 0) {
                throw HTTPHeaderException("Invalid URL-Encoding format.");
            }
            c = static_cast<unsigned char>(high * 16 + low);
            i += 2;
            // The check is on the decoded byte: "%2F" gives '/', which would split a segment only
            // after decoding.
            if (c == '/' || c == '\\') {
                throw HTTPHeaderException("Bad HTTP request. Encoded '/' or '\\' in path.");
            }
        }
        if (c == 0) {
            throw HTTPHeaderException("Bad HTTP request. Zero byte in path.");
        }
        if (c < 0x20 || c == 0x7F) {
            throw HTTPHeaderException("Bad HTTP request. Control character in path.");
        }
        o[k++] = c;
    }
    out.truncate(k);
    if (HTTPRequest::hasDotSegment(out.c_str())) {
        throw HTTPHeaderException("Bad HTTP request. Path segments '.' and '..' are not allowed.");
    }
    decoded = out;
}

bool HTTPPathDecoder::isValidQueryEscapes(const char* query) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(query); *p != 0; p++) {
        if (*p != '%') {
            continue;
        }
        // Example: "a=%4" passes because the escape is cut off at the end; "a=%4G" and "a=%%41"
        // fail, since the byte after a "%" must be a hex digit.
        if (p[1] == 0) {
            return true;
        }
        if (hexValue(p[1]) < 0) {
            return false;
        }
        if (p[2] == 0) {
            return true;
        }
        if (hexValue(p[2]) < 0) {
            return false;
        }
        p += 2;
    }
    return true;
}

#ifndef HTTP_HTTPPATHDECODER_H
#define HTTP_HTTPPATHDECODER_H

#include "kvbase/core/KvString.h"

// Percent-escapes of a request target. A path is decoded before it names a file, so every
// escaped form that could reach another folder than the plain one (encoded separators, dot
// segments, bytes that end a C string early) is refused here, once, for all gateways.
class HTTPPathDecoder {
public:
    // `path` as the request parser left it: leading "/", separators folded, no query. Every
    // escape is decoded; other bytes pass as they are (UTF-8 and overlong forms included: the
    // file system compares bytes). Throws HTTPHeaderException for a malformed escape, a zero
    // byte, an encoded "/" or "\", a control character, or a "." or ".." segment after
    // decoding. `decoded` is only written on success and may be `path` itself.
    static void decodePath(const KvString& path, KvString& decoded);

    // True when every "%" is followed by two hex digits of either case. A query is handed on
    // as sent, so an escape cut off at its very end passes.
    static bool isValidQueryEscapes(const char* query);

    // The value of one hex digit of either case, -1 for any other byte.
    static int hexValue(unsigned char c);
};

#endif

#ifndef HTTP_HTTPHEADEREXCEPTION_H
#define HTTP_HTTPHEADEREXCEPTION_H

#include "kvbase/core/KvException.h"

// A request that cannot be parsed or breaks a bound; the request cycle answers it with 400.
// Identifier -1, the base class's name text, system error code 0.
class HTTPHeaderException : public KvException {
public:
    explicit HTTPHeaderException(const char* message);
    HTTPHeaderException(const HTTPHeaderException& other);
    HTTPHeaderException& operator=(const HTTPHeaderException& other) = default;
};

#endif

#ifndef HTTP_HTTPHEADEREXCEPTION_H
#define HTTP_HTTPHEADEREXCEPTION_H

#include "http/HTTPStatus.h"
#include "kvbase/core/KvException.h"

// A request that cannot be parsed or breaks a bound; the request cycle answers it with its
// status, 400 unless another is given. Identifier -1, the base class's name text, system error
// code 0.
class HTTPHeaderException : public KvException {
public:
    explicit HTTPHeaderException(const char* message);
    HTTPHeaderException(const char* message, const HTTPStatus& status);
    HTTPHeaderException(const HTTPHeaderException& other);
    HTTPHeaderException& operator=(const HTTPHeaderException& other) = default;

    const HTTPStatus& getStatus() const { return status; }

private:
    HTTPStatus status;
};

#endif

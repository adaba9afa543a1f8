/*
 * Builds the exception with identifier -1 and a status that defaults to 400; the copy carries the
 * status along with the base.
 */
#include "http/HTTPHeaderException.h"

HTTPHeaderException::HTTPHeaderException(const char* message)
    : KvException(message, -1), status(HTTPStatus::BAD_REQUEST) {}

HTTPHeaderException::HTTPHeaderException(const char* message, const HTTPStatus& status)
    : KvException(message, -1), status(status) {}

HTTPHeaderException::HTTPHeaderException(const HTTPHeaderException& other)
    : KvException(other), status(other.status) {}

#include "http/HTTPHeaderException.h"

HTTPHeaderException::HTTPHeaderException(const char* message) : KvException(message, -1) {}

HTTPHeaderException::HTTPHeaderException(const HTTPHeaderException& other) : KvException(other) {}

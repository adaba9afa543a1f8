#ifndef GATEWAYS_CGIENVIRONMENT_H
#define GATEWAYS_CGIENVIRONMENT_H

#include "kvbase/core/KvString.h"

class HTTPRequest;
struct RequestTarget;

// SERVER_ADMIN of every script.
constexpr const char* CGI_SERVER_ADMIN = "webmaster@localhost";

// The environment of a CGI child: "NAME=value" strings, each ended by a zero byte, the whole
// ended by the string's own terminator (a second zero byte). Exactly the 32 CGI/1.1 variables in
// their fixed order; nothing of the server's own environment.
KvString buildCgiEnvironment(const HTTPRequest& request, const RequestTarget& target);

#endif

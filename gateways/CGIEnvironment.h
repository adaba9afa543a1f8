#ifndef GATEWAYS_CGIENVIRONMENT_H
#define GATEWAYS_CGIENVIRONMENT_H

#include "kvbase/core/KvString.h"

class HTTPRequest;
struct RequestTarget;

// SERVER_ADMIN of every script.
constexpr const char* CGI_SERVER_ADMIN = "webmaster@localhost";
// PATH of a child when the site sets none: scripts may start the system's tools.
constexpr const char* CGI_DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

// The environment of a CGI child: "NAME=value" strings, each ended by a zero byte, the whole
// ended by the string's own terminator (a second zero byte). The 32 CGI/1.1 variables in their
// fixed order; then every other header field of the request as HTTP_<NAME> in the order of
// arrival (see HeaderVariable; Authorization only with `passAuthorization`: credentials reach a
// child only where the site wants it); then PATH=`searchPath`. Nothing else of the server's own
// environment.
KvString buildCgiEnvironment(const HTTPRequest& request, const RequestTarget& target,
                             const char* searchPath = CGI_DEFAULT_PATH,
                             bool passAuthorization = false);

#endif

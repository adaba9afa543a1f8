#ifndef GATEWAYS_PHPBRIDGE_H
#define GATEWAYS_PHPBRIDGE_H

class HTTPRequest;
class HTTPResponse;
struct RequestTarget;

// PHP inside the server process, through the embedding library and the server API module
// "Ostrel".

// Starts PHP's process-wide state; PHP reads php.ini from `iniDirectory` (relative to the
// current directory). Counted: only the first call starts PHP, only the matching last
// shutdownPhp() ends it. Call while no script runs.
void startupPhp();
void startupPhp(const char* iniDirectory);
void shutdownPhp();

// Runs target.scriptFilename for the request on the calling thread and answers through
// `response`; the body comes from request.readBody. Crashes inside PHP become a 500 answer and a
// level -1 log line; the thread stays usable. Without a thread-safe PHP, scripts run one at a time.
void executePhpScript(HTTPRequest& request, const RequestTarget& target, HTTPResponse& response);

// Ends the scripts running now at their next opcode boundary, and every script that starts
// until resumePhpScripts (a stopping server).
void interruptPhpScripts();
void resumePhpScripts();

#endif

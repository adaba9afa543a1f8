#ifndef SERVER_SERVEREQUEST_H
#define SERVER_SERVEREQUEST_H

#include <sys/types.h>

#include <atomic>
#include <memory>

#include "http/HTTPRequest.h"
#include "kvbase/core/KvString.h"
#include "kvbase/net/KvSocket.h"
#include "server/HeadCollector.h"
#include "server/RequestMapper.h"

class HTTPResponse;
class OstrelConfig;
class OstrelControl;

// What serving a request needs of the engine: the settings in force (slashes only in the
// document path), the control (or null), the site's mapping (null: every request is answered
// 500 with `siteError`) and where a CGI child's process group is published (null on the loop).
struct ServeSite {
    const OstrelConfig& config;
    OstrelControl* control;
    const RequestMapper* mapper;
    const KvString& siteError;
    std::atomic<pid_t>* childGroup;
};

// A request parsed and mapped on the listener's loop that a worker answers: a script.
struct PreparedRequest {
    HTTPRequest request;
    RequestMapper::Mapping mapping;
};

// On the listener's loop: parses a collected head, maps its path onto the file system (script
// extension and PATH_INFO, virtual directory, directory redirect, index files) and answers all
// that needs no worker into `response`: static files, redirects, 404s, refused heads, time-outs,
// a site that could not be loaded. Returns the request when a script must answer it (nothing
// was written then). `unreadInput` tells whether request bytes may still be arriving.
std::unique_ptr<PreparedRequest> serveInLoop(const ServeSite& site, HeadCollector::Head& head,
                                             HTTPResponse& response, bool& unreadInput);

// On a worker: answers the request the loop prepared in `head` on `connection` with PHP or a
// CGI child. Every failure becomes an error page (or silence for a client that went away).
void serveScript(const ServeSite& site, KvSocket& connection, HeadCollector::Head& head,
                 HTTPResponse& response, bool& unreadInput);

#endif

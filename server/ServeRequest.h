#ifndef SERVER_SERVEREQUEST_H
#define SERVER_SERVEREQUEST_H

class HTTPResponse;
class OstrelWorker;

// One request on the worker's connection: reads and parses it, maps its path onto the file
// system (script extension and PATH_INFO, virtual directory, directory redirect, index files)
// and answers it with PHP, a CGI child, a static file or an error page. Every failure becomes
// an error page (or silence for a client that went away), written into `response`, which is
// bound to the worker's connection. The caller finishes and closes the connection.
void serveRequest(OstrelWorker& worker, HTTPResponse& response);

#endif

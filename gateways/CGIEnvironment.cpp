#include "gateways/CGIEnvironment.h"

#include "http/HTTPRequest.h"
#include "http/OstrelProduct.h"
#include "http/RequestTarget.h"

namespace {

void addVariable(KvString& block, const char* name, const char* value) {
    block.append(name);
    block.append(static_cast<int>('='));
    block.append(value);
    block.append(static_cast<int>('\0'));
}

} // namespace

KvString buildCgiEnvironment(const HTTPRequest& request, const RequestTarget& target) {
    KvString block(static_cast<KvULong>(1024));
    block.appendFormat("CONTENT_LENGTH=%u", static_cast<unsigned>(request.contentLength));
    block.append(static_cast<int>('\0'));
    addVariable(block, "CONTENT_TYPE", request.contentType);
    addVariable(block, "DOCUMENT_ROOT", target.documentRoot);
    addVariable(block, "GATEWAY_INTERFACE", "CGI/1.1");
    addVariable(block, "HTTP_ACCEPT", request.getHeader("ACCEPT"));
    addVariable(block, "HTTP_ACCEPT_CHARSET", request.getHeader("ACCEPT-CHARSET"));
    addVariable(block, "HTTP_ACCEPT_ENCODING", request.getHeader("ACCEPT-ENCODING"));
    addVariable(block, "HTTP_ACCEPT_LANGUAGE", request.getHeader("ACCEPT-LANGUAGE"));
    addVariable(block, "HTTP_CONNECTION", request.getHeader("CONNECTION"));
    addVariable(block, "HTTP_COOKIE", request.getHeader("COOKIE"));
    addVariable(block, "HTTP_HOST", request.host);
    addVariable(block, "HTTP_REFERER", request.getHeader("REFERER"));
    addVariable(block, "HTTP_USER_AGENT", request.userAgent);
    addVariable(block, "PATH_INFO", target.pathInfo);
    addVariable(block, "PATH_TRANSLATED", target.pathTranslated);
    addVariable(block, "QUERY_STRING", request.query);
    addVariable(block, "REMOTE_IDENT", "");
    addVariable(block, "REMOTE_ADDR", request.remoteIp);
    addVariable(block, "REMOTE_PORT", request.remotePort);
    addVariable(block, "REMOTE_HOST", request.remoteHostname);
    addVariable(block, "REMOTE_USER", "");
    addVariable(block, "REQUEST_METHOD", request.method);
    addVariable(block, "REQUEST_URI", request.uri);
    addVariable(block, "SCRIPT_FILENAME", target.scriptFilename);
    addVariable(block, "SCRIPT_NAME", target.scriptName);
    addVariable(block, "SERVER_ADDR", request.localIp);
    addVariable(block, "SERVER_PORT", request.localPort);
    addVariable(block, "SERVER_NAME", request.localHostname);
    addVariable(block, "SERVER_PROTOCOL", request.protocol);
    addVariable(block, "SERVER_SIGNATURE", "");
    addVariable(block, "SERVER_SOFTWARE", OstrelProduct::SERVER_TEXT);
    addVariable(block, "SERVER_ADMIN", CGI_SERVER_ADMIN);
    return block;
}

/*
 * Builds the environment block for a CGI child from the request and its resolved target.
 * addVariable writes one "NAME=value" entry and then a zero byte. buildCgiEnvironment appends the
 * fixed variables, then the other header fields named through HeaderVariable, then PATH. Because
 * the block is one KvString with a zero byte after every entry, it has to be split at those zero
 * bytes rather than read as a single C string.
 */
#include "gateways/CGIEnvironment.h"

#include <strings.h>

#include "gateways/HeaderVariable.h"
#include "http/HTTPRequest.h"
#include "http/OstrelProduct.h"
#include "http/RequestTarget.h"

namespace {

// The zero byte is appended explicitly through the int overload, and it is what separates this
// entry from the next one.
void addVariable(KvString& block, const char* name, const char* value) {
    block.append(name);
    block.append(static_cast<int>('='));
    block.append(value);
    block.append(static_cast<int>('\0'));
}

// A header field as sent (repeats joined), "" when absent.
const char* fieldValue(const HTTPRequest& request, const char* name) {
    // An absent field gives "" instead of leaving the variable out, so HTTP_ACCEPT through
    // HTTP_USER_AGENT appear in every block.
    const HTTPRequest::Field* field = request.findField(name);
    return field != nullptr ? field->value.c_str() : "";
}

// The header fields that have their place among the fixed variables.
constexpr const char* FIXED_FIELDS[] = {"Accept",     "Accept-Charset", "Accept-Encoding",
                                        "Accept-Language", "Connection", "Cookie",
                                        "Host",       "Referer",        "User-Agent"};

} // namespace

KvString buildCgiEnvironment(const HTTPRequest& request, const RequestTarget& target,
                             const char* searchPath, bool passAuthorization) {
    KvString block(static_cast<KvULong>(1024));
    // CONTENT_LENGTH needs a number, which addVariable cannot format, so it gets appendFormat and
    // a hand-written terminator; a request without a body gives "CONTENT_LENGTH=0".
    block.appendFormat("CONTENT_LENGTH=%u", static_cast<unsigned>(request.contentLength));
    block.append(static_cast<int>('\0'));
    addVariable(block, "CONTENT_TYPE", request.contentType);
    addVariable(block, "DOCUMENT_ROOT", target.documentRoot);
    addVariable(block, "GATEWAY_INTERFACE", "CGI/1.1");
    addVariable(block, "HTTP_ACCEPT", fieldValue(request, "Accept"));
    addVariable(block, "HTTP_ACCEPT_CHARSET", fieldValue(request, "Accept-Charset"));
    addVariable(block, "HTTP_ACCEPT_ENCODING", fieldValue(request, "Accept-Encoding"));
    addVariable(block, "HTTP_ACCEPT_LANGUAGE", fieldValue(request, "Accept-Language"));
    addVariable(block, "HTTP_CONNECTION", fieldValue(request, "Connection"));
    addVariable(block, "HTTP_COOKIE", fieldValue(request, "Cookie"));
    addVariable(block, "HTTP_HOST", fieldValue(request, "Host"));
    addVariable(block, "HTTP_REFERER", fieldValue(request, "Referer"));
    addVariable(block, "HTTP_USER_AGENT", fieldValue(request, "User-Agent"));
    addVariable(block, "PATH_INFO", target.pathInfo);
    addVariable(block, "PATH_TRANSLATED", target.pathTranslated);
    addVariable(block, "QUERY_STRING", request.query);
    // REMOTE_IDENT, REMOTE_USER and SERVER_SIGNATURE are present in every block and always empty.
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

    KvString variable;
    for (const HTTPRequest::Field& field : request.fields) {
        if (HeaderVariable::isAmong(field.name, FIXED_FIELDS) ||
            !HeaderVariable::nameOf(field.name, variable) ||
            (!passAuthorization && strcasecmp(field.name, "Authorization") == 0)) {
            continue;
        }
        addVariable(block, variable, field.value);
    }
    // PATH is added last and comes only from searchPath, so the server's own PATH is never copied
    // in.
    addVariable(block, "PATH", searchPath);
    return block;
}

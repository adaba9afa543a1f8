#ifndef HTTP_REQUESTTARGET_H
#define HTTP_REQUESTTARGET_H

#include "kvbase/core/KvString.h"

// Where the engine's dispatch mapped one request on the file system, for the static delivery
// and the gateways: the script or file, the CGI path variables and the root that applies. A
// plain value, made per request.
struct RequestTarget {
    KvString scriptName;      // the request path up to and including the script (or file)
    KvString scriptFilename;  // the file on disk
    KvString pathInfo;        // what follows the script in the path
    KvString pathTranslated;  // pathInfo below the script's directory; empty without a script
    KvString fileName;        // last segment of scriptName
    KvString extension;       // of fileName, lower case
    KvString scriptExtension; // the configured script extension found, or empty
    KvString mimeType;        // of the extension
    KvString documentRoot;    // the document root or the virtual directory's folder
};

#endif

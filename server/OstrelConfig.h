#ifndef SERVER_OSTRELCONFIG_H
#define SERVER_OSTRELCONFIG_H

#include <cstdint>

#include "kvbase/core/KvString.h"

// The engine's settings: filled by a front end, copied by value into the engine and into every
// worker.
class OstrelConfig {
public:
    static constexpr const char* DEFAULT_HOST = "localhost";
    static constexpr int32_t DEFAULT_PORT = 80;
    // Administrator address carried along (SERVER_ADMIN of scripts); the engine does not read it.
    static constexpr const char* DEFAULT_SERVER_ADMIN = "webmaster@localhost";

    // host "localhost", port 80, docPath the current directory (slashes only), the default
    // administrator address, no openURL, autoFinish 0.
    OstrelConfig();

    KvString host;        // host name or dotted address to listen on
    int32_t port;         // TCP port to listen on
    KvString docPath;     // document root, slashes only
    KvString serverAdmin; // administrator e-mail address
    KvString openURL;     // handed to the desktop after a successful start; empty: none
    int32_t autoFinish;   // front end's: 0 run, x > 0 stop after x s, -x after x script requests
};

#endif

#ifndef SERVER_OSTRELCONFIG_H
#define SERVER_OSTRELCONFIG_H

#include <sys/socket.h>

#include <cstdint>

#include "gateways/CGIEnvironment.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// The engine's settings: filled by a front end, copied by value into the engine and into every
// worker.
class OstrelConfig {
public:
    static constexpr const char* DEFAULT_HOST = "localhost";
    static constexpr int32_t DEFAULT_PORT = 80;
    // Administrator address carried along (SERVER_ADMIN of scripts); the engine does not read it.
    static constexpr const char* DEFAULT_SERVER_ADMIN = CGI_SERVER_ADMIN;
    // Time-outs, in milliseconds. Tests shorten them; users rarely need to.
    static constexpr KvULong DEFAULT_RECEIVE_TIMEOUT_MS = 30000;
    static constexpr KvULong DEFAULT_WORKER_STOP_TIMEOUT_MS = 2000;
    static constexpr KvULong DEFAULT_DRAIN_TIME_MS = 1000;
    static constexpr KvULong DEFAULT_MAX_REQUEST_BODY = 1024u * 1024u * 1024u;
    static constexpr KvULong DEFAULT_HEAD_TIMEOUT_MS = 20000;
    static constexpr KvULong DEFAULT_SEND_TIMEOUT_MS = 30000;
    // 0: as many as the descriptor limit leaves room for (see Ostrel::start).
    static constexpr KvULong DEFAULT_MAX_CONNECTIONS = 0;
    static constexpr int DEFAULT_LISTEN_BACKLOG = SOMAXCONN;

    // host "localhost", port 80, docPath the current directory (slashes only), the default
    // administrator address, no openURL, autoFinish 0, the default time-outs.
    OstrelConfig();

    KvString host;    // host name or dotted address to listen on
    int32_t port;     // TCP port to listen on
    KvString docPath; // document root, slashes only; relative: below baseDirectory
    // Where relative paths of the settings (docPath, cfg/, the virtual directories) start: the
    // current directory when the settings were made. Scripts change the process's working
    // directory while they run, so the engine never resolves a path against it.
    KvString baseDirectory;
    KvString serverAdmin; // administrator e-mail address
    KvString openURL;     // handed to the desktop after a successful start; empty: none
    int32_t autoFinish;   // front end's: 0 run, x > 0 stop after x s, -x after x script requests
    // Path below docPath of the script that answers what names nothing on disk (front
    // controller, FallbackScript); empty: such requests are 404.
    KvString fallbackScript;

    // Longest silence while a request body is read (init key bodyTimeout); then 408.
    KvULong recvTimeoutMs;
    // The whole request head must have arrived this long after the connection; then 408.
    KvULong headTimeoutMs;
    // Longest time a send to a client may make no progress; then the client is dropped.
    KvULong sendTimeoutMs;
    // Connections the listener holds at once, heads still arriving or waiting for a worker.
    // When full, the oldest still sending its head is closed, so new clients always get in.
    KvULong maxConnections;
    // Connections the system queues before the listener accepts them.
    int listenBacklog;
    // How long a stopping listener waits for its workers together before it interrupts them.
    KvULong workerStopTimeoutMs;
    // How long a closing connection may drain request bytes nobody read (lingering close).
    KvULong drainTimeMs;
    // A CGI child that closed its output but keeps running: how long it may go on before its
    // process group gets SIGTERM, and how long after that before SIGKILL.
    KvULong cgiExitWaitMs;
    KvULong cgiKillGraceMs;
    // A CGI child whose output is still open after this long is ended (504 if nothing was sent).
    KvULong cgiTimeLimitMs;
    // Standard error of a CGI child held for its failure page at most; the rest is dropped.
    KvULong cgiStderrLimit;
    // The largest request body a script is given (announced or, when chunked, decoded bytes);
    // beyond: 413 before any of it is read.
    KvULong maxRequestBody;
    // PATH of CGI children.
    KvString cgiSearchPath;
    // Whether CGI children see the request's Authorization field (PHP always does).
    bool cgiPassAuthorization;
    // Whether paths with a segment starting with "." (other than .well-known) are served; off,
    // they are 404, so a site's repository, secrets and swap files stay private.
    bool serveHiddenFiles;

    // What the front ends read from their settings and left unset: an empty host, port 0 and an
    // empty document path get their defaults (the path: the working folder, with slashes).
    void applyDefaults();
    // `path` when absolute, else below baseDirectory; "" stays "".
    KvString resolve(const KvString& path) const;
    // The folder of the site tables: "cfg" below baseDirectory.
    KvString getSiteDirectory() const;
};

#endif

/*
 * Supplies the engine's default settings, fills in what a front end left unset, and resolves
 * relative setting paths against a directory captured once at construction instead of the
 * process's current one.
 */
#include "server/OstrelConfig.h"

#include "gateways/CGIRunner.h"
#include "kvbase/system/KvSystem.h"

OstrelConfig::OstrelConfig()
    : host(DEFAULT_HOST), port(DEFAULT_PORT), serverAdmin(DEFAULT_SERVER_ADMIN), autoFinish(0),
      recvTimeoutMs(DEFAULT_RECEIVE_TIMEOUT_MS), headTimeoutMs(DEFAULT_HEAD_TIMEOUT_MS),
      sendTimeoutMs(DEFAULT_SEND_TIMEOUT_MS), maxConnections(DEFAULT_MAX_CONNECTIONS),
      listenBacklog(DEFAULT_LISTEN_BACKLOG), workerStopTimeoutMs(DEFAULT_WORKER_STOP_TIMEOUT_MS),
      drainTimeMs(DEFAULT_DRAIN_TIME_MS), cgiExitWaitMs(CGIRunner::DEFAULT_EXIT_WAIT_MS),
      cgiKillGraceMs(CGIRunner::DEFAULT_KILL_GRACE_MS),
      cgiTimeLimitMs(CGIRunner::DEFAULT_TIME_LIMIT_MS),
      cgiStderrLimit(CGIRunner::DEFAULT_STDERR_LIMIT), maxRequestBody(DEFAULT_MAX_REQUEST_BODY),
      cgiSearchPath(CGI_DEFAULT_PATH), cgiPassAuthorization(false), serveHiddenFiles(false) {
    // Captured here because scripts change the working directory later; docPath starts equal to
    // it.
    KvSystem::getCurrentDirectory(baseDirectory);
    baseDirectory.replace('\\', '/');
    docPath = baseDirectory;
}

void OstrelConfig::applyDefaults() {
    if (host.isEmpty()) {
        host = DEFAULT_HOST;
    }
    if (port == 0) {
        port = DEFAULT_PORT;
    }
    if (docPath.isEmpty()) {
        // Reads the current directory at call time, not baseDirectory.
        KvSystem::getCurrentDirectory(docPath);
        docPath.replace('\\', '/');
    }
}

KvString OstrelConfig::resolve(const KvString& path) const {
    // Empty and absolute paths come back unchanged.
    if (path.isEmpty() || path[0] == '/') {
        return path;
    }
    KvString result = baseDirectory;
    if (path.equals(".")) {
        return result;
    }
    // Adds a separator only when missing: baseDirectory "/srv" and "cfg" give "/srv/cfg", and
    // "/srv/" gives the same.
    if (result.isEmpty() || result[result.length() - 1] != '/') {
        result += "/";
    }
    result += path;
    return result;
}

KvString OstrelConfig::getSiteDirectory() const {
    return resolve("cfg");
}

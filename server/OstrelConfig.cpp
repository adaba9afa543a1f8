#include "server/OstrelConfig.h"

#include "gateways/CGIRunner.h"
#include "kvbase/system/KvSystem.h"

OstrelConfig::OstrelConfig()
    : host(DEFAULT_HOST), port(DEFAULT_PORT), serverAdmin(DEFAULT_SERVER_ADMIN), autoFinish(0),
      recvTimeoutMs(DEFAULT_RECEIVE_TIMEOUT_MS),
      workerStopTimeoutMs(DEFAULT_WORKER_STOP_TIMEOUT_MS), drainTimeMs(DEFAULT_DRAIN_TIME_MS),
      cgiExitWaitMs(CGIRunner::DEFAULT_EXIT_WAIT_MS),
      cgiKillGraceMs(CGIRunner::DEFAULT_KILL_GRACE_MS), maxRequestBody(DEFAULT_MAX_REQUEST_BODY) {
    KvSystem::getCurrentDirectory(docPath);
    docPath.replace('\\', '/');
}

#include "server/OstrelConfig.h"

#include "kvbase/system/KvSystem.h"

OstrelConfig::OstrelConfig()
    : host(DEFAULT_HOST), port(DEFAULT_PORT), serverAdmin(DEFAULT_SERVER_ADMIN), autoFinish(0) {
    KvSystem::getCurrentDirectory(docPath);
    docPath.replace('\\', '/');
}

#include "gateways/CGIPipes.h"

#include <cerrno>
#include <unistd.h>

#include "gateways/CGIReaper.h"

CGIPipes::~CGIPipes() {
    closeAll();
}

bool CGIPipes::closeHandle(int& fd) {
    if (fd < 0) {
        return true;
    }
    // Linux releases the descriptor even when close() reports EINTR: never retry.
    int rc = ::close(fd);
    fd = -1;
    return rc == 0 || errno == EINTR;
}

void CGIPipes::closeAll() {
    closeHandle(stdInRd);
    closeHandle(stdInWr);
    closeHandle(stdOutRd);
    closeHandle(stdOutWr);
    closeHandle(stdErrWr);
    closeHandle(stdErrRd);
    if (process <= 0) {
        return;
    }
    // The reaper owns the child from here on; a stopping worker must not signal its group.
    if (group != nullptr) {
        group->store(0);
    }
    CGIReaper::instance().adopt(process, exitWaitMs, killGraceMs);
    process = 0;
}

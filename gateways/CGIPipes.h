#ifndef GATEWAYS_CGIPIPES_H
#define GATEWAYS_CGIPIPES_H

#include <atomic>
#include <sys/types.h>

#include "kvbase/core/KvTypes.h"

// The descriptors and the process of one CGI run. Every member is "none" (-1, process 0) until
// set. closeAll() releases whatever is set and hands the child to the reaper, so that no run
// leaves a zombie and none waits for a child that keeps running.
class CGIPipes {
public:
    CGIPipes() = default;
    CGIPipes(const CGIPipes&) = delete;
    CGIPipes& operator=(const CGIPipes&) = delete;
    ~CGIPipes();

    // Closes stdin read, stdin write, stdout read, stdout write, stderr write, stderr read (in
    // this order), then clears `group` and gives the process to CGIReaper: an ended child is
    // reaped at once, one still running gets exitWaitMs, then SIGTERM, then after killGraceMs
    // SIGKILL. Returns without waiting.
    void closeAll();

    // Closes one descriptor member and marks it none. Returns false when close() failed.
    static bool closeHandle(int& fd);

    int stdInRd = -1;
    int stdInWr = -1;
    int stdOutRd = -1;
    int stdOutWr = -1;
    int stdErrRd = -1;
    int stdErrWr = -1;
    pid_t process = 0;
    std::atomic<pid_t>* group = nullptr;
    KvULong exitWaitMs = 0;
    KvULong killGraceMs = 0;
};

#endif

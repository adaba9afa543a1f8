#ifndef GATEWAYS_CGIPIPES_H
#define GATEWAYS_CGIPIPES_H

#include <atomic>
#include <sys/types.h>

// The descriptors and the process of one CGI run. Every member is "none" (-1, process 0) until
// set. closeAll() releases whatever is set and reaps the child, so that no run leaves a zombie.
class CGIPipes {
public:
    CGIPipes() = default;
    CGIPipes(const CGIPipes&) = delete;
    CGIPipes& operator=(const CGIPipes&) = delete;
    ~CGIPipes();

    // Closes stdin read, stdin write, stdout read, stdout write, stderr write, stderr read (in
    // this order), then waits for the process to end and reaps it. While it waits, `group` still
    // names the child's process group so that a stopping worker can end the child; it is cleared
    // before the process is reaped, when its id can no longer be reused.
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
};

#endif

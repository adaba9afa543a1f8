#ifndef GATEWAYS_CGIRUNNER_H
#define GATEWAYS_CGIRUNNER_H

#include <atomic>
#include <sys/types.h>

#include "gateways/CGIEnvironment.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

class HTTPRequest;
class HTTPResponse;
struct RequestTarget;

// Runs one CGI program per request: a child process with the CGI environment, in the directory of
// its script, fed the request body on its standard input; its standard output streams to the
// client, its standard error goes to the response's log, one entry per line (and becomes the
// answer, with 500, only when the child printed nothing on standard output). Nothing is sent
// before the child's header block has been read whole and found well-formed (see
// CGIHeaderScanner); otherwise the answer is 502. The block's "Status:" and "Location:" set the
// status; every other byte passes through unchanged. The answer ends when the child has closed
// its output (standard output and standard error), not when it exits: the child is then left to
// CGIReaper. A child past the time limit (504 when nothing was sent yet), one whose client hung
// up, and one whose answer was refused or could not be delivered have their process group ended
// at once (SIGTERM, then SIGKILL after the kill grace). Runs on the worker's thread; holds no
// state between runs.
class CGIRunner {
public:
    // A child that closed its output but keeps running: how long it may go on, and how long
    // after the SIGTERM that follows before SIGKILL.
    static constexpr KvULong DEFAULT_EXIT_WAIT_MS = 3000;
    static constexpr KvULong DEFAULT_KILL_GRACE_MS = 2000;
    // How long a child may keep its output open, and how much of its standard error is held
    // for the failure page of a child that prints nothing on standard output.
    static constexpr KvULong DEFAULT_TIME_LIMIT_MS = 300000;
    static constexpr KvULong DEFAULT_STDERR_LIMIT = 64u * 1024u * 1024u;

    explicit CGIRunner(KvULong exitWaitMs = DEFAULT_EXIT_WAIT_MS,
                       KvULong killGraceMs = DEFAULT_KILL_GRACE_MS)
        : exitWaitMs(exitWaitMs), killGraceMs(killGraceMs) {}
    ~CGIRunner() = default;

    // PATH of the child (CGI_DEFAULT_PATH unless set).
    void setSearchPath(const char* path) { searchPath = path; }
    // Whether the child sees the request's Authorization field (off unless set).
    void setPassAuthorization(bool pass) { passAuthorization = pass; }
    // Wall-clock limit of a run, from the start of the child (0: none).
    void setTimeLimit(KvULong ms) { timeLimitMs = ms; }
    // Standard error held beyond this is read and dropped (counted in one log line).
    void setStderrLimit(KvULong bytes) { stderrLimit = bytes; }

    // `interpreter` is split into words (double quotes group words); `scriptPath` is appended as
    // one argument, whatever it contains. No shell is involved. Failures before the child runs
    // throw KvException -1 ("Cannot create process: %s" with "<interpreter> <scriptPath>", or a
    // pipe message). While the child runs, `childGroup` (when given) holds its process group so
    // that another thread can end it with terminate(); it is 0 otherwise.
    // The environment comes from `request` and `target`, the body from request.readBody, the
    // answer goes out through `response`.
    void run(const char* interpreter, const char* scriptPath, HTTPRequest& request,
             const RequestTarget& target, HTTPResponse& response,
             std::atomic<pid_t>* childGroup = nullptr);

    // The same for a whole command line, split into words the same way.
    void run(const char* commandLine, HTTPRequest& request, const RequestTarget& target,
             HTTPResponse& response, std::atomic<pid_t>* childGroup = nullptr);

    // Ends the process group named by `childGroup` (SIGKILL), if any; safe from any thread. The
    // run answers 503 when nothing of its answer was sent yet: a stopping server ended it.
    static void terminate(std::atomic<pid_t>& childGroup);

private:
    KvULong exitWaitMs;
    KvULong killGraceMs;
    KvString searchPath = CGI_DEFAULT_PATH;
    bool passAuthorization = false;
    KvULong timeLimitMs = DEFAULT_TIME_LIMIT_MS;
    KvULong stderrLimit = DEFAULT_STDERR_LIMIT;
};

#endif

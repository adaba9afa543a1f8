#include "gateways/CGIPipes.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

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
    // Wait without reaping first: the zombie keeps its id reserved while `group` still names it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    if (group != nullptr) {
        group->store(0);
    }
    while (::waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
    }
    process = 0;
}

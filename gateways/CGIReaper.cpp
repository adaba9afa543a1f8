#include "gateways/CGIReaper.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Where the system gives no descriptor for a child's end, its state is looked at this often.
constexpr int POLL_WITHOUT_PIDFD_MS = 50;

// True when `pid` is gone: reaped now, or not a child of ours any more.
bool reap(pid_t pid) {
    pid_t r;
    while ((r = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    return r == pid || (r < 0 && errno == ECHILD);
}

// The child is not reaped yet, so neither its id nor its group id can have been reused.
void signalChild(pid_t pid, int signal) {
    if (::kill(-pid, signal) != 0) {
        // It left the group it was started in.
        ::kill(pid, signal);
    }
}

// Readable once the child has ended; close-on-exec. Through syscall(): glibc 2.36 declares the
// wrapper without C linkage.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

CGIReaper& CGIReaper::instance() {
    static CGIReaper reaper;
    return reaper;
}

CGIReaper::CGIReaper() {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CGIReaper::~CGIReaper() {
    {
        std::lock_guard<std::mutex> l(lock);
        shuttingDown = true;
        wake();
    }
    if (worker.joinable()) {
        worker.join();
    }
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

void CGIReaper::adopt(pid_t pid, KvULong exitWaitMs, KvULong killGraceMs) {
    if (pid <= 0 || reap(pid)) {
        return;
    }
    const Clock::time_point now = Clock::now();
    Child child{pid,
                openPidfd(pid),
                now + std::chrono::milliseconds(exitWaitMs),
                now + std::chrono::milliseconds(exitWaitMs) +
                    std::chrono::milliseconds(killGraceMs),
                false,
                false};
    std::lock_guard<std::mutex> l(lock);
    children.push_back(child);
    if (running) {
        wake();
        return;
    }
    // A thread that found nothing left has already given up the lock for good.
    if (worker.joinable()) {
        worker.join();
    }
    try {
        worker = std::thread(&CGIReaper::loop, this);
        running = true;
    } catch (const std::system_error&) {
        // No thread to wait with: end the child here rather than leave it unreaped.
        children.pop_back();
        signalChild(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (child.pidfd >= 0) {
            ::close(child.pidfd);
        }
    }
}

size_t CGIReaper::pending() {
    std::lock_guard<std::mutex> l(lock);
    return children.size();
}

bool CGIReaper::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(lock);
    return idle.wait_for(l, timeout, [this] { return children.empty(); });
}

void CGIReaper::wake() {
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

CGIReaper::Clock::time_point CGIReaper::sweep() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto it = children.begin(); it != children.end();) {
        Child& c = *it;
        if (reap(c.pid)) {
            if (c.pidfd >= 0) {
                ::close(c.pidfd);
            }
            it = children.erase(it);
            continue;
        }
        if (!c.termed && now >= c.termAt && !shuttingDown) {
            signalChild(c.pid, SIGTERM);
            c.termed = true;
        }
        if (!c.killed && (now >= c.killAt || shuttingDown)) {
            signalChild(c.pid, SIGKILL);
            c.termed = true;
            c.killed = true;
        }
        if (!c.termed) {
            next = std::min(next, c.termAt);
        } else if (!c.killed) {
            next = std::min(next, c.killAt);
        }
        ++it;
    }
    return next;
}

void CGIReaper::loop() {
    std::unique_lock<std::mutex> l(lock);
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point next = sweep();
        if (children.empty()) {
            running = false;
            idle.notify_all();
            return;
        }
        fds.clear();
        if (wakeFd >= 0) {
            fds.push_back({wakeFd, POLLIN, 0});
        }
        bool blind = wakeFd < 0;
        for (const Child& c : children) {
            if (c.pidfd >= 0) {
                fds.push_back({c.pidfd, POLLIN, 0});
            } else {
                blind = true;
            }
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = left < 0 ? 0 : static_cast<int>(left);
        }
        if (blind && (timeout < 0 || timeout > POLL_WITHOUT_PIDFD_MS)) {
            timeout = POLL_WITHOUT_PIDFD_MS;
        }
        l.unlock();
        ::poll(fds.data(), fds.size(), timeout);
        if (wakeFd >= 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        l.lock();
    }
}

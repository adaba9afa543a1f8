/*
 * Starts a program with posix_spawn inside a given folder, optionally with standard input from
 * /dev/null, and sends standard output and standard error to files in that folder. The program is
 * then watched by polling without blocking. waitExit reaps the child and caches its code;
 * afterwards processId is -1, so later waits return the cached code and signal or kill do nothing.
 * kill and the destructor send SIGKILL and then wait, so no zombie stays behind. Output is read
 * back from the files, not from pipes.
 */
#include "testing/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include <gtest/gtest.h>

#include "testing/TestFiles.h"

extern char** environ;

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::filesystem::path& dir, std::vector<std::string> argv,
                           const std::vector<std::string>& extraEnv, bool inputFromNull)
    : dir(dir) {
    std::vector<char*> args;
    for (std::string& a : argv) {
        // The pointers point into the by-value `argv` and into `envStore`, so both must live until
        // posix_spawn returns.
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    // Extra entries go before the inherited ones, so a lookup that takes the first match of a name
    // sees the extra value.
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e != nullptr; e++) {
        envStore.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so the chdir comes first and the relative
    // "stdout.txt" and "stderr.txt" are created in `dir`.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (inputFromNull) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int rc =
        posix_spawn(&processId, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << argv[0];
    if (rc != 0) {
        // -1 means no child, so waitExit returns an empty exitCode, and signal and kill skip the
        // system call.
        processId = -1;
    }
}

ChildProcess::~ChildProcess() {
    kill();
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (processId <= 0) {
        return exitCode;
    }
    const auto end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs, so only a return equal to the pid
        // means it ended. A child killed by SIGKILL (9) reports 128 + 9 = 137.
        if (::waitpid(processId, &status, WNOHANG) == processId) {
            processId = -1;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode;
        }
        if (Clock::now() >= end) {
            return std::nullopt;
        }
        // With a zero timeout, the loop checks once and returns nullopt if the child still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (contains(out(), text)) {
            return true;
        }
        // running() reaps a child that has ended, so the cached exit code is kept for a later
        // waitExit.
        if (!running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ChildProcess::signal(int sig) {
    if (processId > 0) {
        ::kill(processId, sig);
    }
}

void ChildProcess::kill() {
    if (processId > 0) {
        ::kill(processId, SIGKILL);
        ::waitpid(processId, nullptr, 0);
        processId = -1;
    }
}

// The file is read again on each call, so the result holds whatever the child has written so far.
std::string ChildProcess::out() const {
    return readFile(dir / "stdout.txt");
}
std::string ChildProcess::err() const {
    return readFile(dir / "stderr.txt");
}

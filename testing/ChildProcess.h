#ifndef TESTING_CHILDPROCESS_H
#define TESTING_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A program started in `dir`, its output in dir/stdout.txt and dir/stderr.txt; killed when the
// object goes.
class ChildProcess {
public:
    // argv[0] is the program; `extraEnv` comes before this process's environment.
    ChildProcess(const std::filesystem::path& dir, std::vector<std::string> argv,
                 const std::vector<std::string>& extraEnv = {}, bool inputFromNull = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code (128 + signal when killed), or nothing when still running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool running() { return processId > 0 && !waitExit(std::chrono::milliseconds(0)).has_value(); }
    // Waits until standard output holds `text`; false when the program ended first.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void signal(int sig);
    void kill();

    std::string out() const;
    std::string err() const;
    pid_t pid() const { return processId; }

private:
    std::filesystem::path dir;
    pid_t processId = -1;
    std::optional<int> exitCode;
};

#endif

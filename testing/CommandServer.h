#ifndef TESTING_COMMANDSERVER_H
#define TESTING_COMMANDSERVER_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

// ostrel_cmd started in `dir` (which holds cfg/) on a free port, output in dir/stdout.txt and
// dir/stderr.txt.
class CommandServer {
public:
    static std::string binary();
    // cfg/ in `dir` with the shipped mime, CGI and PHP settings (no init.txt).
    static void copyShippedConfig(const std::filesystem::path& dir);

    explicit CommandServer(const std::filesystem::path& dir) : dir(dir) {}

    // Starts on a free port (another one when the port was taken meanwhile) and waits until a
    // request for `probe` is answered 200.
    bool start(const std::string& probe = "/index.html");
    bool running() { return process && process->running(); }
    // The exit code (128 + signal when killed), or nothing when still running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    void signal(int sig);
    void kill();
    pid_t pid() const { return process ? process->pid() : -1; }

    std::string out() const;
    std::string err() const;

    std::string initText = "httpHost = 127.0.0.1\ndocPath = site\n";
    // NAME=value entries that win over this process's environment (sanitizer options).
    std::vector<std::string> env;
    std::filesystem::path dir;
    int port = 0;

private:
    std::unique_ptr<ChildProcess> process;
};

#endif

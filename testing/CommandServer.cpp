/*
 * Runs the ostrel_cmd binary as a ChildProcess in `dir`. Before each launch it writes cfg/init.txt
 * with a freshly chosen loopback port. The server counts as up once a GET for the probe path is
 * answered with 200. The other methods pass through to the ChildProcess and do nothing while none
 * was started.
 */
#include "testing/CommandServer.h"

#include <thread>

#include "testing/Loopback.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string CommandServer::binary() {
    return OSTREL_BINARY_DIR "/ostrel_cmd";
}

void CommandServer::copyShippedConfig(const fs::path& dir) {
    fs::create_directories(dir / "cfg");
    for (const char* name : {"mime.txt", "cgi.txt", "php.ini"}) {
        fs::copy_file(fs::path(OSTREL_SOURCE_DIR) / "cfg" / name, dir / "cfg" / name);
    }
}

bool CommandServer::start(const std::string& probe) {
    // A port from freePort is free only at the moment it was checked, so up to five launches are
    // tried, each with a new port in init.txt.
    for (int attempt = 0; attempt < 5; attempt++) {
        port = Loopback::freePort();
        writeFile(dir / "cfg/init.txt", initText + "httpPort = " + std::to_string(port) + "\n");
        // Assigning a new ChildProcess destroys the previous one, which kills it.
        process = std::make_unique<ChildProcess>(
            dir, std::vector<std::string>{binary(), "--loglevel=0"}, env, true);
        const auto end = Clock::now() + 60s;
        // An attempt ends early once the child exits, for example when it could not bind.
        // Otherwise it waits at most 60 s.
        while (Clock::now() < end && running()) {
            if (Loopback::get(port, probe, 10s).status == 200) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill();
    }
    return false;
}

std::optional<int> CommandServer::waitExit(std::chrono::milliseconds timeout) {
    return process ? process->waitExit(timeout) : std::nullopt;
}

void CommandServer::signal(int sig) {
    if (process) {
        process->signal(sig);
    }
}

void CommandServer::kill() {
    if (process) {
        process->kill();
    }
}

std::string CommandServer::out() const {
    return readFile(dir / "stdout.txt");
}
std::string CommandServer::err() const {
    return readFile(dir / "stderr.txt");
}

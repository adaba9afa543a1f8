#include "testing/ProcessProbe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

// Matches the key with its colon at the start of a line, so "VmRSS" reads "VmRSS:   1234 kB" as
// 1234: atol skips the blanks and stops at " kB".
long ProcessProbe::status(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return -1;
}

// Returns -1 when the folder cannot be listed, such as for a process that is gone.
long ProcessProbe::openDescriptors(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        n++;
    }
    return ec ? -1 : n;
}

// Counts every 100 ms and returns as soon as two counts in a row agree; after 50 tries, about five
// seconds, it returns the last count.
long ProcessProbe::settledDescriptors(pid_t pid) {
    long last = openDescriptors(pid);
    for (int i = 0; i < 50; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = openDescriptors(pid);
        if (now == last) {
            return now;
        }
        last = now;
    }
    return last;
}

// Reads the children file of every thread, so children started by any thread of the process are
// found.
std::vector<pid_t> ProcessProbe::childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "children");
        pid_t child;
        while (in >> child) {
            children.push_back(child);
        }
    }
    return children;
}

// An unreadable stat file counts as ended. The state letter sits two places after the last ')',
// and rfind is used because the command name inside the parentheses may itself hold ')'.
bool ProcessProbe::ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return true;
    }
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

std::map<int, long> ProcessProbe::serverReceiveQueues(int port) {
    std::map<int, long> queues;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    // Skips the header line.
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        // Addresses, ports and queues are hexadecimal in this table, so %x is needed; port 8080
        // appears as 1F90. Only entries in state 1, whose local port is the server's, are kept, by
        // the client's port.
        if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %lx:%lx", &localAddr, &localPort,
                        &remoteAddr, &remotePort, &state, &tx, &rx) == 7 &&
            static_cast<int>(localPort) == port && state == 1) {
            queues[static_cast<int>(remotePort)] = static_cast<long>(rx);
        }
    }
    return queues;
}

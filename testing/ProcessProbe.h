#ifndef TESTING_PROCESSPROBE_H
#define TESTING_PROCESSPROBE_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// What /proc tells about a process and its connections.
class ProcessProbe {
public:
    // Numbers from /proc/<pid>/status ("VmRSS", "Threads"); -1 when missing.
    static long status(pid_t pid, const std::string& key);
    static long openDescriptors(pid_t pid);
    // The descriptor count once connections that were just answered have been closed: the
    // client sees the end of an answer a moment before the server closes its socket.
    static long settledDescriptors(pid_t pid);
    static std::vector<pid_t> childrenOf(pid_t pid);
    // Whether the process has ended (gone, or a zombie nobody has reaped yet).
    static bool ended(pid_t pid);
    // Bytes waiting unread in the server's end of each established connection to `port`, by the
    // client's port (a connection no worker reads from keeps its bytes there).
    static std::map<int, long> serverReceiveQueues(int port);
};

#endif

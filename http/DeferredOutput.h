#ifndef HTTP_DEFERREDOUTPUT_H
#define HTTP_DEFERREDOUTPUT_H

#include <cstdint>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Output that must never wait on the client, because it is written while a lock that others
// need is held: send() hands the socket what it takes at once and keeps the rest in order (in
// memory, then in an unnamed temporary file, up to a bound); flush() sends what was kept,
// waiting as long as the socket's send time-out allows. A client that reads fast still gets the
// output as it is written. Used by one thread.
class DeferredOutput {
public:
    static constexpr KvULong MEMORY_LIMIT = 1024u * 1024u;
    static constexpr uint64_t TOTAL_LIMIT = 1024ull * 1024u * 1024u;

    explicit DeferredOutput(int socketHandle) : socket(socketHandle) {}
    ~DeferredOutput();
    DeferredOutput(const DeferredOutput&) = delete;
    DeferredOutput& operator=(const DeferredOutput&) = delete;

    // Never blocks. Throws KvSocketException -3 when the socket failed or more than TOTAL_LIMIT
    // would have to wait.
    void send(const void* data, KvULong length);
    // Sends everything kept, blocking; throws KvSocketException -3 (with the system's error:
    // EAGAIN for the send time-out) on failure.
    void flush();
    // Bytes waiting.
    uint64_t getPending() const { return memory.length() - memorySent + fileSize - fileSent; }

private:
    // Sends kept bytes without waiting; true when nothing is left.
    bool drainMemory();
    void keep(const char* data, KvULong length);

    int socket;
    KvString memory;
    KvULong memorySent = 0;
    int file = -1;
    uint64_t fileSize = 0;
    uint64_t fileSent = 0;
};

#endif

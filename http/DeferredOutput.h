#ifndef HTTP_DEFERREDOUTPUT_H
#define HTTP_DEFERREDOUTPUT_H

#include <cstdint>
#include <deque>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// The output queue of one connection: whoever writes an answer never waits on the client.
// send() hands the socket what it takes at once and keeps the rest in order (in memory, then
// in an unnamed spool file, up to a bound); sendFile() queues a part of an open file without
// copying it. pump() later sends what the socket takes without waiting (the event loop), and
// flush() sends everything, waiting as long as the socket's send time-out allows. A client that
// reads fast still gets the output as it is written. Used by one thread at a time.
class DeferredOutput {
public:
    static constexpr KvULong MEMORY_LIMIT = 1024u * 1024u;
    static constexpr uint64_t TOTAL_LIMIT = 1024ull * 1024u * 1024u;

    explicit DeferredOutput(int socketHandle) : socket(socketHandle) {}
    ~DeferredOutput();
    DeferredOutput(const DeferredOutput&) = delete;
    DeferredOutput& operator=(const DeferredOutput&) = delete;

    // Never blocks. Throws KvSocketException -3 when the socket failed or more than TOTAL_LIMIT
    // would have to wait in memory and the spool file.
    void send(const void* data, KvULong length);
    // Queues `length` bytes of `fileHandle` from `offset`, after everything queued before; the
    // queue owns the handle from here on (also when this throws).
    void sendFile(int fileHandle, uint64_t offset, uint64_t length);
    // Sends what the socket takes now, never waiting; returns the bytes sent. With `zeroCopy`
    // file parts go through sendfile(), which waits on a blocking socket: only for a socket in
    // non-blocking mode. Throws KvSocketException -3 when the socket failed.
    uint64_t pump(bool zeroCopy);
    // Sends everything kept, blocking; throws KvSocketException -3 (with the system's error:
    // EAGAIN for the send time-out) on failure.
    void flush();
    // Bytes waiting.
    uint64_t getPending() const { return pending; }

private:
    // One piece of the queue: bytes in memory, or a range of a file (the spool file or one that
    // was queued whole).
    struct Part {
        KvString bytes;
        KvULong sent = 0;
        int file = -1;
        bool ownsFile = false;
        uint64_t offset = 0;
        uint64_t length = 0;
        bool isFile() const { return file >= 0; }
    };

    void keep(const char* data, KvULong length);
    // Sends from the front part without waiting; returns the bytes sent (0: the socket takes
    // none now, or the part is done).
    uint64_t pumpPart(Part& part, bool zeroCopy, bool wait);
    void popFront();

    int socket;
    std::deque<Part> parts;
    uint64_t pending = 0;
    // Bytes of memory parts and of the spool file not sent yet: what the limits count.
    uint64_t memoryKept = 0;
    uint64_t spoolKept = 0;
    int spool = -1;
    uint64_t spoolEnd = 0;
};

#endif

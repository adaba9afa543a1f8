#ifndef KVBASE_NET_KVSOCKETIO_H
#define KVBASE_NET_KVSOCKETIO_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// System socket handle (a file descriptor).
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Byte-stream interface of sockets.
class KV_EXPORT KvSocketIO {
public:
    virtual void connect() = 0;
    virtual void write(const char* text) = 0;
    virtual void write(const KvString& text) = 0;
    virtual void write(const void* data, KvULong size) = 0;
    virtual void writeln(const char* text) = 0;
    virtual void writeln(const KvString& text) = 0;
    // Up to size bytes; with peek they stay queued for the next read.
    virtual int read(void* buffer, KvULong size, bool peek) = 0;
    // One line: a line feed ends it, every carriage return is dropped. False when the peer
    // closed before the line was complete.
    virtual bool readln(KvString& line) = 0;
    virtual void close() = 0;

protected:
    KvSocketIO() = default;
    KvSocketIO(const KvSocketIO&) = default;
    KvSocketIO& operator=(const KvSocketIO&) = default;
    ~KvSocketIO() = default;
};

#endif

#ifndef KVBASE_NET_KVSOCKETUTILS_H
#define KVBASE_NET_KVSOCKETUTILS_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvSocketIO.h"

class KvSocket;

// Static functions of the network layer.
class KV_EXPORT KvSocketUtils {
public:
    KvSocketUtils() = delete;

    // Nothing to start on this platform beyond ignoring SIGPIPE process-wide; should even that
    // fail: KvSocketException -1 "This is a wrong WinSock-Version (1.0 or higher required)".
    static void startup();
    static void shutdown();

    // Network byte order; 0xFFFFFFFF when the text is no dotted address. No name lookup.
    static KvULong ipAddr2NBO(const char* text);
    // Dotted text in a per-thread buffer, valid until the next conversion on this thread.
    static const char* ipAddr2String(KvULong ip);
    static bool isIpAddress(const char* text);
    static void getLocalHost(KvString& name);
    // First IPv4 address of the local host name; KvUnknownHostException -1.
    static KvULong getLocalIpAddress();
    static void getLocalIpAddress(KvString& text);
    // Shuts down with `how` (0 receive, 1 send, 2 both) and closes; never throws.
    static void close(SOCKET handle, int how);
    // Connects once to target's stored address (bounded by about a second) and hangs up. When
    // that fails and target holds a handle (a listening socket), shuts that handle down, which
    // also wakes a blocked accept. Otherwise KvSocketException -3 or -2.
    static void ping(const KvSocket& target);

    // Receives up to size bytes (with peek they stay queued) and stores the number in count.
    // 0 for size 0 or when a non-blocking socket has no data; KvSocketException -5
    // "Read timeout" when the receive time-out expired, -6 "Connection was closed." when the
    // peer closed or the receive failed.
    static int read(SOCKET handle, void* buffer, KvULong size, KvULong& count, bool peek);
    // One line through io->read: ends at a line feed, drops every carriage return, builds it in
    // 255-byte chunks each cut at its first zero byte. False when the peer closed first: the
    // unfinished chunk is dropped. Reads ahead by peeking, and consumes exactly through the
    // line feed, so bytes after the line stay queued.
    static bool readln(KvSocketIO* io, KvString& line);
    // Sends the whole block (short sends continue, SIGPIPE suppressed); KvSocketException -3
    // "Cannot write into socket.".
    static void write(SOCKET handle, const void* data, KvULong size);
    // First IPv4 address of the name; KvUnknownHostException -1 "Cannot resolve host %s".
    static KvULong resolveHost(const char* host);
    // Host name of the address in a per-thread buffer; KvUnknownHostException -1
    // "Cannot resolve IP %s".
    static const char* resolveIpAddress(KvULong ip);
};

#endif

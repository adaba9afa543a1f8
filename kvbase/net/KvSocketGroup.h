#ifndef KVBASE_NET_KVSOCKETGROUP_H
#define KVBASE_NET_KVSOCKETGROUP_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/net/KvSocketIO.h"

// Up to 64 socket handles, in the order they were added, on which one thread waits until one
// is readable. Belongs to one thread.
class KV_EXPORT KvSocketGroup {
public:
    static constexpr KvULong MAX_SOCKETS = 64;

    KvSocketGroup();

    // Appends the handle unless it is a member already or the group is full.
    void add(SOCKET handle);
    // Removes the first occurrence, keeping the order of the others.
    void remove(SOCKET handle);
    void removeAll() { count = 0; }
    // Membership; after wait() the members are exactly the readable sockets.
    bool isEvent(SOCKET handle) const;
    KvULong getCount() const { return count; }
    SOCKET getHandle(KvULong index) const {
        return index < count ? handles[index] : INVALID_SOCKET;
    }

    // Waits until a member is readable (data, peer closed, or a pending connection): -1 waits
    // without limit. Keeps only the readable members and returns their number, 0 on time-out
    // (the group is then empty), -1 on failure.
    int wait(int timeoutMs);

private:
    KvULong count;
    SOCKET handles[MAX_SOCKETS];
};

#endif

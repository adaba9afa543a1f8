#ifndef KVBASE_NET_KVIPADDRESS_H
#define KVBASE_NET_KVIPADDRESS_H

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// IPv4 address (network byte order) with a port (host order) and a host name that is looked
// up once, on demand.
class KV_EXPORT KvIPAddress {
public:
    KvIPAddress();
    // Throws KvSocketException -10 for a port above 65535.
    KvIPAddress(KvULong ip, KvULong port);
    // An empty host is every local address, a dotted host is taken as is, any other name is
    // resolved (KvUnknownHostException -1 "Cannot resolve host %s"). Throws KvSocketException
    // -10 for a port above 65535.
    KvIPAddress(const char* host, KvULong port);
    KvIPAddress(const KvIPAddress& other) = default;
    KvIPAddress& operator=(const KvIPAddress& other) = default;

    KvULong getIpAddress() const { return ip; }
    KvULong getPort() const { return port; }
    // Dotted form in a per-thread buffer, valid until the next conversion on this thread.
    const char* getIpAddressStr() const;
    // Reverse lookup on first use; "<unknown>" when there is no name, remembered as well.
    const KvString& getHostname() const;

    // KvSocketException -10 "Port %u is out of range (0 to 65535)." for a port that does not
    // fit in 16 bits.
    static void checkPort(KvULong port);

private:
    KvULong port;
    KvULong ip;
    mutable KvString hostname;
};

#endif

/*
 * Builds and checks IPv4 address and port pairs. When built from text, the host is resolved
 * through KvSocketUtils, and the reverse lookup for getHostname happens only when first asked for.
 */
#include "kvbase/net/KvIPAddress.h"

#include <cerrno>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/net/KvSocketUtils.h"

KvIPAddress::KvIPAddress() : port(0), ip(0) {}

KvIPAddress::KvIPAddress(KvULong ip, KvULong port) : port(port), ip(ip) {
    checkPort(port);
}

KvIPAddress::KvIPAddress(const char* host, KvULong port) : port(port), ip(0) {
    // The port is checked first, so a port out of range throws before any name lookup.
    checkPort(port);
    if (host == nullptr || *host == 0)
        ip = 0;
    else if (KvSocketUtils::isIpAddress(host))
        ip = KvSocketUtils::ipAddr2NBO(host);
    else
        ip = KvSocketUtils::resolveHost(host);
}

const char* KvIPAddress::getIpAddressStr() const {
    return KvSocketUtils::ipAddr2String(ip);
}

const KvString& KvIPAddress::getHostname() const {
    if (hostname.isEmpty()) {
        try {
            hostname = KvSocketUtils::resolveIpAddress(ip);
        } catch (const KvUnknownHostException&) {
            // Cached like a real name, so a failed reverse lookup is not retried on later calls.
            hostname = "<unknown>";
        }
    }
    return hostname;
}

void KvIPAddress::checkPort(KvULong port) {
    // An unsigned port up to 0xFFFF passes; 65536 throws -10 with EINVAL.
    if (port <= 0xFFFF)
        return;
    KvFormattedString message(512);
    message.format("Port %u is out of range (0 to 65535).", port);
    throw KvSocketException(message, -10, EINVAL);
}

/*
 * Holds the single-instance name by binding a stream socket to it in the abstract namespace; the
 * bound descriptor stays open for the object's life, and a bind refused with EADDRINUSE marks
 * another holder.
 */
#include "frontends/gui/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

SingleInstance::SingleInstance(const char* name) : fd(-1), alreadyRunning(false) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract: the first byte stays 0, the name follows without a terminating zero.
    const size_t length = std::min(std::strlen(name), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name, length);
    // The length covers only the zero byte and the name; otherwise the rest of sun_path would
    // become part of the abstract name.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);

    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // Any other error leaves alreadyRunning false.
        alreadyRunning = errno == EADDRINUSE;
        ::close(fd);
        fd = -1;
    }
}

SingleInstance::~SingleInstance() {
    if (fd >= 0) {
        ::close(fd);
    }
}

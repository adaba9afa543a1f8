/*
 * Opens nameless temporary files and writes buffers to them in full. It tries O_TMPFILE on the
 * directory first and falls back to a named file that is unlinked at once.
 */
#include "http/SpoolFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

int SpoolFile::open(const char* prefix) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string path = std::string(dir) + "/" + prefix + "-XXXXXX";
    // mkostemp fills in the XXXXXX; unlinking leaves the descriptor as the only reference to the
    // file.
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(path.c_str());
    }
    return fd;
}

bool SpoolFile::writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure, since retrying it could loop forever.
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

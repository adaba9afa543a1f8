#ifndef FUZZ_FUZZFILES_H
#define FUZZ_FUZZFILES_H

// Scratch files of the file-parser targets: one private directory per process, preferably in
// memory, removed at exit with the files written through writeFile (the targets' own files).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace fuzzfiles {

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Never destroyed: removeDirectory runs at exit and still needs them.
inline std::string& directoryName() {
    static std::string* name = new std::string();
    return *name;
}

inline std::set<std::string>& fileNames() {
    static std::set<std::string>* names = new std::set<std::string>();
    return *names;
}

inline void removeDirectory() {
    for (const std::string& path : fileNames()) {
        ::unlink(path.c_str());
    }
    ::rmdir(directoryName().c_str());
}

inline const std::string& scratchDirectory() {
    std::string& name = directoryName();
    if (!name.empty()) {
        return name;
    }
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ostrel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot create a scratch directory", std::strerror(errno));
    }
    name = pattern;
    std::atexit(removeDirectory);
    return name;
}

// Path of the file `name` in the scratch directory, removed at exit.
inline std::string scratchPath(const char* name) {
    std::string path = scratchDirectory() + "/" + name;
    fileNames().insert(path);
    return path;
}

// Replaces the file `name` in the scratch directory with `size` bytes; returns its path.
inline std::string writeFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = scratchPath(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("cannot write a scratch file", path + ": " + std::strerror(errno));
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("cannot write a scratch file", path + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

} // namespace fuzzfiles

#endif

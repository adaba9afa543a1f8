/*
 * Collects the names in one directory that match a wildcard, sorts them, and hands them out one at
 * a time with their file details. The constructor splits the search expression into a base
 * directory and a last component. It turns that component into an fnmatch pattern, reads every
 * match in one pass and keeps the directory open. nextEntry() then looks up each name relative to
 * that open directory, so the details reflect the moment of the call.
 */
#include "kvbase/system/KvDirectoryEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Only "*" and "?" are wildcards of a search pattern: brackets and backslashes match
// themselves.
std::string globPattern(const char* pattern) {
    // "*.*" means every name, so names without a dot also match.
    if (std::string(pattern) == "*.*") {
        return "*";
    }
    std::string out;
    for (const char* p = pattern; *p != 0; p++) {
        // Escaped, these match literally under fnmatch, e.g. "a[1].txt" becomes "a\[1\].txt".
        if (*p == '[' || *p == ']' || *p == '\\') {
            out += '\\';
        }
        out += *p;
    }
    return out;
}

} // namespace

KvDirectoryEntries::KvDirectoryEntries(const char* directory, const char* pattern) : handle(-1) {
    // No length cap: a long path is searched as given.
    std::string expression(directory != nullptr ? directory : "");
    if (pattern != nullptr && *pattern != 0) {
        expression += '/';
        expression += pattern;
    }
    std::string::size_type slash = expression.rfind('/');
    std::string base = slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : expression.substr(0, slash);
    std::string last = slash == std::string::npos ? expression : expression.substr(slash + 1);
    // A trailing slash leaves no pattern, so nothing is listed and handle stays -1.
    if (last.empty()) {
        return;
    }
    std::string glob = globPattern(last.c_str());

    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // closedir closes the descriptor it was given, so listing uses a duplicate and fd stays open
    // for nextEntry's lookups.
    int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        ::close(fd);
        return;
    }
    std::vector<std::string> found;
    try {
        while (struct dirent* e = ::readdir(dir)) {
            if (::fnmatch(glob.c_str(), e->d_name, 0) == 0) {
                found.emplace_back(e->d_name);
            }
        }
        ::closedir(dir);
        dir = nullptr;
        // Directory order depends on the file system; sorted results are reproducible.
        std::sort(found.begin(), found.end());
        for (const std::string& n : found) {
            names.add(n.c_str());
        }
    } catch (...) {
        if (dir != nullptr) {
            ::closedir(dir);
        }
        ::close(fd);
        throw;
    }
    handle = fd;
}

KvDirectoryEntries::~KvDirectoryEntries() {
    if (handle >= 0) {
        ::close(handle);
    }
}

bool KvDirectoryEntries::nextEntry(KvFileInfo& info) {
    // If the constructor stopped early, names is empty and this returns false at once.
    while (names.size() > 0) {
        // The name is copied before the list is changed.
        KvString name(names.getFirst()->value);
        names.remove(1);
        KvFileInfo filled;
        // A dangling link is still listed, as the link itself; an entry removed since the
        // listing is skipped.
        if (filled.fillFromSystem(handle, name.c_str(), 0) ||
            filled.fillFromSystem(handle, name.c_str(), AT_SYMLINK_NOFOLLOW)) {
            filled.filename = name;
            info = filled;
            return true;
        }
    }
    return false;
}

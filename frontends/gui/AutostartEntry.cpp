/*
 * Reads and writes a Desktop Entry file that starts the program with the desktop session. pathIn
 * builds the file's path under a config folder. set either deletes the file or writes it through a
 * temporary file beside it, which is synced and then renamed over the target. isSet reads the file
 * back and treats any readable file as on unless its [Desktop Entry] group has Hidden=true.
 * execValue builds the Exec line in two escaping passes: first for the launcher's quoting, then
 * for the file's string values.
 */
#include "frontends/gui/AutostartEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "kvbase/core/KvFormattedString.h"

namespace fs = std::filesystem;

namespace {

// Loops because write may store fewer bytes than asked. EINTR retries; any other error returns
// false, and part of the text may already be written.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Strips blanks, tabs and carriage returns at both ends, so a line with CRLF endings still
// compares equal. An all-blank line gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

KvString AutostartEntry::pathIn(const char* configFolder) {
    if (configFolder == nullptr || configFolder[0] == '\0') {
        return "";
    }
    return (fs::path(configFolder) / "autostart" / FILE_NAME).c_str();
}

KvString AutostartEntry::execValue(const char* program) {
    // The argument as the launcher's quoting wants it...
    std::string quoted = "\"";
    for (const char* p = program; *p != '\0'; p++) {
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') {
            quoted += '\\';
        }
        quoted += *p;
    }
    quoted += "\" ";
    quoted += ARGUMENT;
    // ...then as a string value of the file, where % would start a field code.
    std::string value;
    // Each backslash from the first pass is doubled again. For example, a\b becomes "a\\b" after
    // the first pass and "a\\\\b" in the stored value, and a path /x/100% ends up with 100%%.
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\r': value += "\\r"; break;
        case '\t': value += "\\t"; break;
        case '%': value += "%%"; break;
        default: value += c;
        }
    }
    return value.c_str();
}

bool AutostartEntry::isSet(const char* path) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    bool inEntry = false;
    // Only keys inside the [Desktop Entry] group count. A later group header switches inEntry off,
    // so a Hidden line in another group is ignored.
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inEntry && equals != std::string::npos && trimmed(line.substr(0, equals)) == "Hidden" &&
            trimmed(line.substr(equals + 1)) == "true") {
            return false;
        }
    }
    // A readable file without Hidden=true in that group reads as on, even when it has no group at
    // all.
    return true;
}

bool AutostartEntry::set(const char* path, bool on, const char* program) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    std::error_code error;
    if (!on) {
        // std::filesystem::remove reports no error for a file that does not exist, so switching
        // off twice still returns true.
        fs::remove(path, error);
        return !error;
    }
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) {
        return false;
    }
    const std::string text = std::string("[Desktop Entry]\n") + "Type=Application\n" +
                             "Name=" + NAME + "\n" + "Exec=" + execValue(program).c_str() + "\n";
    // The temporary name carries the process id, so two processes do not write the same partial
    // file. Because it lies in the same folder, the rename replaces the target in one step.
    const std::string partial =
        KvFormattedString::formatUnbounded("%s.%ld.tmp", path, static_cast<long>(::getpid())).c_str();
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // fsync runs before the rename so the data is on disk before the name points at it. The
    // descriptor is closed even when writing failed.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is unlinked, and an earlier entry at path stays as it was.
    if (!written || !closed || ::rename(partial.c_str(), path) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

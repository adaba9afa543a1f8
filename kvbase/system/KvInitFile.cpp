#include "kvbase/system/KvInitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvFile.h"

namespace {

std::atomic<KvULong> tempCounter{0};

// A name beside `path` that no other save of this or another process uses at the same time.
KvString tempNameFor(const char* path) {
    return KvFormattedString::formatUnbounded("%s.%ld-%u.tmp", path, static_cast<long>(::getpid()),
                                              tempCounter.fetch_add(1));
}

// Makes the rename durable; a failure only weakens that guarantee.
void syncDirectoryOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    KvString dir;
    if (slash == nullptr) {
        dir = ".";
    } else if (slash == path) {
        dir = "/";
    } else {
        dir.assign(path, static_cast<KvULong>(slash - path));
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

KvInitFile::KvInitFile() = default;

KvInitFile::KvInitFile(const KvInitFile& other) = default;

KvInitFile& KvInitFile::operator=(const KvInitFile& other) = default;

KvInitFile::~KvInitFile() = default;

void KvInitFile::read(KvFile& file, Table& table, const char* separator) {
    KvString line;
    KvString key;
    KvString value;
    KvString rest;
    while (file.readln(line)) {
        // Only the leading blanks go before the search: a separator that ends in a blank (": ")
        // must still be found in a saved "key: " line, or a pair with an empty value is lost.
        // Trailing blanks cannot move the first match otherwise; key and value are trimmed.
        KvULong start = 0;
        while (start < line.length() &&
               (line[start] == ' ' || line[start] == '\t' || line[start] == '\r')) {
            start++;
        }
        line.substring(start, rest);
        if (rest.startsWith('#')) {
            continue;
        }
        if (rest.split(separator, key, value, true)) {
            table.put(key.c_str(), value);
        }
    }
}

void KvInitFile::open(const char* path, const char* separator) {
    KvFile file;
    file.open(path, false);
    read(file, table, separator);
    file.close();
}

void KvInitFile::save(const char* path, const char* separator) {
    KvString content;
    table.reset();
    while (table.hasMoreElements()) {
        content.append(table.currentKey()).append(separator).append(table.currentValue());
        content.append("\r\n", 2);
    }

    KvString tempName = tempNameFor(path);
    KvFile file;
    try {
        file.create(tempName.c_str(), false);
        // The replacement keeps the permissions of the file it replaces.
        struct stat old;
        if (::stat(path, &old) == 0 && S_ISREG(old.st_mode)) {
            ::fchmod(file.getFileHandle(), old.st_mode & 07777);
        }
        file.write(content);
        file.flush();
        file.close();
        if (::rename(tempName.c_str(), path) != 0) {
            int err = errno;
            throw KvFileException(
                KvFormattedString::formatUnbounded("Cannot create file: %s", path), -1,
                static_cast<KvULong>(err));
        }
    } catch (...) {
        file.close();
        ::unlink(tempName.c_str());
        throw;
    }
    syncDirectoryOf(path);
}

void KvInitFile::close() {
    table.removeAll();
}

const char* KvInitFile::getValue(const char* key) const {
    const KvString* value = table.get(key);
    return value != nullptr ? value->c_str() : "";
}

int KvInitFile::getIntValue(const char* key) const {
    return std::atoi(getValue(key));
}

bool KvInitFile::getFlagValue(const char* key) const {
    KvString value(getValue(key));
    return value.toLowerCase().equals("true");
}

void KvInitFile::putValue(const char* key, const char* value) {
    table.put(key, KvString(value));
}

void KvInitFile::putValue(const char* key, int value) {
    putValue(key, KvFormattedString("%i", value).c_str());
}

void KvInitFile::putValue(const char* key, KvULong value) {
    putValue(key, KvFormattedString("%u", value).c_str());
}

void KvInitFile::putValue(const char* key, bool value) {
    putValue(key, value ? "true" : "false");
}

void KvInitFile::putValue(const char* key, double value, int decimals) {
    // A negative count would become an enormous precision.
    unsigned precision = decimals < 0     ? 0u
                         : decimals > 100 ? 100u
                                          : static_cast<unsigned>(decimals);
    KvFormattedString format("%%.%uf", precision);
    KvString text = KvFormattedString::formatUnbounded(format.c_str(), value);
    putValue(key, text.c_str());
}

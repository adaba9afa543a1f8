/*
 * Reads a single member of a repository archive through the KvFileIO interface by keeping the
 * archive's descriptor inside the member's byte range. open() checks the header. It then either
 * takes the directory for the same path from a shared, reference-counted cache, or reads,
 * validates and inserts it. load() seeks to a member and records its start and end, and every read
 * and seek is clamped or checked against that range. release() gives up the cache reference and
 * deletes the directory when its use count drops below one; reads and seeks before load() fail
 * with EBADF.
 */
#include "kvbase/system/KvRepositoryFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvHashtable.h"
#include "kvbase/system/KvSystem.h"

namespace {

using Directory = KvRepository::Directory;

// One shared directory and the number of open members holding it; release() deletes the directory
// when that count drops below one.
struct CacheEntry {
    Directory* directory;
    KvULong uses;
};
using Cache = KvHashtable<KvString, CacheEntry, const char*, const CacheEntry&>;

// Directories of the open archives by path; entered only under g_mutex. Never destroyed, so
// members closed during static destruction still find it.
Cache& cache() {
    static Cache* instance = new Cache();
    return *instance;
}

class CacheLock {
public:
    CacheLock() { KvSystem::enterMutex(g_mutex); }
    ~CacheLock() { KvSystem::leaveMutex(g_mutex); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
};

// Records are read 64 at a time, so the stack buffer holds 64 * 269 = 17216 bytes, and a directory
// of 150 records takes batches of 64, 64 and 22.
constexpr KvULong RECORDS_PER_READ = 64;

[[noreturn]] void throwSetPos(int err) {
    throw KvFileException("Cannot set file pointer.", -5, static_cast<KvULong>(err));
}

[[noreturn]] void throwDamaged(const KvString& path) {
    throw KvRepositoryFileException(
        KvFormattedString::formatUnbounded("Damaged repository file: %s", path.c_str()));
}

KvULong le32(const unsigned char* p) {
    return static_cast<KvULong>(p[0]) | static_cast<KvULong>(p[1]) << 8 |
           static_cast<KvULong>(p[2]) << 16 | static_cast<KvULong>(p[3]) << 24;
}

} // namespace

KvRepositoryFile::KvRepositoryFile()
    : directory(nullptr), loaded(false), entry(), end(0), eofBytes(0), posMode(POS_BEGIN) {}

KvRepositoryFile::KvRepositoryFile(const char* repository, const char* memberName)
    : KvRepositoryFile() {
    open(repository, memberName);
}

KvRepositoryFile::~KvRepositoryFile() {
    release();
}

// Drops this object's reference only when the cache still maps the path to the very directory held
// here. It then closes the archive and returns to the unloaded state, keeping the member name and
// archive path.
void KvRepositoryFile::release() {
    if (directory != nullptr) {
        CacheLock lock;
        CacheEntry* cached = cache().get(repositoryPath.c_str());
        if (cached != nullptr && cached->directory == directory && --cached->uses < 1) {
            Directory* unused = cached->directory;
            cache().remove(repositoryPath.c_str());
            delete unused;
        }
        directory = nullptr;
    }
    archive.close();
    loaded = false;
    end = 0;
    eofBytes = 0;
    posMode = POS_BEGIN;
}

void KvRepositoryFile::open(const char* repository, const char* memberName) {
    // Releasing first gives up any previous archive's cache reference before a new one is taken.
    release();
    KvString path(repository != nullptr ? repository : "");
    // Read-only: archives on read-only media or without write permission stay readable.
    archive.open(path.c_str(), false);
    try {
        repositoryPath = path;
        int fd = archive.handle;
        unsigned char header[KvRepository::HEADER_SIZE];
        KvULong got = 0;
        bool complete = true;
        try {
            KvFile::read(fd, header, sizeof header, got);
        } catch (const KvEOFException&) {
            complete = false;
        }
        // A file shorter than the header ends the read early and counts as not being an archive,
        // just like a wrong signature. The message names the member, not the archive.
        if (!complete || std::memcmp(header, "REPOS", 5) != 0) {
            throw KvRepositoryFileException(KvFormattedString::formatUnbounded(
                "No repository file: %s", memberName != nullptr ? memberName : ""));
        }

        Directory* shared = nullptr;
        {
            CacheLock lock;
            CacheEntry* cached = cache().get(path.c_str());
            if (cached != nullptr) {
                cached->uses++;
                shared = cached->directory;
            }
        }
        if (shared == nullptr) {
            // Read and check the whole directory before anyone else can see it.
            Directory* fresh = new Directory();
            try {
                KvULong count = le32(header + 18);
                int64_t fileSize = archive.getSize64();
                int64_t dataStart = KvRepository::HEADER_SIZE +
                                    static_cast<int64_t>(count) * KvRepository::RECORD_SIZE;
                // The records alone must fit in the file. With a count of 2 they end at 22 + 2 *
                // 269 = 560, so a 500-byte file is damaged.
                if (dataStart > fileSize) {
                    throwDamaged(path);
                }
                unsigned char records[RECORDS_PER_READ * KvRepository::RECORD_SIZE];
                for (KvULong done = 0; done < count;) {
                    KvULong batch =
                        count - done < RECORDS_PER_READ ? count - done : RECORDS_PER_READ;
                    try {
                        KvFile::read(fd, records, batch * KvRepository::RECORD_SIZE, got);
                    } catch (const KvEOFException&) {
                        throwDamaged(path);
                    }
                    for (KvULong i = 0; i < batch; i++) {
                        const unsigned char* r = records + i * KvRepository::RECORD_SIZE;
                        KvRepository::Entry e;
                        e.offset = le32(r);
                        e.size = le32(r + 4);
                        // Each member's bytes must lie after the directory and within the file as
                        // it was sized at open, so every recorded range points into the archive's
                        // data.
                        if (e.offset < dataStart ||
                            static_cast<int64_t>(e.offset) + e.size > fileSize) {
                            throwDamaged(path);
                        }
                        std::memcpy(e.name, r + 8, KvRepository::NAME_SIZE);
                        e.name[KvRepository::NAME_SIZE] = 0;
                        fresh->put(e.name, e);
                    }
                    done += batch;
                }
                CacheLock lock;
                CacheEntry* cached = cache().get(path.c_str());
                if (cached != nullptr) {
                    // Another thread read the same directory meanwhile: share its copy.
                    cached->uses++;
                    shared = cached->directory;
                    delete fresh;
                } else {
                    cache().put(path.c_str(), CacheEntry{fresh, 1});
                    shared = fresh;
                }
            } catch (...) {
                // Once fresh is in the cache it belongs there and is shared, so it is deleted here
                // only while still private to this call.
                if (shared != fresh) {
                    delete fresh;
                }
                throw;
            }
        }
        // The directory is set before load() so that a missing member still lets release() give
        // back the cache reference just taken.
        directory = shared;
        if (memberName != nullptr) {
            load(memberName);
        }
    } catch (...) {
        release();
        throw;
    }
}

void KvRepositoryFile::load(const char* memberName) {
    KvRepository::Entry* found =
        directory != nullptr && memberName != nullptr ? directory->get(memberName) : nullptr;
    if (found == nullptr) {
        throw KvFileNotFoundException(
            KvFormattedString::formatUnbounded("File not found in repository: %s",
                                               memberName != nullptr ? memberName : ""),
            -1, 0);
    }
    // The name is copied and the seek is done before any member state changes, so a failing load
    // leaves the previous member's record and bounds in place.
    KvString newName(memberName);
    moveTo(found->offset);
    entry = *found;
    // end is an absolute archive offset one past the member's last byte, and reads, seeks and
    // readln are all limited by it.
    end = static_cast<int64_t>(found->offset) + found->size;
    name = static_cast<KvString&&>(newName);
    eofBytes = 0;
    loaded = true;
}

void KvRepositoryFile::requireMember() const {
    if (!loaded) {
        throw KvFileException("Cannot read file.", -4, EBADF);
    }
}

int64_t KvRepositoryFile::position() const {
    // Positions live only in the descriptor, as absolute archive offsets; the member-relative view
    // subtracts entry.offset.
    off_t pos = ::lseek(archive.handle, 0, SEEK_CUR);
    if (pos < 0) {
        throw KvFileException("Cannot get file pointer.", -5, static_cast<KvULong>(errno));
    }
    return pos;
}

void KvRepositoryFile::moveTo(int64_t absolute) {
    if (::lseek(archive.handle, static_cast<off_t>(absolute), SEEK_SET) < 0) {
        throwSetPos(errno);
    }
}

void KvRepositoryFile::write(const char*) {
    throw KvRepositoryFileException("Writing to a repository file is not allowed.");
}

void KvRepositoryFile::write(const KvString&) {
    throw KvRepositoryFileException("Writing to a repository file is not allowed.");
}

void KvRepositoryFile::write(const void*, KvULong) {
    throw KvRepositoryFileException("Writing to a repository file is not allowed.");
}

void KvRepositoryFile::writeln(const char*) {
    throw KvRepositoryFileException("Writing to a repository file is not allowed.");
}

void KvRepositoryFile::writeln(const KvString&) {
    throw KvRepositoryFileException("Writing to a repository file is not allowed.");
}

void* KvRepositoryFile::read(void* data, KvULong size) {
    eofBytes = 0;
    requireMember();
    int64_t remaining = end - position();
    if (remaining < 0) {
        remaining = 0;
    }
    // A request is cut to the bytes left in the member. At position 990 with end 1000, asking for
    // 16 reads 10, sets eofBytes to 10 and throws KvEOFException.
    KvULong want = static_cast<int64_t>(size) <= remaining ? size : static_cast<KvULong>(remaining);
    KvULong got = 0;
    try {
        KvFile::read(archive.handle, data, want, got);
    } catch (const KvEOFException&) {
        // The archive ended inside the member.
        eofBytes = got;
        throw;
    }
    if (want < size) {
        eofBytes = want;
        throw KvEOFException("End of file reached.", -1, 0);
    }
    return data;
}

void KvRepositoryFile::read(KvString& buffer) {
    // Fills the buffer to its capacity less one byte. If the member holds fewer bytes, read()
    // throws before the truncate, and the count read is left in getEOFBytes().
    KvULong n = buffer.getBufLength() - 1;
    read(buffer.getBuf(), n);
    buffer.truncate(n);
}

bool KvRepositoryFile::readln(KvString& line) {
    requireMember();
    int64_t remaining = end - position();
    // The member bytes still remaining are passed as the limit, or 0 once the position is at or
    // past end.
    return KvFile::readln(archive.handle, line, remaining < 0 ? 0 : remaining);
}

int KvRepositoryFile::readByte() {
    unsigned char c;
    read(&c, 1);
    return c;
}

void KvRepositoryFile::mark() {
    requireMember();
    archive.mark();
}

void KvRepositoryFile::reset() {
    requireMember();
    archive.reset();
}

void KvRepositoryFile::setPosMode(PosMode mode) {
    posMode = mode;
}

void KvRepositoryFile::setPos(int position) {
    if (!loaded) {
        throwSetPos(EBADF);
    }
    int64_t target;
    if (posMode == POS_BEGIN) {
        if (position < 0 || position > static_cast<int64_t>(entry.size)) {
            throwSetPos(EINVAL);
        }
        // Example for POS_BEGIN: for a member at offset 829 with size 100, setPos(40) maps to 869,
        // and setPos(100) maps to its end at 929.
        target = entry.offset + static_cast<int64_t>(position);
    } else if (posMode == POS_CURRENT) {
        target = this->position() + position;
        if (target > end) {
            target = end;
        }
    } else {
        // POS_END counts back from end, so setPos(-100) on a 100-byte member reaches its first
        // byte, and anything further back fails below.
        if (position > 0) {
            throwSetPos(EINVAL);
        }
        target = end + position;
    }
    // This check covers every mode: a POS_CURRENT or POS_END target before the member's first byte
    // is refused rather than clamped.
    if (target < entry.offset) {
        throwSetPos(EINVAL);
    }
    moveTo(target);
}

void KvRepositoryFile::skip(int count) {
    if (!loaded) {
        throwSetPos(EBADF);
    }
    int64_t target = position() + count;
    if (target < entry.offset) {
        throwSetPos(EINVAL);
    }
    // Unlike setPos in POS_BEGIN, overshooting the end here is clamped, not refused.
    moveTo(target > end ? end : target);
}

KvULong KvRepositoryFile::getPos() const {
    if (!loaded) {
        return 0;
    }
    // Converts the absolute position to a member offset; a position before the member reads as 0.
    int64_t pos = position() - entry.offset;
    return pos < 0 ? 0 : static_cast<KvULong>(pos);
}

KvULong KvRepositoryFile::getSize() const {
    return loaded ? entry.size : 0;
}

KvULong KvRepositoryFile::getEOFBytes() const {
    return eofBytes;
}

const KvString& KvRepositoryFile::getFilename() const {
    return name;
}

int KvRepositoryFile::getFileHandle() const {
    return archive.getFileHandle();
}

FILE* KvRepositoryFile::getFileStream() {
    return archive.getFileStream();
}

bool KvRepositoryFile::isCached(const char* repository) {
    CacheLock lock;
    // Answers under the same lock that open() and release() take on the cache, so the result is
    // the cache state at one moment.
    return cache().containsKey(repository);
}

KvULong KvRepositoryFile::getCacheUseCount(const char* repository) {
    CacheLock lock;
    CacheEntry* cached = cache().get(repository);
    return cached != nullptr ? cached->uses : 0;
}

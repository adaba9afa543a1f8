/*
 * Fills a file description from the system's status of a path. statx is tried first, because it
 * can also report a birth time. Only when the kernel lacks that call (ENOSYS) does fstatat supply
 * the same fields, with the creation time copied from the modification time.
 */
#include "kvbase/system/KvFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// Times before 1970 come back as negative seconds, so they are clamped to 0 to keep the unsigned
// fields from wrapping; for example, -5 becomes 0.
uint64_t seconds(int64_t s) {
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

KvULong typeOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return KvFileInfo::TYPE_DIRECTORY;
    }
    return S_ISREG(mode) ? KvFileInfo::TYPE_NORMAL : KvFileInfo::TYPE_DEVICE;
}

} // namespace

KvFileInfo::KvFileInfo()
    : fileType(TYPE_NORMAL), fileSize(0), timeCreation(0), timeLastAccess(0), timeLastModified(0) {}

KvFileInfo::KvFileInfo(const KvFileInfo& other) = default;

KvFileInfo& KvFileInfo::operator=(const KvFileInfo& other) = default;

KvFileInfo::~KvFileInfo() {
    fileType = TYPE_NORMAL;
    fileSize = 0;
    timeCreation = 0;
    timeLastAccess = 0;
    timeLastModified = 0;
}

bool KvFileInfo::fillFromSystem(int dirfd, const char* path, int flags) {
    struct statx sx;
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        fileType = typeOf(sx.stx_mode);
        fileSize = static_cast<int64_t>(sx.stx_size);
        timeLastAccess = seconds(sx.stx_atime.tv_sec);
        timeLastModified = seconds(sx.stx_mtime.tv_sec);
        // File systems without a birth time report the modification time instead.
        timeCreation =
            (sx.stx_mask & STATX_BTIME) != 0 ? seconds(sx.stx_btime.tv_sec) : timeLastModified;
        return true;
    }
    // Any statx failure other than a missing system call is a real error for this path, so no
    // second attempt is made.
    if (errno != ENOSYS) {
        return false;
    }
    struct stat st;
    if (::fstatat(dirfd, path, &st, flags) != 0) {
        return false;
    }
    fileType = typeOf(st.st_mode);
    fileSize = st.st_size;
    timeLastAccess = seconds(st.st_atim.tv_sec);
    timeLastModified = seconds(st.st_mtim.tv_sec);
    timeCreation = timeLastModified;
    return true;
}

/*
 * Implements KvFile on a POSIX descriptor, or forwards to a KvRepositoryFile member when the name
 * starts with '$'. open() and create() set handle, filename and opened. Later calls then either
 * delegate to member or use read, write, lseek and fstat on the descriptor, retrying after EINTR.
 * The static read and readln helpers take a bare descriptor rather than the object.
 * getFileStream() wraps the descriptor in a FILE* on first use, and from then on close() goes
 * through that stream.
 */
#include "kvbase/system/KvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvFileInfo.h"
#include "kvbase/system/KvRepositoryFile.h"

namespace {

// Bytes read per pass while looking for a line feed. Whatever is read past the line is seeked
// back.
constexpr KvULong LINE_BLOCK = 128;
// Largest value the 32-bit KvULong interface returns. getPos and getSize throw EOVERFLOW above it.
constexpr int64_t MAX_ULONG = 0xFFFFFFFFLL;

// Each file error carries a negative code for the failed operation and the errno value.
[[noreturn]] void throwFile(const char* message, int id, int err) {
    throw KvFileException(message, id, static_cast<KvULong>(err));
}

[[noreturn]] void throwSetPos(int err) {
    throwFile("Cannot set file pointer.", -5, err);
}

// Whether the directory that would hold `path` exists: tells a missing file from a file whose
// directory is missing.
bool parentExists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // A bare name lives in the current directory, which counts as existing. Examples: "/a/b.txt"
    // checks "/a", and "/b.txt" checks "/".
    if (slash == nullptr) {
        return true;
    }
    KvString parent;
    if (slash == path) {
        parent = "/";
    } else {
        parent.assign(path, static_cast<KvULong>(slash - path));
    }
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Retries only after a signal interrupt. Other failures return -1 with errno left for the caller.
int openRetry(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to `size` bytes, looping over short counts; fewer only at the end of the file.
KvULong readUpTo(int handle, char* data, KvULong size) {
    KvULong got = 0;
    while (got < size) {
        ssize_t n = ::read(handle, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFile("Cannot read file.", -4, errno);
        }
        // Zero bytes means end of file. A short positive count just loops for the rest.
        if (n == 0) {
            break;
        }
        got += static_cast<KvULong>(n);
    }
    return got;
}

} // namespace

KvFile::KvFile()
    : opened(false), handle(-1), posMode(POS_BEGIN), markPos(0), eofBytes(0), stream(nullptr),
      member(nullptr) {}

KvFile::KvFile(const char* filename) : KvFile() {
    open(filename, false);
}

KvFile::~KvFile() {
    close();
}

void KvFile::open(const char* name, bool writable) {
    // Any previous file or member is released first, so one object can be reopened.
    close();
    if (name == nullptr) {
        name = "";
    }
    KvString fullName(name);
    // Example: "$docs:a/b.txt" opens member "a/b.txt" of repository "docs". A '$' name with no ':'
    // is rejected.
    if (name[0] == '$') {
        const char* colon = std::strchr(name + 1, ':');
        if (colon == nullptr) {
            throw KvRepositoryFileException(
                "Unknown repository file format. $<repository>:<filename>");
        }
        KvString repository(name + 1, static_cast<KvULong>(colon - name - 1));
        // The member is stored only after its open succeeds. On failure it is deleted and member
        // stays null.
        KvRepositoryFile* file = new KvRepositoryFile();
        try {
            file->open(repository.c_str(), colon + 1);
        } catch (...) {
            delete file;
            throw;
        }
        member = file;
    } else {
        int fd = openRetry(name, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
        if (fd < 0) {
            int err = errno;
            // ENOENT with an existing parent means the file itself is missing. A missing parent
            // falls through to the general error.
            if (err == ENOENT && parentExists(name)) {
                throw KvFileNotFoundException(
                    KvFormattedString::formatUnbounded("File not found: %s", name), -1,
                    static_cast<KvULong>(err));
            }
            throwFile(KvFormattedString::formatUnbounded("Cannot open file: %s", name), -2, err);
        }
        // A directory opens read-only on Linux but is no file to read.
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(fd);
            throwFile(KvFormattedString::formatUnbounded("Cannot open file: %s", name), -2, err);
        }
        handle = fd;
    }
    // filename and opened are set only after every check passed, so a throwing open leaves the
    // object closed.
    filename = static_cast<KvString&&>(fullName);
    opened = true;
}

void KvFile::create(const char* name, bool append) {
    close();
    if (name == nullptr) {
        name = "";
    }
    KvString fullName(name);
    // O_TRUNC empties an existing file, while O_APPEND keeps it and makes each write land at the
    // end. The process umask narrows 0666.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = openRetry(name, flags, 0666);
    if (fd < 0) {
        int err = errno;
        throwFile(KvFormattedString::formatUnbounded("Cannot create file: %s", name), -1, err);
    }
    handle = fd;
    filename = static_cast<KvString&&>(fullName);
    opened = true;
    // O_APPEND moves the offset only when writing, so this seek also makes getPos report the end
    // right after creation.
    if (append && ::lseek(handle, 0, SEEK_END) < 0) {
        throwSetPos(errno);
    }
}

void KvFile::close() {
    // A member is simply deleted. In this and the descriptor branches, the fields below return to
    // their closed values.
    if (member != nullptr) {
        delete member;
        member = nullptr;
    } else if (!opened) {
        return;
    } else if (stream != nullptr) {
        // fclose also closes the descriptor that fdopen took over, so ::close must not run on it
        // as well.
        std::fclose(stream);
    } else {
        // Linux releases the descriptor even when close reports an error.
        ::close(handle);
    }
    opened = false;
    handle = -1;
    stream = nullptr;
    posMode = POS_BEGIN;
    markPos = 0;
    eofBytes = 0;
}

void KvFile::flush() {
    // Buffered stream data must reach the descriptor before fsync asks the system to store it.
    if (stream != nullptr) {
        std::fflush(stream);
    }
    if (::fsync(handle) != 0) {
        throwFile("Cannot flush file.", -5, errno);
    }
}

void KvFile::write(const void* data, KvULong size) {
    const char* p = static_cast<const char*>(data);
    KvULong done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop resumes where it stopped.
        ssize_t n = ::write(handle, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFile("Cannot write file.", -3, errno);
        }
        // A zero count would loop forever, so it is reported as a full device.
        if (n == 0) {
            throwFile("Cannot write file.", -3, ENOSPC);
        }
        done += static_cast<KvULong>(n);
    }
}

void KvFile::write(const char* text) {
    write(static_cast<const void*>(text), static_cast<KvULong>(std::strlen(text)));
}

void KvFile::write(const KvString& text) {
    write(static_cast<const void*>(text.c_str()), text.length());
}

void KvFile::writeln(const char* text) {
    KvULong n = static_cast<KvULong>(std::strlen(text));
    KvString line(n + 2);
    line.append(text, n).append("\r\n", 2);
    write(static_cast<const void*>(line.c_str()), line.length());
}

void KvFile::writeln(const KvString& text) {
    KvString line(text.length() + 2);
    line.append(text).append("\r\n", 2);
    write(static_cast<const void*>(line.c_str()), line.length());
}

void* KvFile::read(int h, void* data, KvULong size, KvULong& eof) {
    // Example: asking for 10 bytes with 4 left reads 4 into data, stores 4 in eof and throws.
    KvULong got = readUpTo(h, static_cast<char*>(data), size);
    if (got < size) {
        eof = got;
        throw KvEOFException("End of file reached.", -1, 0);
    }
    return data;
}

void* KvFile::read(void* data, KvULong size) {
    if (member != nullptr) {
        return member->read(data, size);
    }
    return read(handle, data, size, eofBytes);
}

void KvFile::read(KvString& buffer) {
    if (member != nullptr) {
        member->read(buffer);
        return;
    }
    // One byte of the capacity stays free for the terminator. The length is set only after a full
    // read, since a short one throws first.
    KvULong n = buffer.getBufLength() - 1;
    read(handle, buffer.getBuf(), n, eofBytes);
    buffer.truncate(n);
}

bool KvFile::readln(int h, KvString& line) {
    return readln(h, line, -1);
}

bool KvFile::readln(int h, KvString& line, int64_t limit) {
    line.truncate(0);
    char block[LINE_BLOCK];
    bool any = false;
    for (;;) {
        // Each pass reads at most one block, or fewer bytes when limit leaves less. A limit of -1
        // means no bound.
        KvULong want = LINE_BLOCK;
        if (limit >= 0 && limit < static_cast<int64_t>(want)) {
            want = static_cast<KvULong>(limit);
        }
        if (want == 0) {
            // An exhausted limit ends the line with the bytes gathered so far.
            return any;
        }
        KvULong n = readUpTo(h, block, want);
        if (n == 0) {
            // End of file with nothing in this block: the result is false only if the line got no
            // byte at all.
            return any;
        }
        // Example: block "ab\r\ncd" (n=6) has its line feed at k=3. "ab" is appended and the
        // position moves back 2, so "cd" is read next.
        const char* lf = static_cast<const char*>(std::memchr(block, '\n', n));
        if (lf != nullptr) {
            KvULong k = static_cast<KvULong>(lf - block);
            KvULong part = k;
            if (k > 0 && block[k - 1] == '\r') {
                part--;
            } else if (k == 0 && line.length() > 0 && line[line.length() - 1] == '\r') {
                // The carriage return ended the previous block.
                line.truncate(line.length() - 1);
            }
            line.append(block, part);
            off_t back = static_cast<off_t>(n - k - 1);
            if (back > 0 && ::lseek(h, -back, SEEK_CUR) < 0) {
                throwSetPos(errno);
            }
            return true;
        }
        // No line feed in this block, so all of it belongs to the line and reading goes on.
        line.append(block, n);
        any = true;
        if (limit >= 0) {
            limit -= n;
        }
        // A short block means end of file, so an unterminated last line is still returned as a
        // line.
        if (n < want) {
            return true;
        }
    }
}

bool KvFile::readln(KvString& line) {
    if (member != nullptr) {
        return member->readln(line);
    }
    return readln(handle, line);
}

int KvFile::readByte() {
    if (member != nullptr) {
        return member->readByte();
    }
    unsigned char c;
    // A missing byte throws with eofBytes 0, so a returned value is always 0 to 255.
    read(handle, &c, 1, eofBytes);
    return c;
}

void KvFile::mark() {
    if (member != nullptr) {
        member->mark();
        return;
    }
    // The mark uses the 32-bit position, so mark() throws when the position lies beyond that
    // range.
    markPos = getPos();
}

void KvFile::reset() {
    if (member != nullptr) {
        member->reset();
        return;
    }
    seekAbsolute(markPos);
}

void KvFile::seekAbsolute(int64_t position) {
    if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) {
        throwSetPos(errno);
    }
}

void KvFile::setPosMode(PosMode mode) {
    if (member != nullptr) {
        member->setPosMode(mode);
        return;
    }
    posMode = mode;
}

void KvFile::setPos(int position) {
    if (member != nullptr) {
        member->setPos(position);
        return;
    }
    // posMode picks the origin, and a negative position counts back from it. Example: POS_END with
    // -10 lands ten bytes before the end.
    int whence = posMode == POS_CURRENT ? SEEK_CUR : posMode == POS_END ? SEEK_END : SEEK_SET;
    if (::lseek(handle, position, whence) < 0) {
        throwSetPos(errno);
    }
}

void KvFile::skip(int count) {
    if (member != nullptr) {
        member->skip(count);
        return;
    }
    if (::lseek(handle, count, SEEK_CUR) < 0) {
        throwSetPos(errno);
    }
}

int64_t KvFile::getPos64() const {
    if (member != nullptr) {
        // The member's position is measured from its start inside the archive.
        return member->position() - member->entry.offset;
    }
    off_t pos = ::lseek(handle, 0, SEEK_CUR);
    if (pos < 0) {
        throwFile("Cannot get file pointer.", -5, errno);
    }
    return pos;
}

KvULong KvFile::getPos() const {
    int64_t pos = getPos64();
    // Values above 0xFFFFFFFF are refused instead of being truncated.
    if (pos > MAX_ULONG) {
        throwFile("Cannot get file pointer.", -5, EOVERFLOW);
    }
    return static_cast<KvULong>(pos);
}

int64_t KvFile::getSize64() const {
    if (member != nullptr) {
        return member->getSize();
    }
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        throwFile("Cannot get file size.", -5, errno);
    }
    return st.st_size;
}

KvULong KvFile::getSize() const {
    int64_t size = getSize64();
    if (size > MAX_ULONG) {
        throwFile("Cannot get file size.", -5, EOVERFLOW);
    }
    return static_cast<KvULong>(size);
}

KvULong KvFile::getEOFBytes() const {
    return member != nullptr ? member->getEOFBytes() : eofBytes;
}

const KvString& KvFile::getFilename() const {
    return member != nullptr ? member->getFilename() : filename;
}

void KvFile::getFileInfo(KvFileInfo& info) const {
    KvFileInfo filled;
    // An empty name with AT_EMPTY_PATH refers to the open descriptor itself, which is the
    // archive's for a member.
    if (!filled.fillFromSystem(getFileHandle(), "", AT_EMPTY_PATH)) {
        throwFile("Cannot get file size.", -5, errno);
    }
    filled.filename = filename;
    // A member's size is its own, not the archive's.
    if (member != nullptr) {
        filled.fileSize = member->getSize();
    }
    // The type is forced to a normal file whatever the system reported.
    filled.fileType = KvFileInfo::TYPE_NORMAL;
    info = filled;
}

int KvFile::getFileHandle() const {
    return member != nullptr ? member->getFileHandle() : handle;
}

FILE* KvFile::getFileStream() {
    if (member != nullptr) {
        return member->getFileStream();
    }
    if (stream == nullptr) {
        int flags = ::fcntl(handle, F_GETFL);
        // A read-only descriptor refuses an update stream.
        const char* mode = (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? "rb" : "rb+";
        // If fcntl failed, no stream is attempted and its errno is reported.
        stream = flags >= 0 ? ::fdopen(handle, mode) : nullptr;
        if (stream == nullptr) {
            int err = errno;
            throwFile(KvFormattedString::formatUnbounded("Cannot open file: %s", filename.c_str()),
                      -2, err);
        }
    }
    return stream;
}

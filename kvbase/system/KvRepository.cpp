/*
 * Builds an archive in two passes. addFile() appends each member's bytes to a temporary file and
 * remembers where they start there. close() then writes the header and directory records into the
 * final file, copies the temporary data after them and shifts each offset by the directory's
 * length. create() must come first, since it opens the temporary file and names the archive.
 */
#include "kvbase/system/KvRepository.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kvbase/core/KvException.h"

namespace {

constexpr KvULong COPY_BLOCK = 4096;
// Offsets are stored in 32 bits, so no member may end beyond this offset in either the temporary
// or the final file.
constexpr int64_t MAX_OFFSET = 0xFFFFFFFFLL;

void putLe32(unsigned char* p, KvULong v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void writeHeader(KvFile& out, KvULong total, KvULong count) {
    // Bytes 7 to 13 stay zero; the total goes at byte 14 and the count at byte 18.
    unsigned char header[KvRepository::HEADER_SIZE] = {'R', 'E', 'P', 'O', 'S', '0', '9'};
    putLe32(header + 14, total);
    putLe32(header + 18, count);
    out.write(header, sizeof header);
}

// Copies `size` bytes from the current position of `in` to `out`.
void copyBytes(KvFile& in, KvFile& out, int64_t size) {
    char block[COPY_BLOCK];
    while (size > 0) {
        KvULong n = size < COPY_BLOCK ? static_cast<KvULong>(size) : COPY_BLOCK;
        in.read(block, n);
        out.write(block, n);
        size -= n;
    }
}

} // namespace

KvRepository::KvRepository() : added(0) {}

KvRepository::~KvRepository() = default;

void KvRepository::create(const char* path) {
    KvString name(path);
    tempFile.create((name + ".tmp").c_str(), false);
    archiveName = static_cast<KvString&&>(name);
    directory.removeAll();
    added = 0;
}

void KvRepository::addFile(const char* path) {
    addFile(path, path);
}

void KvRepository::addFile(const char* source, const char* name) {
    KvFile in;
    in.open(source, false);
    int64_t size = in.getSize64();
    int64_t start = tempFile.getPos64();
    // Checked before anything is copied, so a member that would not fit leaves the temporary file
    // untouched.
    if (start + size > MAX_OFFSET) {
        throw KvFileException("Cannot write file.", -3, EFBIG);
    }
    Entry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.offset = static_cast<KvULong>(start);
    entry.size = static_cast<KvULong>(size);
    std::strncpy(entry.name, name, NAME_SIZE);
    try {
        copyBytes(in, tempFile, size);
    } catch (...) {
        // Drop the partial copy so the next member starts where this one did.
        if (::ftruncate(tempFile.handle, static_cast<off_t>(start)) == 0) {
            ::lseek(tempFile.handle, static_cast<off_t>(start), SEEK_SET);
        }
        throw;
    }
    // Recorded only now that its bytes are all in the temporary file.
    directory.put(entry.name, entry);
    added++;
}

void KvRepository::close() {
    tempFile.close();
    if (archiveName.isEmpty()) {
        return;
    }
    KvString tempName = archiveName + ".tmp";
    KvFile in;
    in.open(tempName.c_str(), false);
    int64_t dataSize = in.getSize64();
    KvULong count = directory.size();
    int64_t dataStart = HEADER_SIZE + static_cast<int64_t>(count) * RECORD_SIZE;
    if (dataStart + dataSize > MAX_OFFSET) {
        throw KvFileException("Cannot write file.", -3, EFBIG);
    }

    KvFile out;
    out.create(archiveName.c_str(), false);
    // The total is written as 0 first and patched in after the data, so an archive whose assembly
    // stops part way carries a zero total.
    writeHeader(out, 0, count);
    directory.reset();
    while (directory.hasMoreElements()) {
        const Entry& e = directory.currentValue();
        unsigned char record[RECORD_SIZE] = {};
        // Temporary offsets count from the start of the data, so each is shifted past the header
        // and records. With 3 members, dataStart is 22 + 3 * 269 = 829 and a temporary offset of 0
        // becomes 829.
        putLe32(record, static_cast<KvULong>(e.offset + dataStart));
        putLe32(record + 4, e.size);
        std::memcpy(record + 8, e.name, NAME_SIZE);
        out.write(record, sizeof record);
    }
    copyBytes(in, out, dataSize);
    out.seekAbsolute(0);
    writeHeader(out, static_cast<KvULong>(dataStart - HEADER_SIZE + dataSize), count);
    out.close();
    in.close();
    ::unlink(tempName.c_str());
    archiveName.clear();
}

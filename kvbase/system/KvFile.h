#ifndef KVBASE_SYSTEM_KVFILE_H
#define KVBASE_SYSTEM_KVFILE_H

#include <cstdint>
#include <cstdio>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvFileIO.h"

class KvFileInfo;
class KvRepositoryFile;

// A file of the operating system, or a member of a repository archive when the name has the
// form "$<repository>:<filename>" (reading and positioning then go to the member).
//
// Positions and sizes are 64-bit inside; the 32-bit interface throws when a value does not fit
// ("Cannot get file size.", "Cannot get file pointer."). Positioning past the end succeeds.
// Descriptors are close-on-exec. A KvFile is used by one thread at a time.
class KvFile : public KvFileIO {
public:
    KvFile();
    // open(filename, false)
    explicit KvFile(const char* filename);
    ~KvFile() override;

    KvFile(const KvFile&) = delete;
    KvFile& operator=(const KvFile&) = delete;

    // Opens an existing file (read-only unless `writable`). Missing file in an existing
    // directory: KvFileNotFoundException "File not found: %s"; anything else, a directory
    // included: KvFileException "Cannot open file: %s" (-2).
    void open(const char* filename, bool writable);
    // Opens for reading and writing; `append` keeps the content and writes always go to the
    // end, otherwise the file is emptied. Failure: "Cannot create file: %s" (-1).
    void create(const char* filename, bool append);
    // Releases the descriptor; never throws. A closed file stays closed.
    void close();
    bool isOpen() const { return opened; }
    // fsync; failure "Cannot flush file." (-5).
    void flush();

    void write(const char* text) override;
    void write(const KvString& text) override;
    void write(const void* data, KvULong size) override;
    // The line and its "\r\n" leave in one write, so concurrent appends never mix inside a line.
    void writeln(const char* text) override;
    void writeln(const KvString& text) override;

    void read(KvString& buffer) override;
    void* read(void* data, KvULong size) override;
    bool readln(KvString& line) override;
    int readByte() override;

    void mark() override;
    void reset() override;
    void setPosMode(PosMode mode) override;
    void setPos(int position) override;
    void skip(int count) override;
    KvULong getPos() const override;
    KvULong getSize() const override;
    KvULong getEOFBytes() const override;
    const KvString& getFilename() const override;

    // Full 64-bit size and position (the member's for a repository name).
    int64_t getSize64() const;
    int64_t getPos64() const;

    // Name, size, the three times (seconds since 1970 UTC) and type 0x80. A repository member
    // reports its own size and the archive file's times.
    void getFileInfo(KvFileInfo& info) const;

    // The descriptor (the archive's for a repository member); -1 when closed.
    int getFileHandle() const;
    // A C stream on the descriptor, made on first use and kept; close() then closes through it.
    FILE* getFileStream();
    explicit operator FILE*() { return getFileStream(); }

protected:
    // Reads exactly `size` bytes from `handle`; at the end of the file the bytes that came are
    // in `data`, their count in `eofBytes`, and KvEOFException is thrown.
    static void* read(int handle, void* data, KvULong size, KvULong& eofBytes);
    // One line from `handle`, leaving the position just after its line feed.
    static bool readln(int handle, KvString& line);
    // As above, reading at most `limit` bytes (a member's rest).
    static bool readln(int handle, KvString& line, int64_t limit);

private:
    friend class KvRepositoryFile;
    friend class KvRepository;

    void seekAbsolute(int64_t position);

    bool opened;
    int handle;
    KvString filename;
    PosMode posMode;
    KvULong markPos;
    KvULong eofBytes;
    FILE* stream;
    KvRepositoryFile* member;
};

#endif

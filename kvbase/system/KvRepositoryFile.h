#ifndef KVBASE_SYSTEM_KVREPOSITORYFILE_H
#define KVBASE_SYSTEM_KVREPOSITORYFILE_H

#include <cstdint>
#include <cstdio>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvFileIO.h"
#include "kvbase/system/KvRepository.h"

// Reads one member of a repository archive as a stream. The archive is opened read-only; its
// directory is read once, checked against the file size, and shared by every open member of
// the same archive path through a process-wide cache guarded by g_mutex.
// Positions are relative to the member; writing is refused.
class KvRepositoryFile : public KvFileIO {
public:
    KvRepositoryFile();
    KvRepositoryFile(const char* repository, const char* name);
    ~KvRepositoryFile() override;

    KvRepositoryFile(const KvRepositoryFile&) = delete;
    KvRepositoryFile& operator=(const KvRepositoryFile&) = delete;

    // Opens the archive and, unless `name` is null, loads that member. Not an archive:
    // KvRepositoryFileException "No repository file: %s" (member name); inconsistent directory:
    // "Damaged repository file: %s" (archive path).
    void open(const char* repository, const char* name);
    // Selects a member; missing: KvFileNotFoundException "File not found in repository: %s".
    void load(const char* name);

    // All throw "Writing to a repository file is not allowed.".
    void write(const char* text) override;
    void write(const KvString& text) override;
    void write(const void* data, KvULong size) override;
    void writeln(const char* text) override;
    void writeln(const KvString& text) override;

    void read(KvString& buffer) override;
    void* read(void* data, KvULong size) override;
    bool readln(KvString& line) override;
    int readByte() override;

    void mark() override;
    void reset() override;
    void setPosMode(PosMode mode) override;
    // POS_BEGIN: 0 to the member's size; POS_CURRENT clamps at the member's end; POS_END takes
    // zero or negative distances. Before the member's first byte: "Cannot set file pointer.".
    void setPos(int position) override;
    // Clamped at the member's end.
    void skip(int count) override;
    KvULong getPos() const override;
    KvULong getSize() const override;
    KvULong getEOFBytes() const override;
    const KvString& getFilename() const override;

    // The archive's descriptor and its C stream.
    int getFileHandle() const;
    FILE* getFileStream();
    explicit operator FILE*() { return getFileStream(); }

    // Whether the process-wide cache holds the directory of `repository`, and how many open
    // members use it (0 when it is not cached).
    static bool isCached(const char* repository);
    static KvULong getCacheUseCount(const char* repository);

private:
    friend class KvFile;

    void release();
    void requireMember() const;
    int64_t position() const;
    void moveTo(int64_t absolute);

    KvFile archive;
    KvRepository::Directory* directory;
    bool loaded;
    KvRepository::Entry entry;
    int64_t end;
    KvULong eofBytes;
    KvString name;
    PosMode posMode;
    KvString repositoryPath;
};

#endif

#ifndef KVBASE_SYSTEM_KVFILEIO_H
#define KVBASE_SYSTEM_KVFILEIO_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Byte-stream interface shared by plain files and repository members.
//
// Failures are thrown (KvFileException, KvFileNotFoundException, KvRepositoryFileException);
// the end of the stream is a KvEOFException after which getEOFBytes() tells how many bytes the
// failing read still delivered. Lines end at a line feed; one carriage return before it is
// dropped; written lines end with "\r\n".
class KvFileIO {
public:
    // Origin that setPos() counts from.
    enum PosMode { POS_BEGIN = 0, POS_CURRENT = 1, POS_END = 2 };

    virtual ~KvFileIO();

    virtual void write(const char* text) = 0;
    virtual void write(const KvString& text) = 0;
    virtual void write(const void* data, KvULong size) = 0;
    virtual void writeln(const char* text) = 0;
    virtual void writeln(const KvString& text) = 0;
    // Fills capacity - 1 bytes of the caller-sized buffer and sets its length to that.
    virtual void read(KvString& buffer) = 0;
    // Reads exactly `size` bytes; fewer at the end of the stream (KvEOFException).
    virtual void* read(void* data, KvULong size) = 0;
    // False only when no byte of a line was left.
    virtual bool readln(KvString& line) = 0;
    // 0 to 255.
    virtual int readByte() = 0;
    virtual void mark() = 0;
    virtual void reset() = 0;
    virtual void setPosMode(PosMode mode) = 0;
    virtual void setPos(int position) = 0;
    virtual void skip(int count) = 0;
    virtual KvULong getPos() const = 0;
    virtual KvULong getSize() const = 0;
    virtual KvULong getEOFBytes() const = 0;
    virtual const KvString& getFilename() const = 0;

protected:
    KvFileIO() = default;
    KvFileIO(const KvFileIO&) = default;
    KvFileIO& operator=(const KvFileIO&) = default;
};

#endif

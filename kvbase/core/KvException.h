#ifndef KVBASE_CORE_KVEXCEPTION_H
#define KVBASE_CORE_KVEXCEPTION_H

#include <cstdint>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Exception types are thrown across the shared library boundary.
#define KV_EXPORT __attribute__((visibility("default")))

// Base of everything the library throws. Carries an id, the class name, a message and the
// system error code (errno) captured at construction. Subclasses that capture errno read it
// before anything else runs; a caller that formats its message first should save errno at the
// failing call and pass it with the (message, id, sysErr) constructor.
class KV_EXPORT KvException {
public:
    KvException();
    explicit KvException(const char* message);
    KvException(const char* message, int id);
    KvException(const KvException& other);
    // Chaining: message = cause.toString() + "\r\n   ->" + message; sysErr from the cause.
    KvException(const KvException& cause, const char* message, int id);
    virtual ~KvException();

    KvException& operator=(const KvException& other);

    int getId() const { return id; }
    const char* getName() const { return name; }
    const KvString& getMessage() const;
    KvULong getSysErrCode() const { return sysErr; }

    // "name: message (id=N, syserr=XXXXXXXXh)", cut at 1024 characters. The reference stays
    // valid until the next toString/getUserMessage on this object.
    virtual const KvString& toString() const;
    // The system's text for the error code (empty when it has none), at most 1024 characters.
    const KvString& getUserMessage() const;
    // text, then ": " and the system's text for the error code when it has one and text does
    // not quote it already, so that a user reads the reason beside the ids. text may be this
    // object's own toString().
    KvString withReason(const char* text) const;

protected:
    // For subclasses: sysErr is evaluated at the call, before any construction work.
    KvException(KvULong sysErr, const char* name, const char* message, int id);

    void set(const char* name, const char* message, int id, KvULong sysErr);
    void set(const char* name, const KvException& cause, const char* message, int id);

    int32_t id;
    const char* name;
    KvString message;
    KvULong sysErr;
    mutable KvFormattedString result;
    // Set when the message itself could not be allocated; getMessage() then yields a static text.
    bool messageLost;
};

// captures errno
class KV_EXPORT KvMemoryException : public KvException {
public:
    explicit KvMemoryException(const char* message);
    KvMemoryException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvMemoryException(const char* message, int id, KvULong sysErr);
    KvMemoryException(const KvMemoryException& other);
    KvMemoryException& operator=(const KvMemoryException& other) = default;
    // Never throws for lack of memory: degrades to a static text.
    const KvString& toString() const override;
};

// captures errno
class KV_EXPORT KvDateException : public KvException {
public:
    KvDateException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvDateException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvSystemException : public KvException {
public:
    explicit KvSystemException(const char* message);
    KvSystemException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvSystemException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvFileException : public KvException {
public:
    KvFileException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvFileException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvEOFException : public KvException {
public:
    explicit KvEOFException(const char* message);
    // The given system error code instead of the current errno.
    KvEOFException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvFileNotFoundException : public KvException {
public:
    explicit KvFileNotFoundException(const char* message);
    // The given system error code instead of the current errno.
    KvFileNotFoundException(const char* message, int id, KvULong sysErr);
};

// system error code 0
class KV_EXPORT KvRepositoryFileException : public KvException {
public:
    explicit KvRepositoryFileException(const char* message);
};

// captures errno
class KV_EXPORT KvThreadException : public KvException {
public:
    KvThreadException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvThreadException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvSocketException : public KvException {
public:
    // Identifiers that callers tell apart.
    static constexpr int ID_RECEIVE_TIMEOUT = -5;
    static constexpr int ID_PEER_CLOSED = -6;

    KvSocketException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvSocketException(const char* message, int id, KvULong sysErr);

    // A receive waited longer than the socket's receive time-out.
    bool isReceiveTimeout() const { return getId() == ID_RECEIVE_TIMEOUT; }
    // The peer closed its side: no more bytes will come.
    bool isPeerClosed() const { return getId() == ID_PEER_CLOSED; }
};

// captures errno
class KV_EXPORT KvUnknownHostException : public KvException {
public:
    KvUnknownHostException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvUnknownHostException(const char* message, int id, KvULong sysErr);
};

// system error code 0; every line feed of the message becomes a space, so that a driver's
// multi-line text stays one log line
class KV_EXPORT KvSQLException : public KvException {
public:
    KvSQLException(const char* message, int id);
};

// captures errno
class KV_EXPORT KvControlException : public KvException {
public:
    KvControlException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvControlException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvDialogException : public KvException {
public:
    KvDialogException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvDialogException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvMenuException : public KvException {
public:
    KvMenuException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvMenuException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvImageListException : public KvException {
public:
    KvImageListException(const char* message, int id);
    // The given system error code instead of the current errno.
    KvImageListException(const char* message, int id, KvULong sysErr);
};

// captures errno
class KV_EXPORT KvFontException : public KvException {
public:
    explicit KvFontException(const char* message);
    // The given system error code instead of the current errno.
    KvFontException(const char* message, int id, KvULong sysErr);
};

// system error code 0
class KV_EXPORT KvBitmapException : public KvException {
public:
    explicit KvBitmapException(const char* message);
};

// captures errno
class KV_EXPORT KvPaletteException : public KvException {
public:
    explicit KvPaletteException(const char* message);
    // The given system error code instead of the current errno.
    KvPaletteException(const char* message, int id, KvULong sysErr);
};

// system error code 0
class KV_EXPORT KvDirectXException : public KvException {
public:
    explicit KvDirectXException(const char* message);
    // Stores the given result code as the system error code.
    KvDirectXException(const char* message, int32_t result);
};

// captures errno
class KV_EXPORT Kv2DGraphicsWindowException : public KvException {
public:
    explicit Kv2DGraphicsWindowException(const char* message);
    // The given system error code instead of the current errno.
    Kv2DGraphicsWindowException(const char* message, int id, KvULong sysErr);
};

// system error code 0
class KV_EXPORT KvMP3FileException : public KvException {
public:
    KvMP3FileException(const char* message, int id);
};

// captures errno
class KV_EXPORT WavFileException : public KvException {
public:
    WavFileException(const char* message, int id);
    // The given system error code instead of the current errno.
    WavFileException(const char* message, int id, KvULong sysErr);
};

#endif

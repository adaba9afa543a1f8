#ifndef KVBASE_SQL_SQLITE_KVSQLBASE_H
#define KVBASE_SQL_SQLITE_KVSQLBASE_H

#include "kvbase/sql/KvSQLBase.h"

struct sqlite3;

// The SQLite part of a connection or statement: the database handle. Errors are always thrown,
// whatever the exception flag says.
class SQLITE_KvSQLBase : public KvSQLBase {
public:
    SQLITE_KvSQLBase();
    SQLITE_KvSQLBase(const SQLITE_KvSQLBase& other);
    SQLITE_KvSQLBase& operator=(const SQLITE_KvSQLBase& other);
    ~SQLITE_KvSQLBase() override;

    using KvSQLBase::init;
    // Copies the flag and the database handle of `other`.
    virtual void init(const SQLITE_KvSQLBase* other);

protected:
    // Anything but SQLITE_OK throws KvSQLException with the database's last message and error
    // code (not `rc`).
    void checkerr(int rc) const;

    sqlite3* db;
};

#endif

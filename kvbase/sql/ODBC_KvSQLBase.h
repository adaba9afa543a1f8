#ifndef KVBASE_SQL_ODBC_KVSQLBASE_H
#define KVBASE_SQL_ODBC_KVSQLBASE_H

#include "kvbase/sql/KvSQLBase.h"

// The ODBC part of a connection or statement: the environment, connection and statement
// handles, and the exception flag that decides whether a driver error is thrown or ignored.
// Handles are untyped here so that users of the library need no ODBC headers.
class ODBC_KvSQLBase : public KvSQLBase {
public:
    ODBC_KvSQLBase();
    ODBC_KvSQLBase(const ODBC_KvSQLBase& other);
    ODBC_KvSQLBase& operator=(const ODBC_KvSQLBase& other);
    ~ODBC_KvSQLBase() override;

    using KvSQLBase::init;
    // Copies the flag and the three handles of `other`.
    virtual void init(const ODBC_KvSQLBase* other);

    void* getHDBC() const { return hdbc; }
    void* getHENV() const { return henv; }
    void* getHSTMT() const { return hstmt; }

protected:
    void checkerr(int rc) const;
    // Success, success with info and no data pass. An error carries the driver's first
    // diagnostic (of the statement handle of `source`, else its connection, else its
    // environment) with the native code as id; other codes carry their name and id 0. Thrown
    // only when the flag of `source` is on.
    void checkerr(int rc, const ODBC_KvSQLBase* source) const;

    void* hdbc;
    void* henv;
    void* hstmt;
};

#endif

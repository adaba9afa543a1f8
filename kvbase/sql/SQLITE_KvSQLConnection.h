#ifndef KVBASE_SQL_SQLITE_KVSQLCONNECTION_H
#define KVBASE_SQL_SQLITE_KVSQLCONNECTION_H

#include "kvbase/core/KvString.h"
#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/SQLITE_KvSQLBase.h"

// A connection to one SQLite database file. Mode "r" opens it read-only, "w+" read-write and
// creates it when missing, anything else ("rw") read-write. Transactions are SQL text:
// setAutoCommit, commit and rollback only store the flag. Not copyable: a copy would close the
// database a second time.
class SQLITE_KvSQLConnection : public KvSQLConnection, public SQLITE_KvSQLBase {
public:
    SQLITE_KvSQLConnection();
    // Stores file name and mode and connects; an open failure leaves with the exception.
    SQLITE_KvSQLConnection(const char* filename, const char* mode);
    SQLITE_KvSQLConnection(const SQLITE_KvSQLConnection&) = delete;
    SQLITE_KvSQLConnection& operator=(const SQLITE_KvSQLConnection&) = delete;
    // Statements that are still compiled keep the database until the last one is finalised.
    ~SQLITE_KvSQLConnection() override;

    using SQLITE_KvSQLBase::init;

    void setFilename(const char* filename, const char* mode);
    const KvString& getMode() const { return mode; }

    // False when already active.
    bool connect() override;
    // False when not active; throws 5 while statements of the connection are compiled.
    bool close() override;
    KvSQLStatement* createStatement() override;
    KvSQLStatement* createPreparedStatement(const KvString& sql) override;

private:
    void initialize();

    KvString mode;
};

#endif

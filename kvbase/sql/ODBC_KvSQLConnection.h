#ifndef KVBASE_SQL_ODBC_KVSQLCONNECTION_H
#define KVBASE_SQL_ODBC_KVSQLCONNECTION_H

#include "kvbase/core/KvString.h"
#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/ODBC_KvSQLBase.h"

// A connection to an ODBC data source (ODBC 3 behaviour). Driver errors are thrown as
// KvSQLException or ignored, as the flag of the ODBC_KvSQLBase part says. Closing the
// connection ends its statements' session: they forget their handles and report
// "Connection is closed.". Not copyable: a copy would release the handles a second time.
class ODBC_KvSQLConnection : public KvSQLConnection, public ODBC_KvSQLBase {
public:
    explicit ODBC_KvSQLConnection(const char* name);
    // Stores the three texts and connects.
    ODBC_KvSQLConnection(const char* name, const char* dsn, const char* user,
                         const char* password);
    ODBC_KvSQLConnection(const ODBC_KvSQLConnection&) = delete;
    ODBC_KvSQLConnection& operator=(const ODBC_KvSQLConnection&) = delete;
    // Closes; when the driver refuses to disconnect (an open transaction), rolls back and
    // disconnects again. The handles are released in every case.
    ~ODBC_KvSQLConnection() override;

    using ODBC_KvSQLBase::init;

    void setDSN(const char* dsn);
    void setUser(const char* user);
    void setPassword(const char* password);

    // False when already active. A failure releases what was allocated and leaves the
    // connection inactive; with the flag off it is ignored and the connection is active.
    bool connect() override;
    // False when not active. Ends the statements' session first. When the disconnect is
    // refused the connection stays open with a new session (with the flag off it is rolled
    // back and closed).
    bool close() override;
    KvSQLStatement* createStatement() override;
    KvSQLStatement* createPreparedStatement(const KvString& sql) override;
    void setAutoCommit(bool on) override;
    void commit() override;
    void rollback() override;

private:
    void releaseHandles();
    void releaseStatements();
    void forceClose();

    KvString dsn;
    KvString user;
    KvString password;
};

#endif

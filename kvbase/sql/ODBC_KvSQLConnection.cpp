/*
 * Manages one ODBC connection's lifetime. connect allocates an environment, asks for ODBC 3
 * behaviour, allocates a connection handle, connects, and then opens a session for statements.
 * close first frees every statement handle registered in that session, then disconnects and frees
 * the two handles. forceClose and releaseHandles are fallbacks that ignore driver results so the
 * handles end up released. The password is zeroed whenever it is replaced and when the object is
 * destroyed.
 */
#include "kvbase/sql/ODBC_KvSQLConnection.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/ODBC_KvSQLStatement.h"

namespace {

// Overwrites a secret before its buffer is reused or freed.
void wipe(KvString& s) {
    // The fill comes before the clear so the old characters are overwritten while the length still
    // covers them.
    s.fill(0);
    s.clear();
}

const SQLCHAR* text(const KvString& s) {
    return reinterpret_cast<const SQLCHAR*>(s.c_str());
}

} // namespace

// Only stores the name. No handle is allocated until connect.
ODBC_KvSQLConnection::ODBC_KvSQLConnection(const char* name)
    : KvSQLConnection(name), ODBC_KvSQLBase(), dsn(), user(), password() {}

ODBC_KvSQLConnection::ODBC_KvSQLConnection(const char* name, const char* dsn, const char* user,
                                           const char* password)
    : ODBC_KvSQLConnection(name) {
    setDSN(dsn);
    setUser(user);
    setPassword(password);
    // The password is cleared before the error propagates, so a failed connect does not keep the
    // secret stored.
    try {
        connect();
    } catch (...) {
        wipe(this->password);
        throw;
    }
}

// A KvException from close does not leave the destructor. forceClose finishes the release without
// checking driver results.
ODBC_KvSQLConnection::~ODBC_KvSQLConnection() {
    try {
        close();
    } catch (const KvException&) {
        forceClose();
    }
    wipe(password);
}

void ODBC_KvSQLConnection::setDSN(const char* dsn) {
    this->dsn = dsn;
}

void ODBC_KvSQLConnection::setUser(const char* user) {
    this->user = user;
}

void ODBC_KvSQLConnection::setPassword(const char* password) {
    // The old secret is overwritten before the new text takes its place.
    wipe(this->password);
    this->password = password;
}

bool ODBC_KvSQLConnection::connect() {
    // A second connect on an active connection returns false and allocates nothing.
    if (active) {
        return false;
    }
    try {
        SQLHANDLE env = SQL_NULL_HANDLE;
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // Storing null on failure keeps releaseHandles from freeing a handle the driver never
        // returned.
        henv = SQL_SUCCEEDED(rc) ? env : nullptr;
        checkerr(rc);
        // Under ODBC 2 behaviour drivers answer an empty DELETE with success instead of no data.
        checkerr(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        SQLHANDLE dbc = SQL_NULL_HANDLE;
        rc = SQLAllocHandle(SQL_HANDLE_DBC, henv, &dbc);
        hdbc = SQL_SUCCEEDED(rc) ? dbc : nullptr;
        checkerr(rc);
        checkerr(SQLConnect(hdbc, const_cast<SQLCHAR*>(text(dsn)), SQL_NTS,
                            const_cast<SQLCHAR*>(text(user)), SQL_NTS,
                            const_cast<SQLCHAR*>(text(password)), SQL_NTS));
    } catch (const KvSQLException& e) {
        releaseHandles();
        // Drivers have been known to echo connection attributes in their texts.
        if (!password.isEmpty() && e.getMessage().indexOf(password.c_str()) >= 0) {
            throw KvSQLException("Connect failed; the driver's text named the password.",
                                 e.getId());
        }
        throw;
    }
    // Also reached when checkerr ignored a failure because the flag was off, so the connection is
    // marked active even then.
    active = true;
    openSession();
    // A manual-commit setting made before connecting is applied now, because setAutoCommit reaches
    // the driver only once hdbc exists.
    if (!autoCommit) {
        setAutoCommit(false);
    }
    return true;
}

bool ODBC_KvSQLConnection::close() {
    if (!active) {
        return false;
    }
    // Closes the session, so statements stop using their handles before the disconnect.
    releaseStatements();
    SQLRETURN rc = SQLDisconnect(hdbc);
    if (!SQL_SUCCEEDED(rc)) {
        // Refused (an open transaction): the connection stays open for a rollback, with a
        // session of its own; with the flag off it is closed all the same.
        openSession();
        // With the flag on this throws, and the connection stays active with the fresh session.
        // Only with the flag off does control reach forceClose.
        checkerr(rc);
        forceClose();
        return true;
    }
    // Marked inactive before the frees, so a throw from checkerr below still leaves the connection
    // closed.
    active = false;
    SQLRETURN freeDbc = SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    // The environment is freed only after its connection handle. A failure is reported by
    // checkerr; when that does not throw, releaseHandles frees whatever is still non-null without
    // checking.
    SQLRETURN freeEnv = SQL_SUCCEEDED(freeDbc) ? SQLFreeHandle(SQL_HANDLE_ENV, henv) : freeDbc;
    if (SQL_SUCCEEDED(freeEnv)) {
        hdbc = nullptr;
        henv = nullptr;
    } else {
        checkerr(freeEnv);
        releaseHandles();
    }
    return true;
}

void ODBC_KvSQLConnection::releaseStatements() {
    // A driver may refuse to disconnect while statements are prepared (SQLite: "unfinished
    // statements"); after the disconnect their handles would be gone anyway.
    for (void* handle : closeSession()) {
        // Results are not checked. The session is already closed, so statements no longer free
        // these handles themselves.
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
}

// Rolls back the open transaction that made the disconnect fail, so the second disconnect can
// succeed. No result is checked.
void ODBC_KvSQLConnection::forceClose() {
    releaseStatements();
    active = false;
    if (hdbc != nullptr) {
        SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_ROLLBACK);
        SQLDisconnect(hdbc);
    }
    releaseHandles();
}

// Each pointer is set to null after its free, so a second call does nothing.
void ODBC_KvSQLConnection::releaseHandles() {
    if (hdbc != nullptr) {
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
        hdbc = nullptr;
    }
    if (henv != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, henv);
        henv = nullptr;
    }
}

KvSQLStatement* ODBC_KvSQLConnection::createStatement() {
    return new ODBC_KvSQLStatement(this);
}

KvSQLStatement* ODBC_KvSQLConnection::createPreparedStatement(const KvString& sql) {
    return new ODBC_KvSQLStatement(this, sql);
}

void ODBC_KvSQLConnection::setAutoCommit(bool on) {
    KvSQLConnection::setAutoCommit(on);
    if (hdbc != nullptr) {
        // The flag is stored in the base class even without a connection handle, and connect
        // applies it later. The driver's result is not checked.
        SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                              on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                          4);
    }
}

void ODBC_KvSQLConnection::commit() {
    checkerr(SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_COMMIT));
}

void ODBC_KvSQLConnection::rollback() {
    checkerr(SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_ROLLBACK));
}

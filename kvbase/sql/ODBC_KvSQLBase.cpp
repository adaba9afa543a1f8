/*
 * Holds the three ODBC handles and turns ODBC return codes into KvSQLException. Copies and init
 * share the handles rather than allocating new ones, so a copy and its original name the same
 * driver objects. The defaulted destructor frees none of them.
 */
#include "kvbase/sql/ODBC_KvSQLBase.h"

#include <sql.h>
#include <sqlext.h>

#include "kvbase/core/KvException.h"

ODBC_KvSQLBase::ODBC_KvSQLBase() : hdbc(nullptr), henv(nullptr), hstmt(nullptr) {}

ODBC_KvSQLBase::ODBC_KvSQLBase(const ODBC_KvSQLBase& other) = default;

ODBC_KvSQLBase& ODBC_KvSQLBase::operator=(const ODBC_KvSQLBase& other) = default;

ODBC_KvSQLBase::~ODBC_KvSQLBase() = default;

// A null other changes nothing, and the handles are kept.
void ODBC_KvSQLBase::init(const ODBC_KvSQLBase* other) {
    if (other != nullptr) {
        KvSQLBase::init(other);
        hdbc = other->hdbc;
        henv = other->henv;
        hstmt = other->hstmt;
    }
}

// Judges the code by this object's own flag and handles.
void ODBC_KvSQLBase::checkerr(int rc) const {
    checkerr(rc, this);
}

void ODBC_KvSQLBase::checkerr(int rc, const ODBC_KvSQLBase* source) const {
    // SQL_NO_DATA passes here, so callers that must tell "no rows" apart look at rc themselves, as
    // execute and fetch do.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
        return;
    }
    if (source == nullptr) {
        source = this;
    }
    // When the flag of source is off, every failure returns here unreported.
    if (!source->isException()) {
        return;
    }
    switch (rc) {
    case SQL_ERROR: {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR text[512] = {0};
        SQLSMALLINT length = 0;
        SQLSMALLINT type = SQL_HANDLE_STMT;
        // The most specific handle wins. A connection object, whose hstmt is null, therefore
        // reports from hdbc. An object with only henv set reports from the environment.
        SQLHANDLE handle = source->hstmt;
        if (handle == nullptr) {
            type = SQL_HANDLE_DBC;
            handle = source->hdbc;
        }
        if (handle == nullptr) {
            type = SQL_HANDLE_ENV;
            handle = source->henv;
        }
        SQLRETURN r = handle != nullptr
                          ? SQLGetDiagRec(type, handle, 1, state, &native, text,
                                          static_cast<SQLSMALLINT>(sizeof text), &length)
                          : SQL_INVALID_HANDLE;
        // When no diagnostic can be read, the exception carries an empty text and id 0 instead of
        // stale buffer contents.
        if (!SQL_SUCCEEDED(r)) {
            text[0] = 0;
            native = 0;
        }
        throw KvSQLException(reinterpret_cast<const char*>(text), static_cast<int>(native));
    }
    case SQL_INVALID_HANDLE:
        throw KvSQLException("SQL_INVALID_HANDLE", 0);
    case SQL_STILL_EXECUTING:
        throw KvSQLException("SQL_STILL_EXECUTING", 0);
    case SQL_NEED_DATA:
        throw KvSQLException("SQL_NEED_DATA", 0);
    default:
        throw KvSQLException("", 0);
    }
}

/*
 * Holds the SQLite database handle that connections and statements share, and turns SQLite result
 * codes into KvSQLException.
 */
#include "kvbase/sql/SQLITE_KvSQLBase.h"

#include <sqlite3.h>

#include "kvbase/core/KvException.h"

SQLITE_KvSQLBase::SQLITE_KvSQLBase() : db(nullptr) {}

SQLITE_KvSQLBase::SQLITE_KvSQLBase(const SQLITE_KvSQLBase& other) = default;

SQLITE_KvSQLBase& SQLITE_KvSQLBase::operator=(const SQLITE_KvSQLBase& other) = default;

SQLITE_KvSQLBase::~SQLITE_KvSQLBase() = default;

void SQLITE_KvSQLBase::init(const SQLITE_KvSQLBase* other) {
    // A null `other` leaves both the flag and the handle unchanged.
    if (other != nullptr) {
        KvSQLBase::init(other);
        db = other->db;
    }
}

void SQLITE_KvSQLBase::checkerr(int rc) const {
    if (rc == SQLITE_OK) {
        return;
    }
    // sqlite3_errstr describes `rc` itself and needs no handle, so this branch still gives a
    // readable message.
    if (db == nullptr) {
        // Without a database SQLite has no last error of its own to report.
        throw KvSQLException(sqlite3_errstr(rc), rc);
    }
    throw KvSQLException(sqlite3_errmsg(db), sqlite3_errcode(db));
}

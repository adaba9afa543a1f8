/*
 * Opens and closes one SQLite database file and creates statements on it. The mode chooses the
 * sqlite3_open_v2 flags, and connect marks the connection active before opening its session, which
 * statements copy to check that the connection is still open. close reverses these steps, and the
 * destructor does the same through sqlite3_close_v2.
 */
#include "kvbase/sql/SQLITE_KvSQLConnection.h"

#include <sqlite3.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/SQLITE_KvSQLStatement.h"

SQLITE_KvSQLConnection::SQLITE_KvSQLConnection() : KvSQLConnection(""), SQLITE_KvSQLBase() {
    initialize();
}

SQLITE_KvSQLConnection::SQLITE_KvSQLConnection(const char* filename, const char* mode)
    : SQLITE_KvSQLConnection() {
    setFilename(filename, mode);
    connect();
}

SQLITE_KvSQLConnection::~SQLITE_KvSQLConnection() {
    if (active) {
        closeSession();
        // Unlike sqlite3_close this never fails: with statements still compiled the database
        // lives on until the last of them is finalised.
        sqlite3_close_v2(db);
        db = nullptr;
        active = false;
    }
}

void SQLITE_KvSQLConnection::initialize() {
    name = "";
    mode = "rw";
}

void SQLITE_KvSQLConnection::setFilename(const char* filename, const char* mode) {
    name = filename != nullptr ? filename : "";
    this->mode = mode != nullptr ? mode : "";
}

bool SQLITE_KvSQLConnection::connect() {
    if (active) {
        return false;
    }
    int flags = SQLITE_OPEN_READWRITE;
    // Only the exact texts "r" and "w+" change the flags. Any other mode, including "", opens
    // read-write and never creates the file.
    if (mode.equals("r")) {
        flags = SQLITE_OPEN_READONLY;
    } else if (mode.equals("w+")) {
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still hands out a handle that carries the message and must be closed.
        try {
            checkerr(rc);
        } catch (...) {
            sqlite3_close(db);
            db = nullptr;
            throw;
        }
    }
    active = true;
    openSession();
    return true;
}

bool SQLITE_KvSQLConnection::close() {
    if (!active) {
        return false;
    }
    // The check comes before any state changes. When the close fails, for example with statements
    // still compiled, the connection stays active with its session and handle intact, so close can
    // be tried again.
    checkerr(sqlite3_close(db));
    closeSession();
    db = nullptr;
    active = false;
    return true;
}

KvSQLStatement* SQLITE_KvSQLConnection::createStatement() {
    // The caller owns the returned statement and must delete it.
    return new SQLITE_KvSQLStatement(this);
}

KvSQLStatement* SQLITE_KvSQLConnection::createPreparedStatement(const KvString& sql) {
    return new SQLITE_KvSQLStatement(this, sql);
}

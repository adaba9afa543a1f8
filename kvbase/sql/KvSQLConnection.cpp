/*
 * Provides the base connection without a backend. connect and close report false, the statement
 * factories return nullptr, and commit and rollback do nothing. The object keeps its name, its
 * active and auto-commit flags, and an optional shared session that is closed on destruction.
 */
#include "kvbase/sql/KvSQLConnection.h"

#include "kvbase/sql/KvSQLStatement.h"

// Deletes the object the watched pointer points to and nulls the pointer, so its owner cannot
// reach a deleted object.
KvSQLConnection::Releaser::~Releaser() {
    if (variable != nullptr) {
        delete *variable;
        *variable = nullptr;
    }
}

KvSQLConnection::KvSQLConnection() : KvSQLConnection("") {}

KvSQLConnection::KvSQLConnection(const char* name)
    : active(false), autoCommit(true), name(name) {}

// A copy gets the flags and the name but no session.
KvSQLConnection::KvSQLConnection(const KvSQLConnection& other)
    : KvSQLBase(other), active(other.active), autoCommit(other.autoCommit), name(other.name) {}

KvSQLConnection& KvSQLConnection::operator=(const KvSQLConnection& other) {
    if (this != &other) {
        KvSQLBase::operator=(other);
        active = other.active;
        autoCommit = other.autoCommit;
        name = other.name;
    }
    return *this;
}

KvSQLConnection::~KvSQLConnection() {
    closeSession();
}

bool KvSQLConnection::connect() {
    return false;
}

bool KvSQLConnection::close() {
    return false;
}

KvSQLStatement* KvSQLConnection::createStatement() {
    return nullptr;
}

KvSQLStatement* KvSQLConnection::createPreparedStatement(const KvString&) {
    return nullptr;
}

void KvSQLConnection::setAutoCommit(bool on) {
    autoCommit = on;
}

void KvSQLConnection::commit() {}

void KvSQLConnection::rollback() {}

// Any earlier session is closed first, and the handles it returns are not used.
void KvSQLConnection::openSession() {
    closeSession();
    session = std::make_shared<KvSQLSession>();
}

std::vector<void*> KvSQLConnection::closeSession() {
    std::vector<void*> handles;
    if (session) {
        handles = session->close();
        session.reset();
    }
    return handles;
}

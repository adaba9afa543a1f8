/*
 * Maps a backend name to a connection class. startup and shutdown only check the name.
 * getConnection builds an ODBC or SQLite connection after turning null texts into empty ones. Any
 * other name, null included, ends in notSupported, which always throws.
 */
#include "kvbase/sql/KvSQLConnectionFactory.h"

#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/sql/ODBC_KvSQLConnection.h"
#include "kvbase/sql/SQLITE_KvSQLConnection.h"

namespace {

// The match is exact and case-sensitive. A null type never matches, so it falls through to
// notSupported.
bool is(const char* type, const char* name) {
    return type != nullptr && std::strcmp(type, name) == 0;
}

const char* orEmpty(const char* s) {
    return s != nullptr ? s : "";
}

} // namespace

void KvSQLConnectionFactory::notSupported(const char* connectionType) {
    // A null type is shown as empty quotes in the message.
    KvFormattedString text("Connection-Type: '%s' is not supported!", orEmpty(connectionType));
    throw KvSQLException(text, -1);
}

void KvSQLConnectionFactory::startup(const char* connectionType) {
    if (!is(connectionType, "ODBC") && !is(connectionType, "SQLITE")) {
        notSupported(connectionType);
    }
}

// Shutdown has the same name check as startup and does nothing else.
void KvSQLConnectionFactory::shutdown(const char* connectionType) {
    startup(connectionType);
}

KvSQLConnection* KvSQLConnectionFactory::getConnection(const char* connectionType,
                                                       const char* source, const char* user,
                                                       const char* password, const char* mode) {
    if (is(connectionType, "ODBC")) {
        // The source serves both as the connection's name and as its data source. Nothing connects
        // here, so driver errors come later from connect.
        auto* connection = new ODBC_KvSQLConnection(orEmpty(source));
        connection->setDSN(orEmpty(source));
        connection->setUser(orEmpty(user));
        connection->setPassword(orEmpty(password));
        return connection;
    }
    if (is(connectionType, "SQLITE")) {
        return new SQLITE_KvSQLConnection(orEmpty(source), orEmpty(mode));
    }
    // notSupported never returns, so no value is needed after it.
    notSupported(connectionType);
}

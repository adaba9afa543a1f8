#ifndef KVBASE_SQL_KVSQLCONNECTIONFACTORY_H
#define KVBASE_SQL_KVSQLCONNECTIONFACTORY_H

#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/KvSQLStatement.h"

// Makes a connection of the backend named "ODBC" or "SQLITE" (exactly so, case-sensitive);
// any other name throws KvSQLException -1 "Connection-Type: '<name>' is not supported!".
class KvSQLConnectionFactory {
public:
    KvSQLConnectionFactory() = delete;

    // Nothing to start or stop for either backend; the name is checked.
    static void startup(const char* connectionType);
    static void shutdown(const char* connectionType);
    // Owned by the caller. "ODBC": data source `source`, not yet connected (`mode` unused).
    // "SQLITE": the database file `source` opened with `mode` ("r", "rw", "w+") before the
    // return; an open failure throws (`user` and `password` unused).
    static KvSQLConnection* getConnection(const char* connectionType, const char* source,
                                          const char* user, const char* password,
                                          const char* mode);

private:
    [[noreturn]] static void notSupported(const char* connectionType);
};

#endif

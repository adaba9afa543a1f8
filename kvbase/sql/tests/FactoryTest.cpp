/*
 * Checks that KvSQLConnectionFactory picks a backend only for the exact names "ODBC" and "SQLITE"
 * and passes name, source and mode through. Any other name, including a lower-case or null one, is
 * reported as KvSQLException -1 with the name quoted, and startup and shutdown apply the same
 * check.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/KvSQLConnectionFactory.h"
#include "kvbase/sql/ODBC_KvSQLConnection.h"
#include "kvbase/sql/SQLITE_KvSQLConnection.h"
#include "kvbase/sql/tests/SqlTestSupport.h"

TEST(SqlFactory, TypesAreNamedExactly) {
    // mkdtemp replaces the XXXXXX to create a fresh directory, so the database files below never
    // collide with other runs.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvfactory-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string file = tmpl + "/f.db";
    const std::string missing = tmpl + "/missing.db";
    // The case order matters: the "w+" entry creates f.db, so the later "r" and "rw" entries open
    // an existing file, while "rw" on missing.db fails with id 14.
    struct Case {
        const char* type;
        const char* source;
        const char* mode;
        bool odbc;
        bool active;
        const char* error;
    } cases[] = {
        {"ODBC", "ostrel_nowhere", "", true, false, nullptr},
        {"SQLITE", file.c_str(), "w+", false, true, nullptr},
        {"SQLITE", file.c_str(), "r", false, true, nullptr},
        {"SQLITE", file.c_str(), "rw", false, true, nullptr},
        {"SQLITE", missing.c_str(), "rw", false, false,
         "unable to open database file"},
        {"CSV", "x", "", false, false, "Connection-Type: 'CSV' is not supported!"},
        {"odbc", "x", "", false, false, "Connection-Type: 'odbc' is not supported!"},
        {"SQLite", "x", "", false, false, "Connection-Type: 'SQLite' is not supported!"},
        {"", "x", "", false, false, "Connection-Type: '' is not supported!"},
        {nullptr, "x", "", false, false, "Connection-Type: '' is not supported!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        KvSQLConnection* made = nullptr;
        // The releaser deletes whatever the factory returned at the end of each pass and sets made
        // back to null.
        KvSQLConnection::Releaser release(&made);
        Thrown t = sqlError([&] {
            made = KvSQLConnectionFactory::getConnection(c.type, c.source, "user", "pw", c.mode);
        });
        if (c.error != nullptr) {
            EXPECT_TRUE(t.thrown);
            EXPECT_EQ(c.error, t.message);
            // Unsupported names throw id -1, and a SQLite open failure carries id 14.
            EXPECT_EQ(std::string(c.error).find("Connection-Type") == 0 ? -1 : 14, t.id);
            EXPECT_EQ(nullptr, made);
            continue;
        }
        ASSERT_NE(nullptr, made) << t.message;
        EXPECT_EQ(c.odbc, dynamic_cast<ODBC_KvSQLConnection*>(made) != nullptr);
        EXPECT_EQ(!c.odbc, dynamic_cast<SQLITE_KvSQLConnection*>(made) != nullptr);
        // An unreachable ODBC source still yields a connection object, only inactive, without a
        // throw.
        EXPECT_EQ(c.active, made->isActive());
        EXPECT_STREQ(c.source, made->getName());
        if (!c.odbc) {
            EXPECT_EQ(c.mode, str(static_cast<SQLITE_KvSQLConnection*>(made)->getMode()));
        }
    }
    std::filesystem::remove_all(tmpl);
}

TEST(SqlFactory, StartupAndShutdownCheckTheName) {
    struct Case {
        const char* type;
        bool ok;
    } cases[] = {{"ODBC", true}, {"SQLITE", true}, {"odbc", false}, {"sqlite", false},
                 {"", false},    {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        // Both functions are run for every case, so each must reject exactly the names that
        // getConnection rejects.
        for (auto f : {&KvSQLConnectionFactory::startup, &KvSQLConnectionFactory::shutdown}) {
            Thrown t = sqlError([&] { f(c.type); });
            EXPECT_EQ(!c.ok, t.thrown);
            if (!c.ok) {
                EXPECT_EQ(std::string("Connection-Type: '") + (c.type ? c.type : "") +
                              "' is not supported!",
                          t.message);
                EXPECT_EQ(-1, t.id);
            }
        }
    }
}

/*
 * Runs the ODBC backend against two data sources, the drivers named sqlite and pg, with each test
 * on a freshly created table. The Driver table holds what differs between them: the column types,
 * the user, and the SQL types the driver reports. The tests cover typed prepared inserts and
 * reads, NULL handling, text truncation, cursor reuse, transactions, position checks, quoted
 * literals, error messages, and what statements do once their connection is closed or destroyed.
 * The SqlOdbcConnect tests build connections by hand to check failed connects and the exception
 * flag.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/ODBC_KvSQLConnection.h"
#include "kvbase/sql/ODBC_KvSQLStatement.h"
#include "kvbase/sql/tests/SqlTestSupport.h"
#include "kvbase/system/KvDate.h"

namespace {

struct Driver {
    const char* name;
    const char* dsn;
    const char* user;
    // Column types of (id, name, amount, stamp, data).
    const char* columns;
    // SQL types and type name that the driver reports for the text and timestamp columns.
    int textType;
    const char* textTypeName;
    int timestampType;
};

// Both drivers report the name column as SQL_LONGVARCHAR, although it is declared VARCHAR(400).
// They differ in the case of the type name and in the timestamp type.
const Driver drivers[] = {
    {"sqlite", "ostrel_sqlite", "",
     "id INTEGER, name VARCHAR(400), amount DOUBLE, stamp TIMESTAMP, data BLOB", SQL_LONGVARCHAR,
     "VARCHAR", SQL_TYPE_TIMESTAMP},
    {"pg", "ostrel_pg", "ostrel",
     "id INTEGER, name VARCHAR(400), amount DOUBLE PRECISION, stamp TIMESTAMP, data BYTEA",
     SQL_LONGVARCHAR, "varchar", SQL_DATETIME},
};

class SqlOdbc : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        ASSERT_TRUE(DataSources::get().ready()) << DataSources::get().error();
        // SetUp sends SQL right after construction without calling connect, so these tests rely on
        // the four-argument constructor leaving the connection usable.
        connection = std::make_unique<ODBC_KvSQLConnection>("test", GetParam().dsn,
                                                            GetParam().user, "secret");
        table = testTable();
        run("DROP TABLE IF EXISTS " + table);
        run("CREATE TABLE " + table + " (" + GetParam().columns + ")");
    }

    void TearDown() override {
        if (connection && connection->isActive()) {
            // Auto-commit is switched back on so the DROP is not held inside a transaction that a
            // test left open.
            connection->setAutoCommit(true);
            run("DROP TABLE IF EXISTS " + table);
        }
    }

    std::unique_ptr<KvSQLStatement> statement() {
        return std::unique_ptr<KvSQLStatement>(connection->createStatement());
    }
    std::unique_ptr<KvSQLStatement> prepared(const std::string& sql) {
        return std::unique_ptr<KvSQLStatement>(connection->createPreparedStatement(kv(sql)));
    }
    // Returns executeUpdate's answer, which is false when the statement touched no row, as the
    // DELETE test shows.
    bool run(const std::string& sql) {
        return statement()->executeUpdate(kv(sql));
    }
    // Inserts ids with names "n<id>".
    void insertIds(const std::vector<int>& ids) {
        auto s = prepared("INSERT INTO " + table + " (id, name) VALUES (?, ?)");
        for (int id : ids) {
            s->setParamNumber(1, id);
            s->setParamString(2, kv("n" + std::to_string(id)));
            ASSERT_TRUE(s->executeUpdate());
        }
    }
    // Uses EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions only compile in
    // functions returning void, and this one returns int.
    int count() {
        auto s = statement();
        s->setColumnCount(1);
        s->setColumnNumber(1);
        s->executeQuery(kv("SELECT COUNT(*) FROM " + table));
        EXPECT_TRUE(s->fetch());
        int n = s->getNumber(1);
        s->fetchFinish();
        return n;
    }

    std::unique_ptr<ODBC_KvSQLConnection> connection;
    std::string table;
};

void PrintTo(const Driver& driver, std::ostream* out) {
    *out << driver.name;
}

// Builds a KvDate from calendar fields through parse. The reads compare getTime against a value
// built the same way.
KvDate utcDate(int y, int mo, int d, int h, int mi, int s) {
    KvDate date;
    date.parse(y, mo, d, h, mi, s);
    return date;
}

} // namespace

TEST_P(SqlOdbc, PreparedInsertReadsBackTyped) {
    auto insert = prepared("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)");
    // The zero bytes and 0xFF check that lengths, not terminators, carry the data. Pass 1 binds
    // all 6 bytes, pass 2 the first 5.
    const unsigned char bytes[] = {0, 1, 0xFF, 'x', 0, 7};
    // The second text is longer than the first binding's room: the buffer moves and is bound
    // again before the driver reads it.
    const std::string names[] = {"first", std::string(300, 'L') + "!"};
    for (int i = 0; i < 2; i++) {
        insert->setParamNumber(1, 41 + i);
        insert->setParamString(2, kv(names[i]));
        insert->setParamFloat(3, 2.5 * (i + 1));
        insert->setParamDate(4, utcDate(2012, 5, 31, 13, 45, 10 + i), KvSQLStatement::TYPE_TIMESTAMP);
        insert->setParamArray(5, bytes, sizeof bytes - i);
        EXPECT_TRUE(insert->executeUpdate());
    }

    auto s = statement();
    s->setColumnCount(5);
    s->setColumnNumber(1);
    s->setColumnString(2, 400);
    s->setColumnFloat(3);
    s->setColumnDate(4, KvSQLStatement::TYPE_TIMESTAMP);
    // setColumnArray is reached through the ODBC statement type, hence the cast. Its 16 bytes
    // leave room for the 6 bytes bound.
    static_cast<ODBC_KvSQLStatement*>(s.get())->setColumnArray(5, 16);
    // The alias raw is what getColumnInfo later reports as the name of column 5.
    ASSERT_TRUE(s->executeQuery(kv("SELECT id, name, amount, stamp, data AS raw FROM " + table +
                                   " ORDER BY id")));
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(41 + i, s->getNumber(1));
        EXPECT_EQ(names[i], str(s->getString(2)));
        // For text the byte size is the stored length: 5 for "first" and 301 for the long name.
        EXPECT_EQ(names[i].size(), s->getSizeBytes(2));
        EXPECT_DOUBLE_EQ(2.5 * (i + 1), s->getFloat(3));
        const KvDate& d = s->getDate(4);
        EXPECT_EQ(utcDate(2012, 5, 31, 13, 45, 10 + i).getTime(), d.getTime());
        ASSERT_EQ(sizeof bytes - i, s->getSizeBytes(5));
        EXPECT_EQ(0, memcmp(bytes, s->getArray(5), sizeof bytes - i));
        // getString on an array column hands back the raw bytes, zeros included.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes - i),
                  str(s->getString(5)));
    }
    // Passing true asks the result set, which has five columns.
    EXPECT_EQ(5u, s->getColumnCount(true));

    KvSQLStatement::ColumnInfo info;
    s->getColumnInfo(2, info);
    EXPECT_EQ(2u, info.position);
    EXPECT_EQ(KvSQLStatement::TYPE_STRING, info.dataType);
    EXPECT_EQ(400u, info.size);
    EXPECT_EQ("name", str(info.name));
    EXPECT_EQ(GetParam().textType, info.sqlType);
    EXPECT_EQ(GetParam().textTypeName, str(info.typeName));
    EXPECT_EQ(400u, info.length);
    s->getColumnInfo(5, info);
    EXPECT_EQ("raw", str(info.name));
    EXPECT_EQ(KvSQLStatement::TYPE_ARRAY, info.dataType);
    s->getColumnInfo(4, info);
    EXPECT_EQ(GetParam().timestampType, info.sqlType);
    EXPECT_FALSE(s->fetch());
}

TEST_P(SqlOdbc, NullAfterAValueReadsEmpty) {
    run("INSERT INTO " + table + " VALUES (1, 'a', 1.5, '2012-05-31 13:45:10', NULL)");
    run("INSERT INTO " + table + " (id) VALUES (2)");
    auto s = statement();
    s->setColumnCount(4);
    s->setColumnNumber(1);
    s->setColumnFloat(3);
    s->setColumnDate(4, KvSQLStatement::TYPE_TIMESTAMP);
    ASSERT_TRUE(s->executeQuery(kv("SELECT id, name, amount, stamp FROM " + table + " ORDER BY id")));
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ("a", str(s->getString(2)));
    EXPECT_EQ(1.5, s->getFloat(3));
    EXPECT_EQ(2012, s->getDate(4).getYear());
    // Row 2 has only an id, so columns 2 to 4 become NULL after row 1 had filled their buffers. No
    // read may still show row 1's value.
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ(2, s->getNumber(1));
    for (KvULong pos = 2; pos <= 4; pos++) {
        SCOPED_TRACE(pos);
        // A NULL column reports the size 0xFFFFFFFF and reads as "", even for column 2, which was
        // never declared.
        EXPECT_EQ(0xFFFFFFFFu, s->getSizeBytes(pos));
        EXPECT_EQ("", str(s->getString(pos)));
    }
    EXPECT_EQ(0.0, s->getFloat(3));
    EXPECT_EQ(0u, s->getDate(4).getTime());
    EXPECT_FALSE(s->fetch());
}

TEST_P(SqlOdbc, TextLongerThanItsColumnIsCut) {
    const std::string text = std::string(150, 'a') + std::string(150, 'b');
    run("INSERT INTO " + table + " (id, name) VALUES (1, '" + text + "')");
    auto s = statement();
    s->setColumnCount(2);
    // No column is declared, so each is read as text into a default buffer. The 300-character name
    // comes back as its first 254 characters, and id 1 as "1".
    ASSERT_TRUE(s->executeQuery(kv("SELECT name, id FROM " + table)));
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ(text.substr(0, 254), str(s->getString(1)));
    EXPECT_EQ("1", str(s->getString(2)));
    s->fetchFinish();

    s->setColumnCount(1);
    // A declared size of 10 returns 9 characters of the name.
    s->setColumnString(1, 10);
    ASSERT_TRUE(s->executeQuery(kv("SELECT name FROM " + table)));
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ(text.substr(0, 9), str(s->getString(1)));
    s->setColumnArray(1, nullptr, 0);
    s->fetchFinish();
}

TEST_P(SqlOdbc, DeleteAnswersWhetherRowsWereTouched) {
    insertIds({1, 2, 3});
    auto s = statement();
    // No row has id 99, so executeUpdate answers false. Deleting all three rows answers true, and
    // getRowCount then gives 3.
    EXPECT_FALSE(s->executeUpdate(kv("DELETE FROM " + table + " WHERE id = 99")));
    EXPECT_TRUE(s->executeUpdate(kv("DELETE FROM " + table)));
    EXPECT_EQ(3u, s->getRowCount());
    EXPECT_EQ(0, count());
}

TEST_P(SqlOdbc, FetchPastTheEndThenRunAgain) {
    insertIds({1, 2});
    auto s = prepared("SELECT id FROM " + table + " WHERE id >= ? ORDER BY id");
    s->setColumnCount(1);
    s->setColumnNumber(1);
    s->setParamNumber(1, 1);
    // Running twice shows that a prepared query can be executed again after fetch() has run off
    // the end.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(s->executeQuery());
        std::vector<int> ids;
        while (s->fetch()) {
            ids.push_back(s->getNumber(1));
        }
        EXPECT_EQ((std::vector<int>{1, 2}), ids);
        // The cursor is closed at the end already; closing it again is no error.
        s->fetchFinish();
    }
    // The scrolling form leaves the cursor open at the end.
    ASSERT_TRUE(s->executeQuery());
    EXPECT_TRUE(s->fetch(SQL_FETCH_NEXT));
    EXPECT_TRUE(s->fetch(SQL_FETCH_NEXT));
    EXPECT_FALSE(s->fetch(SQL_FETCH_NEXT));
    // The scrolling fetch left the cursor open, so it is closed here before the query runs again.
    s->fetchFinish();
    // The new value 2 filters out id 1, so exactly one row comes back.
    s->setParamNumber(1, 2);
    ASSERT_TRUE(s->executeQuery());
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ(2, s->getNumber(1));
    EXPECT_FALSE(s->fetch());
}

TEST_P(SqlOdbc, RollbackAndCommit) {
    // With auto-commit off, rollback undoes row 1. Rows 2 and 3 survive, because the rollback
    // after commit finds nothing left to undo.
    connection->setAutoCommit(false);
    EXPECT_FALSE(connection->isAutoCommit());
    insertIds({1});
    connection->rollback();
    EXPECT_EQ(0, count());
    insertIds({2, 3});
    connection->commit();
    connection->rollback();
    EXPECT_EQ(2, count());
}

TEST_P(SqlOdbc, PositionsOutsideTheDeclaredOnesThrow) {
    // The statement has two parameters, the real ? and the ? inside the quoted literal, and two
    // declared columns. Positions 1 and 2 are therefore the only valid ones for each.
    auto s = prepared("INSERT INTO " + table + " (id, name) VALUES (?, '?')");
    s->setColumnCount(2);
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { s->getString(0); }, "Invalid column position 0"},
        {[&] { s->getNumber(3); }, "Invalid column position 3"},
        {[&] { s->setColumnNumber(3); }, "Invalid column position 3"},
        {[&] { s->getSizeBytes(0); }, "Invalid column position 0"},
        {[&] { s->setParamNumber(0, 1); }, "Invalid parameter position 0"},
        // Every "?" counts, also the one in the literal.
        {[&] { s->setParamNumber(3, 1); }, "Invalid parameter position 3"},
    };
    for (const Case& c : cases) {
        Thrown t = sqlError(c.call);
        EXPECT_TRUE(t.thrown) << c.message;
        EXPECT_EQ(c.message, t.message);
        EXPECT_EQ(-1, t.id);
    }
    s->setParamNumber(2, 1);
    // Closing frees the tables: positions fail until the columns are declared again.
    s->close();
    // getColumnCount(false) still answers 2 after close, so the count alone does not show whether
    // positions are usable.
    EXPECT_EQ(2u, s->getColumnCount(false));
    EXPECT_EQ("Invalid column position 1", sqlError([&] { s->getString(1); }).message);
    EXPECT_EQ("Invalid parameter position 1", sqlError([&] { s->setParamNumber(1, 1); }).message);
}

TEST_P(SqlOdbc, FormattedLiteralsStayLiterals) {
    // The values contain single quotes, backslashes, double quotes, the word NULL and SQL text
    // inside a string. Each is formatted with nullable false, inserted with the ids 1 to 7 in this
    // order, and then selected by the same literal.
    const char* hostile[] = {"O'Neil", "x' OR 1=1 --", "x\\' OR 1=1 --", "back\\slash\\",
                             "say \"hi\"", "NULL", "'; DROP TABLE x; --"};
    int id = 0;
    for (const char* value : hostile) {
        KvString literal;
        KvSQLBase::formatQueryString(value, literal, false);
        EXPECT_TRUE(run("INSERT INTO " + table + " (id, name) VALUES (" + std::to_string(++id) +
                        ", '" + str(literal) + "')"));
    }
    id = 0;
    for (const char* value : hostile) {
        SCOPED_TRACE(value);
        KvString literal;
        KvSQLBase::formatQueryString(value, literal, false);
        auto s = statement();
        s->setColumnCount(2);
        s->setColumnNumber(1);
        ASSERT_TRUE(s->executeQuery(kv("SELECT id, name FROM " + table + " WHERE name = '" +
                                       str(literal) + "'")));
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(++id, s->getNumber(1));
        // Exactly one row must match, holding the value as given, so the formatted literal was
        // stored and compared as plain text.
        EXPECT_EQ(value, str(s->getString(2)));
        EXPECT_FALSE(s->fetch());
    }
}

TEST_P(SqlOdbc, DriverErrorsAreOneLineWithTheNativeCode) {
    Thrown t = sqlError([&] { run("SELECT x FROM no_such_table"); });
    ASSERT_TRUE(t.thrown);
    // Driver messages arrive on one line, and the text must still name the missing table.
    EXPECT_EQ(std::string::npos, t.message.find('\n'));
    EXPECT_NE(std::string::npos, t.message.find("no_such_table")) << t.message;
    if (std::string(GetParam().name) == "pg") {
        // The driver's text spans two lines.
        EXPECT_NE(std::string::npos, t.message.find("does not exist; Error while executing"))
            << t.message;
        EXPECT_EQ(1, t.id);
    } else {
        EXPECT_EQ(1, t.id);
    }
}

TEST_P(SqlOdbc, StatementOutlivingItsConnection) {
    insertIds({1});
    auto s = prepared("SELECT id FROM " + table + " WHERE id = ?");
    s->setColumnCount(1);
    s->setParamNumber(1, 1);
    ASSERT_TRUE(s->executeQuery());
    // close answers true when it ended the connection. The second call finds nothing to close and
    // answers false.
    EXPECT_TRUE(connection->close());
    EXPECT_FALSE(connection->close());
    // Every call that would reach the driver, even a column count taken from the result, throws -1
    // "Connection is closed." after close.
    const std::function<void()> calls[] = {
        [&] { s->fetch(); },
        [&] { s->executeQuery(); },
        [&] { s->fetchFinish(); },
        [&] { s->setParamNumber(1, 2); },
        [&] { s->getRowCount(); },
        [&] { s->getColumnCount(true); },
    };
    for (const auto& call : calls) {
        Thrown t = sqlError(call);
        EXPECT_EQ("Connection is closed.", t.message);
        EXPECT_EQ(-1, t.id);
    }
    // Reconnecting starts a new session; the old statement stays closed.
    ASSERT_TRUE(connection->connect());
    EXPECT_EQ("Connection is closed.", sqlError([&] { s->executeQuery(); }).message);
    // Closing the stale statement itself does not throw.
    s->close();

    auto other = prepared("SELECT id FROM " + table);
    // Destroying the connection object has the same effect on a statement made from it as closing
    // the connection.
    connection.reset();
    EXPECT_EQ("Connection is closed.", sqlError([&] { other->executeQuery(); }).message);
}

TEST_P(SqlOdbc, RefusedCloseKeepsTheConnectionForARollback) {
    connection->setAutoCommit(false);
    insertIds({1});
    // Auto-commit is off and row 1 is uncommitted when close is tried.
    Thrown t = sqlError([&] { connection->close(); });
    if (std::string(GetParam().name) == "sqlite") {
        // The SQLite driver refuses to disconnect inside a transaction.
        EXPECT_TRUE(t.thrown);
        EXPECT_TRUE(connection->isActive());
        connection->rollback();
        EXPECT_TRUE(connection->close());
        ASSERT_TRUE(connection->connect());
        EXPECT_EQ(0, count());
    } else {
        EXPECT_FALSE(t.thrown) << t.message;
        EXPECT_FALSE(connection->isActive());
    }
}

TEST_P(SqlOdbc, DestructorEndsAnOpenTransaction) {
    connection->setAutoCommit(false);
    insertIds({1});
    auto s = prepared("SELECT id FROM " + table);
    // Whatever the driver refuses, the destructor releases everything (the leak checker
    // watches) and the transaction is not committed.
    connection.reset();
    connection = std::make_unique<ODBC_KvSQLConnection>("again", GetParam().dsn, GetParam().user, "");
    // A new connection sees no rows, so destroying the old one did not commit row 1.
    EXPECT_EQ(0, count());
    EXPECT_EQ("Connection is closed.", sqlError([&] { s->executeQuery(); }).message);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqlOdbc, ::testing::ValuesIn(drivers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqlOdbcConnect, FailuresLeaveTheConnectionInactive) {
    ASSERT_TRUE(DataSources::get().ready()) << DataSources::get().error();
    struct Case {
        const char* dsn;
        const char* user;
        const char* message;
        int id;
    } cases[] = {
        {"ostrel_missing", "",
         "[unixODBC][Driver Manager]Data source name not found and no default driver specified",
         0},
        {"ostrel_pg", "nosuchuser", "role \"nosuchuser\" does not exist", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        // Each case fails at connect: an unknown data source expects id 0, and an unknown role on
        // the pg source expects id 101.
        ODBC_KvSQLConnection conn("c");
        conn.setDSN(c.dsn);
        conn.setUser(c.user);
        conn.setPassword("hunter2");
        Thrown t = sqlError([&] { conn.connect(); });
        EXPECT_TRUE(t.thrown);
        EXPECT_NE(std::string::npos, t.message.find(c.message)) << t.message;
        // The password must not appear in the error text.
        EXPECT_EQ(std::string::npos, t.message.find("hunter2"));
        EXPECT_EQ(c.id, t.id);
        EXPECT_FALSE(conn.isActive());
        // A failed connect leaves no driver handles behind.
        EXPECT_EQ(nullptr, conn.getHDBC());
        EXPECT_EQ(nullptr, conn.getHENV());
        // No session: a statement cannot be made.
        EXPECT_EQ("Connection is closed.", sqlError([&] { ODBC_KvSQLStatement s(&conn); }).message);
    }
}

TEST(SqlOdbcConnect, FlagOffIgnoresDriverErrors) {
    ASSERT_TRUE(DataSources::get().ready()) << DataSources::get().error();
    ODBC_KvSQLConnection conn("c");
    conn.setDSN("ostrel_missing");
    // Only the flag of the ODBC part counts.
    static_cast<KvSQLConnection&>(conn).setException(true);
    static_cast<ODBC_KvSQLBase&>(conn).setException(false);
    // With driver errors ignored, connect to the missing source answers true and marks the
    // connection active. A second connect answers false.
    EXPECT_TRUE(conn.connect());
    EXPECT_TRUE(conn.isActive());
    EXPECT_FALSE(conn.connect());
    std::unique_ptr<KvSQLStatement> s(conn.createStatement());
    s->setColumnCount(1);
    // The query reports success yet yields no rows, and fetch stays false in both forms.
    EXPECT_TRUE(s->executeQuery("SELECT 1"));
    EXPECT_FALSE(s->fetch());
    EXPECT_FALSE(s->fetch());
    EXPECT_FALSE(s->fetch(SQL_FETCH_NEXT));
    EXPECT_TRUE(conn.close());
    EXPECT_FALSE(conn.isActive());
}

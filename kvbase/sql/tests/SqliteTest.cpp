/*
 * Tests the SQLite connection and statement classes against a fresh database per test. The fixture
 * makes a private temporary directory, opens test.db there in "w+" mode, creates table t (id,
 * name, amount, stamp) and removes it all afterwards. Each query declares its result columns with
 * setColumnCount and setColumn* before executeQuery, then reads rows with fetch. Failures are
 * caught through sqlError and checked by the exception's id and message. The tests cover open
 * modes, reuse of prepared statements, the fetch cursor, column metadata, bytes, dates, closing
 * order and the Releaser helpers.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/KvSQLConnectionFactory.h"
#include "kvbase/sql/SQLITE_KvSQLConnection.h"
#include "kvbase/sql/SQLITE_KvSQLStatement.h"
#include "kvbase/sql/tests/SqlTestSupport.h"
#include "kvbase/system/KvDate.h"

namespace {

// Every test gets its own directory for its database files, removed afterwards.
class SqlSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp makes a uniquely named directory, so tests running in parallel processes never
        // share database files; a failed ASSERT here stops the test before db exists.
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvsqlite-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // "w+" creates test.db; OpenModesAndFileErrors later reopens this file read-only.
        db = std::make_unique<SQLITE_KvSQLConnection>(path("test.db").c_str(), "w+");
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(50), amount DOUBLE, "
            "stamp TIMESTAMP)");
    }
    void TearDown() override {
        // The connection is released before the directory is removed, so its database file is
        // closed first.
        db.reset();
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::unique_ptr<KvSQLStatement> statement() {
        // createStatement hands over a raw pointer; wrapping it makes each caller own and delete
        // its statement.
        return std::unique_ptr<KvSQLStatement>(db->createStatement());
    }
    void run(const std::string& sql) { statement()->executeUpdate(kv(sql)); }
    int count() {
        // Column 1 is declared numeric before executeQuery; COUNT(*) always yields exactly one
        // row, so the first fetch must succeed.
        auto s = statement();
        s->setColumnCount(1);
        s->setColumnNumber(1);
        s->executeQuery("SELECT COUNT(*) FROM t");
        EXPECT_TRUE(s->fetch());
        return s->getNumber(1);
    }

    std::filesystem::path dir;
    std::unique_ptr<SQLITE_KvSQLConnection> db;
};

} // namespace

TEST_F(SqlSqlite, OpenModesAndFileErrors) {
    // A file that exists but holds text opens without error; the failure (26) only comes with the
    // first statement.
    std::ofstream(path("text.db")) << "this is plain text, not a database file at all.\n";
    {
        // locked.db is created and closed in this scope, then reopened "rw" and held in an
        // exclusive transaction, so the case that opens it gets 5 "database is locked".
        SQLITE_KvSQLConnection holder(path("locked.db").c_str(), "w+");
        std::unique_ptr<KvSQLStatement>(holder.createStatement())
            ->executeUpdate("CREATE TABLE x (a INTEGER)");
    }
    SQLITE_KvSQLConnection holder(path("locked.db").c_str(), "rw");
    std::unique_ptr<KvSQLStatement>(holder.createStatement())->executeUpdate("BEGIN EXCLUSIVE");

    // An id of 0 with an empty message marks a case that must not throw.
    struct Case {
        const char* file;
        const char* mode;
        const char* sql;
        int id;
        const char* message;
    } cases[] = {
        {"missing.db", "rw", nullptr, 14, "unable to open database file"},
        {"missing.db", "", nullptr, 14, "unable to open database file"},
        {"missing.db", "r", nullptr, 14, "unable to open database file"},
        {"test.db", "r", "INSERT INTO t (id) VALUES (1)", 8, "attempt to write a readonly database"},
        {"text.db", "rw", "SELECT * FROM t", 26, "file is not a database"},
        {"locked.db", "rw", "SELECT * FROM x", 5, "database is locked"},
        {"created.db", "w+", "CREATE TABLE c (a INTEGER)", 0, ""},
        {"test.db", "r", "SELECT * FROM t", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.mode);
        Thrown t = sqlError([&] {
            // For missing.db the constructor throws (14) in each of the modes "rw", "" and "r", so
            // the checks and the nullptr sql below are never reached; only "w+" creates a file, as
            // the existence checks after the loop confirm.
            SQLITE_KvSQLConnection conn(path(c.file).c_str(), c.mode);
            EXPECT_TRUE(conn.isActive());
            EXPECT_EQ(path(c.file), conn.getName());
            std::unique_ptr<KvSQLStatement> s(conn.createStatement());
            s->executeUpdate(c.sql);
        });
        // A throw is expected exactly when the case has a nonzero id.
        EXPECT_EQ(c.id != 0, t.thrown);
        EXPECT_EQ(c.id, t.id);
        EXPECT_EQ(c.message, t.message);
    }
    EXPECT_TRUE(std::filesystem::exists(path("created.db")));
    EXPECT_FALSE(std::filesystem::exists(path("missing.db")));
}

TEST_F(SqlSqlite, PreparedInsertRunsAgainWithNewParameters) {
    std::unique_ptr<KvSQLStatement> insert(
        db->createPreparedStatement("INSERT INTO t (name, amount) VALUES (?, ?)"));
    // The same prepared statement runs 100 times with new bindings; in the empty table with id as
    // INTEGER PRIMARY KEY, row i gets id i, which getLastInsertId returns.
    for (int i = 1; i <= 100; i++) {
        insert->setParamString(1, kv("row " + std::to_string(i)));
        // Amounts go 0.25, 0.5, 0.75 and so on up to 25.0 for i = 100.
        insert->setParamFloat(2, i * 0.25);
        EXPECT_TRUE(insert->executeUpdate());
        EXPECT_EQ(static_cast<KvULong>(i), insert->getLastInsertId());
    }
    EXPECT_EQ(100, count());
    // SQLite statements cannot report a row count and throw instead.
    EXPECT_EQ("getRowCount() is not available on SQLITE database engine.",
              sqlError([&] { insert->getRowCount(); }).message);
    // Parameter positions are 1-based and limited to the two placeholders, so both 3 and 0 are
    // rejected.
    EXPECT_EQ("Invalid parameter position 3", sqlError([&] { insert->setParamNumber(3, 1); }).message);
    EXPECT_EQ("Invalid parameter position 0", sqlError([&] { insert->setParamNumber(0, 1); }).message);
}

TEST_F(SqlSqlite, FetchPastTheEndStartsAgain) {
    run("INSERT INTO t (id, name) VALUES (1, 'a'), (2, NULL)");
    auto s = statement();
    s->setColumnCount(2);
    s->setColumnNumber(1);
    // The text holds two statements; only the SELECT runs, so the DELETE leaves both rows in
    // place.
    ASSERT_TRUE(s->executeQuery("SELECT id, name FROM t ORDER BY id; DELETE FROM t"));
    // Once fetch returns false, the next fetch starts over at the first row, so both passes see
    // the same two rows.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(1, s->getNumber(1));
        EXPECT_EQ("a", str(s->getString(2)));
        // getColumnCount(true) reports the result's columns while a row is current and 0 after the
        // end.
        EXPECT_EQ(2u, s->getColumnCount(true));
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(2, s->getNumber(1));
        // A NULL name reads as the empty string.
        EXPECT_EQ("", str(s->getString(2)));
        EXPECT_FALSE(s->fetch());
        EXPECT_EQ(0u, s->getColumnCount(true));
    }
    EXPECT_FALSE(s->fetch(1));
    EXPECT_EQ(nullptr, s->getArray(1));
    // Only the first statement of the text ran.
    EXPECT_EQ(2, count());
}

TEST_F(SqlSqlite, MoreResultColumnsThanDeclared) {
    run("INSERT INTO t VALUES (7, 'seven', 7.5, '2012-05-31 13:45:10')");
    auto s = statement();
    // Without setColumnCount no column is declared, so column 1 is invalid although SELECT *
    // returns four.
    ASSERT_TRUE(s->executeQuery("SELECT * FROM t"));
    EXPECT_TRUE(s->fetch());
    EXPECT_EQ("Invalid column position 1", sqlError([&] { s->getString(1); }).message);
    s->setColumnCount(1);
    s->setColumnNumber(1);
    ASSERT_TRUE(s->executeQuery("SELECT * FROM t"));
    EXPECT_TRUE(s->fetch());
    EXPECT_EQ(7, s->getNumber(1));
    // Only one column is declared, yet getColumnCount(true) still reports the four result columns,
    // and column 2 stays unreadable.
    EXPECT_EQ(4u, s->getColumnCount(true));
    EXPECT_EQ("Invalid column position 2", sqlError([&] { s->getString(2); }).message);
}

TEST_F(SqlSqlite, ColumnInfoOfColumnAliasAndExpression) {
    run("INSERT INTO t VALUES (1, 'x', 2.5, NULL)");
    auto s = statement();
    s->setColumnCount(4);
    s->setColumnNumber(1);
    s->setColumnFloat(3);
    // The alias and the expression check which name and type the column info reports.
    ASSERT_TRUE(s->executeQuery("SELECT id, name AS label, amount * 2, stamp FROM t"));
    ASSERT_TRUE(s->fetch());
    struct Case {
        KvULong pos;
        const char* name;
        const char* typeName;
        int sqlType;
        KvSQLStatement::DataType dataType;
        KvULong size;
    } cases[] = {
        {1, "id", "INTEGER", 1, KvSQLStatement::TYPE_NUMBER, 4},
        {2, "name", "VARCHAR(50)", 3, KvSQLStatement::TYPE_STRING, 255},
        {3, "", "", 2, KvSQLStatement::TYPE_FLOAT, 8},
        {4, "stamp", "TIMESTAMP", 5, KvSQLStatement::TYPE_STRING, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        KvSQLStatement::ColumnInfo info;
        // octetLength is preset to 9, so the zero sum below shows that getColumnInfo overwrites
        // it.
        info.octetLength = 9;
        s->getColumnInfo(c.pos, info);
        EXPECT_EQ(c.pos, info.position);
        EXPECT_EQ(c.name, str(info.name));
        EXPECT_EQ(c.typeName, str(info.typeName));
        EXPECT_EQ(c.sqlType, info.sqlType);
        EXPECT_EQ(c.dataType, info.dataType);
        EXPECT_EQ(c.size, info.size);
        EXPECT_EQ(0u, info.octetLength + info.length);
    }
    // Column 3 computes amount * 2 = 2.5 * 2 = 5.0, read as the float that setColumnFloat
    // declared.
    EXPECT_DOUBLE_EQ(5.0, s->getFloat(3));
}

TEST_F(SqlSqlite, ValuesKeepEveryByte) {
    std::unique_ptr<KvSQLStatement> insert(
        db->createPreparedStatement("INSERT INTO t (id, name, stamp) VALUES (?, ?, ?)"));
    // A string with an embedded NUL and a blob with zero bytes and 0xFE check that no value is cut
    // at a NUL.
    const std::string zero("a\0b", 3);
    const unsigned char blob[] = {0, 0xFE, 0, 'z'};
    insert->setParamNumber(1, 1);
    insert->setParamString(2, kv(zero));
    insert->setParamArray(3, blob, sizeof blob);
    insert->executeUpdate();
    auto s = statement();
    s->setColumnCount(3);
    // length(CAST(name AS BLOB)) counts the stored bytes, so 3 proves the NUL and 'b' were stored.
    ASSERT_TRUE(s->executeQuery("SELECT name, length(CAST(name AS BLOB)), stamp FROM t"));
    ASSERT_TRUE(s->fetch());
    EXPECT_EQ(zero, str(s->getString(1)));
    EXPECT_EQ(3u, s->getSizeBytes(1));
    EXPECT_EQ("3", str(s->getString(2)));
    // The blob bound to stamp reads back through getString as the same four bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob), sizeof blob), str(s->getString(3)));
}

TEST_F(SqlSqlite, DatesBindTheDayAndReadTheEpochForNoDate) {
    std::unique_ptr<KvSQLStatement> insert(
        db->createPreparedStatement("INSERT INTO t (id, stamp) VALUES (?, ?)"));
    KvDate when;
    // 13:45 is set, but binding with TYPE_TIMESTAMP stores only the day "2012-05-31", so the hour
    // reads back as 0.
    when.parse(2012, 5, 31, 13, 45, 0);
    insert->setParamNumber(1, 1);
    insert->setParamDate(2, when, KvSQLStatement::TYPE_TIMESTAMP);
    insert->executeUpdate();
    run("INSERT INTO t (id, stamp) VALUES (2, NULL), (3, 'no date'), (4, '2013-01-02 03:04:05')");
    auto s = statement();
    s->setColumnCount(2);
    s->setColumnNumber(1);
    s->setColumnDate(2, KvSQLStatement::TYPE_TIMESTAMP);
    ASSERT_TRUE(s->executeQuery("SELECT id, stamp FROM t ORDER BY id"));
    const struct {
        const char* text;
        int year, hour;
        uint64_t time;
    } rows[] = {{"2012-05-31", 2012, 0, 0}, {"", 1970, 0, 0}, {"no date", 1970, 0, 0},
                {"2013-01-02 03:04:05", 2013, 3, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(r.text, str(s->getString(2)));
        const KvDate& d = s->getDate(2);
        EXPECT_EQ(r.year, d.getYear());
        EXPECT_EQ(r.hour, d.getHour());
        if (r.year == 1970) {
            EXPECT_EQ(0u, d.getTime());
        }
    }
}

TEST_F(SqlSqlite, CloseWaitsForCompiledStatements) {
    auto s = statement();
    ASSERT_TRUE(s->executeQuery("SELECT id FROM t"));
    // An executed statement that is still open makes close fail with id 5, and the connection
    // stays active.
    Thrown t = sqlError([&] { db->close(); });
    EXPECT_EQ(5, t.id);
    EXPECT_EQ("unable to close due to unfinalized statements or unfinished backups", t.message);
    EXPECT_TRUE(db->isActive());
    s->close();
    // After the statement is closed, close succeeds once; a second close returns false.
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(db->close());
    EXPECT_FALSE(db->isActive());
    const std::function<void()> calls[] = {
        [&] { s->executeQuery("SELECT 1"); },
        [&] { s->executeUpdate("SELECT 1"); },
        [&] { s->executeQuery(); },
        [&] { s->fetch(); },
    };
    // Every statement call on a closed connection throws "Connection is closed." with id -1.
    for (const auto& call : calls) {
        Thrown after = sqlError(call);
        EXPECT_EQ("Connection is closed.", after.message);
        EXPECT_EQ(-1, after.id);
    }
    // Reconnecting does not revive a statement that was used on the closed connection.
    ASSERT_TRUE(db->connect());
    EXPECT_EQ("Connection is closed.", sqlError([&] { s->executeQuery("SELECT 1"); }).message);
}

TEST_F(SqlSqlite, StatementsOutliveTheirConnection) {
    run("INSERT INTO t (id) VALUES (1), (2)");
    auto compiled = statement();
    compiled->setColumnCount(1);
    ASSERT_TRUE(compiled->executeQuery("SELECT id FROM t"));
    ASSERT_TRUE(compiled->fetch());
    // The destructor cannot close a database with a compiled statement: it stays until that
    // statement is finalised (the leak checker watches).
    db.reset();
    // fetch fails once the connection is gone, but the value of the row already fetched can still
    // be read.
    EXPECT_EQ("Connection is closed.", sqlError([&] { compiled->fetch(); }).message);
    EXPECT_EQ("1", str(compiled->getString(1)));
    compiled.reset();

    // A default-constructed connection is never active; statements made from it, including a
    // prepared one built directly, throw when used.
    SQLITE_KvSQLConnection never;
    EXPECT_FALSE(never.isActive());
    std::unique_ptr<KvSQLStatement> s(never.createStatement());
    EXPECT_EQ("Connection is closed.", sqlError([&] { s->executeQuery("SELECT 1"); }).message);
    EXPECT_EQ("Connection is closed.",
              sqlError([&] { SQLITE_KvSQLStatement p(&never, "SELECT 1"); }).message);
}

TEST_F(SqlSqlite, FormattedLiteralsAreStoredByteForByte) {
    const char* hostile[] = {"O'Neil", "x' OR 1=1 --", "x\\' OR 1=1 --", "back\\slash\\",
                             "say \"hi\"", "NULL", "'); DROP TABLE t; --"};
    int id = 0;
    for (const char* value : hostile) {
        KvString literal;
        // Each value becomes the literal text placed between single quotes in the SQL.
        KvSQLBase::formatQueryString(value, literal, false);
        run("INSERT INTO t (id, name) VALUES (" + std::to_string(++id) + ", '" + str(literal) +
            "')");
    }
    id = 0;
    for (const char* value : hostile) {
        SCOPED_TRACE(value);
        KvString literal;
        KvSQLBase::formatQueryString(value, literal, false);
        auto s = statement();
        s->setColumnCount(2);
        s->setColumnNumber(1);
        // Looking up by the same literal must find exactly the row inserted with it and read back
        // the original text; the final count of 7 shows no value added or removed rows.
        ASSERT_TRUE(s->executeQuery(kv("SELECT id, name FROM t WHERE name = '" + str(literal) + "'")));
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(++id, s->getNumber(1));
        EXPECT_EQ(value, str(s->getString(2)));
        EXPECT_FALSE(s->fetch());
    }
    EXPECT_EQ(7, count());
}

TEST_F(SqlSqlite, ReleaserDeletesThroughTheBase) {
    KvSQLConnection* conn =
        KvSQLConnectionFactory::getConnection("SQLITE", path("r.db").c_str(), "", "", "w+");
    KvSQLStatement* s = conn->createStatement();
    {
        KvSQLConnection::Releaser rc(&conn);
        // Locals are destroyed in reverse order, so the statement is released before its
        // connection; each Releaser then sets the pointer it holds to nullptr.
        KvSQLStatement::Releaser rs(&s);
        s->executeQuery("SELECT 1");
    }
    EXPECT_EQ(nullptr, conn);
    EXPECT_EQ(nullptr, s);
}

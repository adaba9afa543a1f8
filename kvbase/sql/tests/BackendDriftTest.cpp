/*
 * Runs one insert-and-select script against SQLite directly and against two ODBC data sources, one
 * run per entry of the Backend table. SetUp gives each run a fresh table. The test inserts three
 * rows, two through a prepared statement and one with only an id, then reads them back through
 * declared columns and compares the values. Where a backend is known to behave differently, its
 * Backend flags choose the expected outcome, so the difference itself stays checked.
 */
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/KvSQLConnectionFactory.h"
#include "kvbase/sql/tests/SqlTestSupport.h"
#include "kvbase/system/KvDate.h"

namespace {

// One script through every backend: the values must agree; where the backends are documented
// to differ, the difference itself is asserted.
struct Backend {
    const char* name;
    const char* type;
    // The data source, or "" for a database file of the test.
    const char* source;
    const char* user;
    const char* doubleType;
    // Documented differences.
    bool countsRows;
    bool knowsInsertId;
    // Hour of 2012-05-31 13:45:10 bound with setParamDate and read back.
    int boundHour;
};

// The SQLite entry reads back hour 0 because its setParamDate binds only the day, as "%Y-%m-%d".
// It cannot count rows but does report the insert id, the reverse of both ODBC entries.
const Backend backends[] = {
    {"sqlite", "SQLITE", "", "", "DOUBLE", false, true, 0},
    {"odbc_sqlite", "ODBC", "ostrel_sqlite", "", "DOUBLE", true, false, 13},
    {"odbc_pg", "ODBC", "ostrel_pg", "ostrel", "DOUBLE PRECISION", true, false, 13},
};

// Lets gtest print a parameter by its name instead of as raw bytes.
void PrintTo(const Backend& b, std::ostream* out) {
    *out << b.name;
}

class SqlBackends : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(DataSources::get().ready()) << DataSources::get().error();
        const Backend& b = GetParam();
        // An empty source means a file "<table>.db" in the shared test directory, named after the
        // test table.
        std::string source = *b.source != 0 ? b.source
                                             : (DataSources::get().directory() /
                                                (testTable() + ".db")).string();
        connection.reset(
            KvSQLConnectionFactory::getConnection(b.type, source.c_str(), b.user, "", "w+"));
        connection->connect();
        table = testTable();
        // Dropping first keeps a table left by an aborted earlier run from making CREATE fail.
        run("DROP TABLE IF EXISTS " + table);
        run("CREATE TABLE " + table + " (id INTEGER, name VARCHAR(50), amount " +
            b.doubleType + ", stamp TIMESTAMP)");
    }
    void TearDown() override {
        // Skips the drop when SetUp stopped before connecting or a test left the connection
        // closed.
        if (connection && connection->isActive()) {
            run("DROP TABLE IF EXISTS " + table);
        }
    }
    std::unique_ptr<KvSQLStatement> statement() {
        return std::unique_ptr<KvSQLStatement>(connection->createStatement());
    }
    void run(const std::string& sql) { statement()->executeUpdate(kv(sql)); }

    std::unique_ptr<KvSQLConnection> connection;
    std::string table;
};

} // namespace

TEST_P(SqlBackends, SameScriptSameValues) {
    const Backend& b = GetParam();
    std::unique_ptr<KvSQLStatement> insert(connection->createPreparedStatement(
        kv("INSERT INTO " + table + " (id, name, amount, stamp) VALUES (?, ?, ?, ?)")));
    KvDate when;
    when.parse(2012, 5, 31, 13, 45, 10);
    insert->setParamNumber(1, 1);
    insert->setParamString(2, "first");
    insert->setParamFloat(3, 1.25);
    insert->setParamDate(4, when, KvSQLStatement::TYPE_TIMESTAMP);
    insert->executeUpdate();
    // The first executeUpdate put row 1 into a freshly created table, so SQLite's last insert id
    // is 1, while the ODBC backends report 0.
    EXPECT_EQ(b.knowsInsertId ? 1u : 0u, insert->getLastInsertId());
    insert->setParamNumber(1, -2);
    insert->setParamString(2, "second, a little longer");
    insert->setParamFloat(3, -0.5);
    insert->executeUpdate();
    // Row 3 leaves name, amount and stamp NULL, which the reads below expect as "", 0.0 and the
    // 1970 epoch.
    run("INSERT INTO " + table + " (id) VALUES (3)");

    auto s = statement();
    s->setColumnCount(4);
    s->setColumnNumber(1);
    s->setColumnString(2, 50);
    s->setColumnFloat(3);
    s->setColumnDate(4, KvSQLStatement::TYPE_TIMESTAMP);
    // ORDER BY id DESC yields 3, 1, -2, the order of the rows table below.
    ASSERT_TRUE(s->executeQuery(kv("SELECT id, name, amount, stamp FROM " + table +
                                   " ORDER BY id DESC")));
    const struct {
        int id;
        const char* name;
        double amount;
        int year, hour;
    } rows[] = {{3, "", 0.0, 1970, 0},
                {1, "first", 1.25, 2012, b.boundHour},
                // The date parameter keeps its value from the first run.
                {-2, "second, a little longer", -0.5, 2012, b.boundHour}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_TRUE(s->fetch());
        EXPECT_EQ(r.id, s->getNumber(1));
        EXPECT_EQ(r.name, str(s->getString(2)));
        EXPECT_EQ(r.amount, s->getFloat(3));
        EXPECT_EQ(r.year, s->getDate(4).getYear());
        EXPECT_EQ(r.hour, s->getDate(4).getHour());
    }
    EXPECT_FALSE(s->fetch());

    // DELETE removes all three rows. getRowCount answers 3 where the backend counts rows and
    // throws otherwise, so thrown must equal !countsRows.
    Thrown rows3 = sqlError([&] {
        auto d = statement();
        d->executeUpdate(kv("DELETE FROM " + table));
        EXPECT_EQ(3u, d->getRowCount());
    });
    EXPECT_EQ(!b.countsRows, rows3.thrown);

    Thrown bad = sqlError([&] { run("SELECT x FROM no_such_table"); });
    EXPECT_TRUE(bad.thrown);
    // Each backend reports an unknown table with id 1 and names the table in its message.
    EXPECT_EQ(1, bad.id) << bad.message;
    EXPECT_NE(std::string::npos, bad.message.find("no_such_table")) << bad.message;
}

INSTANTIATE_TEST_SUITE_P(All, SqlBackends, ::testing::ValuesIn(backends),
                         [](const auto& info) { return std::string(info.param.name); });

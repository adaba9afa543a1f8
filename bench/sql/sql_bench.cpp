// Rows per second through the SQL layer against the plain driver calls it wraps, on the same
// data in the same run, alternating the variants; prints the median of the repetitions.
//
//   sql_bench <sqlite-dsn> <pg-dsn> <pg-user> <sqlite-file> [reps]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/ODBC_KvSQLConnection.h"
#include "kvbase/sql/ODBC_KvSQLStatement.h"
#include "kvbase/sql/SQLITE_KvSQLConnection.h"

namespace {

// Rows in bench. Both fills produce ids 1 to 200,000, which the fetch check relies on.
constexpr int FetchRows = 200000;
constexpr int OdbcInsertRows = 50000;
constexpr int SqliteInsertRows = 100000;

// What every fetch loop adds up, so that no variant can skip reading a value.
struct Checksum {
    // ids must total 1 + … + 200,000 = 20,000,100,000, which is beyond int, hence long long.
    long long ids = 0;
    long long textBytes = 0;
    double amounts = 0;
    // amounts is compared exactly, as a double, along with the two integer totals.
    bool operator==(const Checksum& o) const {
        return ids == o.ids && textBytes == o.textBytes && amounts == o.amounts;
    }
};

double seconds(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ends the process with status 1 after a one-line message on stderr.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "sql_bench: %s\n", what);
    std::exit(1);
}

// Lets success, success-with-info and SQL_NO_DATA through; under ODBC 3, SQL_NO_DATA is what a
// DELETE that matches no rows returns. Anything else prints the first diagnostic record's SQLSTATE
// and text and exits.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
        return;
    }
    SQLCHAR state[6] = {0}, text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT n = 0;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &n);
    std::fprintf(stderr, "sql_bench: %s: %s %s\n", what, state, text);
    std::exit(1);
}

// A plain ODBC connection, as an application without the library would hold it.
struct Plain {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Requests ODBC 3 behaviour before allocating the connection, then connects with an empty
    // password.
    Plain(const char* dsn, const char* user) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        check(SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)user, SQL_NTS, (SQLCHAR*)"",
                         SQL_NTS),
              SQL_HANDLE_DBC, dbc, "connect");
    }
    // Frees the handles in reverse order of allocation.
    ~Plain() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Uses one throwaway statement handle per call; a failure exits through check, with the SQL as
    // the label.
    void exec(const std::string& sql) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql.c_str());
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // Turning autocommit back on after a manual transaction restores per-statement commits for
    // later exec calls.
    void autoCommit(bool on) {
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                          0);
    }
};

// Binds all three columns before executing, so each SQLFetchScroll writes straight into id, name
// and amount. The loop ends on SQL_NO_DATA.
Checksum plainFetch(Plain& p) {
    Checksum sum;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, p.dbc, &st);
    SQLINTEGER id = 0;
    char name[256];
    double amount = 0;
    SQLLEN ind[3];
    SQLBindCol(st, 1, SQL_C_LONG, &id, 4, &ind[0]);
    SQLBindCol(st, 2, SQL_C_CHAR, name, 255, &ind[1]);
    SQLBindCol(st, 3, SQL_C_DOUBLE, &amount, 8, &ind[2]);
    check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, name, amount FROM bench", SQL_NTS),
          SQL_HANDLE_STMT, st, "select");
    while (SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) {
        sum.ids += id;
        // ind[1] holds the text length, or a negative value for NULL. A 255-byte buffer fits at
        // most 254 characters plus the terminator, hence the cap. Names here are 20 characters
        // long.
        sum.textBytes += ind[1] > 0 ? std::min<SQLLEN>(ind[1], 254) : 0;
        sum.amounts += amount;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return sum;
}

// Same query and checksum through the library. The column setup comes before executeQuery and
// fetchFinish after the last fetch; the unique_ptr owns the statement.
Checksum libraryFetch(KvSQLConnection& c) {
    Checksum sum;
    std::unique_ptr<KvSQLStatement> s(c.createStatement());
    s->setColumnCount(3);
    s->setColumnNumber(1);
    s->setColumnFloat(3);
    s->executeQuery("SELECT id, name, amount FROM bench");
    while (s->fetch()) {
        sum.ids += s->getNumber(1);
        sum.textBytes += s->getString(2).length();
        sum.amounts += s->getFloat(3);
    }
    s->fetchFinish();
    return sum;
}

// Formats i as 20 zero-padded digits, matching both fills; for example, 42 becomes
// 00000000000000000042. The static buffer is rewritten on every call, so each caller copies it at
// once.
const char* nameOf(int i) {
    static char text[32];
    std::snprintf(text, sizeof text, "%020d", i);
    return text;
}

// Prepares once and binds the parameters to these locals, so each SQLExecute reads whatever the
// loop just stored. All rows go into one transaction, committed at the end.
void plainInsert(Plain& p, int rows) {
    p.autoCommit(false);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, p.dbc, &st);
    check(SQLPrepare(st, (SQLCHAR*)"INSERT INTO bench_insert VALUES (?, ?, ?)", SQL_NTS),
          SQL_HANDLE_STMT, st, "prepare");
    SQLINTEGER id = 0;
    char name[256];
    double amount = 0;
    SQLLEN ind[3] = {4, SQL_NTS, 8};
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &id, 4, &ind[0]);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, name, 255, &ind[1]);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 8, 0, &amount, 8, &ind[2]);
    for (int i = 0; i < rows; i++) {
        id = i;
        // 21 bytes copy the 20 digits and the terminator, while ind[1] gives the length of 20
        // explicitly.
        std::memcpy(name, nameOf(i), 21);
        ind[1] = 20;
        amount = i * 0.5;
        check(SQLExecute(st), SQL_HANDLE_STMT, st, "insert");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, p.dbc, SQL_COMMIT);
    p.autoCommit(true);
}

// Mirrors plainInsert through the library: one prepared statement, parameters set per row and one
// commit. The statement is destroyed before the commit.
void libraryInsert(KvSQLConnection& c, int rows) {
    c.setAutoCommit(false);
    std::unique_ptr<KvSQLStatement> s(
        c.createPreparedStatement("INSERT INTO bench_insert VALUES (?, ?, ?)"));
    KvString name;
    for (int i = 0; i < rows; i++) {
        name.assign(nameOf(i), 20);
        s->setParamNumber(1, i);
        s->setParamString(2, name);
        s->setParamFloat(3, i * 0.5);
        s->executeUpdate();
    }
    s.reset();
    c.commit();
    c.setAutoCommit(true);
}

// One result line: rows per second for each variant, and the smallest library/plain ratio that
// counts as met.
struct Row {
    std::string what;
    double plain;
    double library;
    double goal;
};

// For example, plain 100,000 rows/s and library 85,000 give a ratio of 0.85, which against a goal
// of 0.90 prints below. With positive rates, a goal of 0 never prints below.
void print(const std::vector<Row>& rows) {
    std::printf("\n%-44s %14s %14s %7s %6s\n", "case", "plain rows/s", "kvbase rows/s", "ratio",
                "goal");
    for (const Row& r : rows) {
        std::printf("%-44s %14.0f %14.0f %7.2f %6.2f%s\n", r.what.c_str(), r.plain, r.library,
                    r.library / r.plain, r.goal, r.library / r.plain >= r.goal ? "" : "  below");
    }
}

// The library's fetch rate on the last ODBC driver measured, and on the SQLite driver.
double lastOdbcFetch = 0;
// Set by main between the two odbcHalf calls, before the PostgreSQL run overwrites lastOdbcFetch.
// sqliteHalf reads it, so sqliteHalf has to run after the SQLite-driver odbcHalf.
double sqliteOdbcFetch = 0;

// Rebuilds bench and bench_insert through the plain connection, using doubleType for amount and
// fill to load bench. It then opens the library connection on the same DSN and runs reps rounds of
// fetch and insert for both variants. It adds two result rows and finally drops both tables.
void odbcHalf(const char* label, const char* dsn, const char* user, const char* doubleType,
              const std::string& fill, int reps, std::vector<Row>& rows) {
    Plain setup(dsn, user);
    setup.exec("DROP TABLE IF EXISTS bench");
    setup.exec(std::string("CREATE TABLE bench (id INTEGER, name VARCHAR(20), amount ") +
               doubleType + ")");
    setup.exec(fill);
    setup.exec("DROP TABLE IF EXISTS bench_insert");
    setup.exec(std::string("CREATE TABLE bench_insert (id INTEGER, name VARCHAR(20), amount ") +
               doubleType + ")");

    ODBC_KvSQLConnection library("bench", dsn, user, "");
    std::vector<double> fetchPlain, fetchLib, insPlain, insLib;
    Checksum a, b;
    for (int r = 0; r < reps; r++) {
        // Alternate which variant goes first, so that neither always meets a warm cache.
        auto runPlain = [&] { fetchPlain.push_back(FetchRows / seconds([&] { a = plainFetch(setup); })); };
        auto runLib = [&] { fetchLib.push_back(FetchRows / seconds([&] { b = libraryFetch(library); })); };
        if (r % 2 == 0) {
            runPlain();
            runLib();
        } else {
            runLib();
            runPlain();
        }
        // Checks this round's fetches: the checksums must be equal and ids must total 200,000 ×
        // 200,001 / 2. The cast to long long comes before the multiply, so the product is not
        // computed in int.
        if (!(a == b) || a.ids != static_cast<long long>(FetchRows) * (FetchRows + 1) / 2) {
            fail("the fetch loops read different data");
        }
        // Emptying the table first gives each insert run the same starting state.
        auto insertPlain = [&] {
            setup.exec("DELETE FROM bench_insert");
            insPlain.push_back(OdbcInsertRows / seconds([&] { plainInsert(setup, OdbcInsertRows); }));
        };
        auto insertLib = [&] {
            setup.exec("DELETE FROM bench_insert");
            insLib.push_back(OdbcInsertRows / seconds([&] { libraryInsert(library, OdbcInsertRows); }));
        };
        if (r % 2 == 0) {
            insertPlain();
            insertLib();
        } else {
            insertLib();
            insertPlain();
        }
        std::fprintf(stderr, ".");
    }
    // Rate is rows divided by seconds; both ODBC rows share a goal of 0.9.
    rows.push_back({std::string("ODBC fetch 200,000 rows, ") + label, median(fetchPlain),
                    median(fetchLib), 0.9});
    lastOdbcFetch = median(fetchLib);
    rows.push_back({std::string("ODBC prepared INSERT 50,000 rows, ") + label, median(insPlain),
                    median(insLib), 0.9});
    setup.exec("DROP TABLE bench");
    setup.exec("DROP TABLE bench_insert");
}

// Any result other than SQLITE_OK ends the run with SQLite's error message.
void sqliteExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fail(error);
    }
}

// Prepares, steps through every row and finalizes, adding up the same checksum as the ODBC loops.
Checksum nativeFetch(sqlite3* db) {
    Checksum sum;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, amount FROM bench", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum.ids += sqlite3_column_int(st, 0);
        // Asking for the text first makes sqlite3_column_bytes report the byte length of the text
        // form; the returned pointer itself isn't needed.
        sqlite3_column_text(st, 1);
        sum.textBytes += sqlite3_column_bytes(st, 1);
        sum.amounts += sqlite3_column_double(st, 2);
    }
    sqlite3_finalize(st);
    return sum;
}

// Runs in one transaction. The statement is prepared once and reset after each step, so it can be
// bound and run again. SQLITE_TRANSIENT makes SQLite copy the name before the next nameOf call
// rewrites it.
void nativeInsert(sqlite3* db, int rows) {
    sqliteExec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO bench_insert VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < rows; i++) {
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, nameOf(i), 20, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, i * 0.5);
        if (sqlite3_step(st) != SQLITE_DONE) {
            fail("native insert");
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqliteExec(db, "COMMIT");
}

// The library path with explicit BEGIN and COMMIT statements. Each temporary statement is
// destroyed at the end of its line, and the prepared insert is released before COMMIT.
void libraryInsertSqlite(KvSQLConnection& c, int rows) {
    std::unique_ptr<KvSQLStatement>(c.createStatement())->executeUpdate("BEGIN");
    std::unique_ptr<KvSQLStatement> s(
        c.createPreparedStatement("INSERT INTO bench_insert VALUES (?, ?, ?)"));
    KvString name;
    for (int i = 0; i < rows; i++) {
        name.assign(nameOf(i), 20);
        s->setParamNumber(1, i);
        s->setParamString(2, name);
        s->setParamFloat(3, i * 0.5);
        s->executeUpdate();
    }
    s.reset();
    std::unique_ptr<KvSQLStatement>(c.createStatement())->executeUpdate("COMMIT");
}

// Removes any old file, fills a new one with the same 200,000 rows directly through SQLite, then
// opens the library connection on that file. Here one alternation decides the order of both the
// fetches and the inserts.
void sqliteHalf(const char* file, int reps, std::vector<Row>& rows) {
    std::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        fail("cannot create the SQLite file");
    }
    sqliteExec(db, "CREATE TABLE bench (id INTEGER, name VARCHAR(20), amount DOUBLE)");
    sqliteExec(db, "INSERT INTO bench WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                   "FROM n WHERE i < 200000) SELECT i, printf('%020d', i), i * 0.5 FROM n");
    sqliteExec(db, "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(20), amount DOUBLE)");
    SQLITE_KvSQLConnection library(file, "rw");
    std::vector<double> fetchPlain, fetchLib, insPlain, insLib;
    Checksum a, b;
    for (int r = 0; r < reps; r++) {
        auto runPlain = [&] { fetchPlain.push_back(FetchRows / seconds([&] { a = nativeFetch(db); })); };
        auto runLib = [&] { fetchLib.push_back(FetchRows / seconds([&] { b = libraryFetch(library); })); };
        auto insertPlain = [&] {
            sqliteExec(db, "DELETE FROM bench_insert");
            insPlain.push_back(SqliteInsertRows / seconds([&] { nativeInsert(db, SqliteInsertRows); }));
        };
        auto insertLib = [&] {
            sqliteExec(db, "DELETE FROM bench_insert");
            insLib.push_back(SqliteInsertRows /
                             seconds([&] { libraryInsertSqlite(library, SqliteInsertRows); }));
        };
        if (r % 2 == 0) {
            runPlain();
            runLib();
            insertPlain();
            insertLib();
        } else {
            runLib();
            runPlain();
            insertLib();
            insertPlain();
        }
        if (!(a == b) || a.ids != static_cast<long long>(FetchRows) * (FetchRows + 1) / 2) {
            fail("the SQLite fetch loops read different data");
        }
        std::fprintf(stderr, ".");
    }
    rows.push_back({"SQLite fetch 200,000 rows, typed columns", median(fetchPlain),
                    median(fetchLib), 0.8});
    rows.push_back({"SQLite prepared INSERT 100,000 rows", median(insPlain), median(insLib), 0.85});
    // Native fetch rate beside the library's ODBC fetch rate on the SQLite driver, saved by main.
    // A goal of 0 keeps this row informational.
    rows.push_back({"(info) ODBC backend on the SQLite driver", median(fetchPlain), sqliteOdbcFetch,
                    0.0});
    sqlite3_close(db);
    // The file is removed again after the connection is closed.
    std::remove(file);
}

} // namespace

// Needs four arguments; reps defaults to 5.
int main(int argc, char** argv) {
    if (argc < 5) {
        fail("usage: sql_bench <sqlite-dsn> <pg-dsn> <pg-user> <sqlite-file> [reps]");
    }
    int reps = argc > 5 ? std::atoi(argv[5]) : 5;
    std::vector<Row> rows;
    try {
        // SQLite through ODBC: an empty user, DOUBLE, and a recursive CTE that builds ids 1 to
        // 200,000.
        odbcHalf("SQLite driver", argv[1], "", "DOUBLE",
                 "INSERT INTO bench WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                 "FROM n WHERE i < 200000) SELECT i, printf('%020d', i), i * 0.5 FROM n",
                 reps, rows);
        // Saved now, before the PostgreSQL run overwrites lastOdbcFetch.
        sqliteOdbcFetch = lastOdbcFetch;
        // PostgreSQL: DOUBLE PRECISION, with generate_series and lpad building the same ids and
        // names.
        odbcHalf("PostgreSQL driver", argv[2], argv[3], "DOUBLE PRECISION",
                 "INSERT INTO bench SELECT i, lpad(i::text, 20, '0'), i * 0.5 "
                 "FROM generate_series(1, 200000) AS i",
                 reps, rows);
        sqliteHalf(argv[4], reps, rows);
    } catch (const KvException& e) {
        fail(e.toString().c_str());
    }
    print(rows);
    return 0;
}

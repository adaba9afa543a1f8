/*
 * Runs SQL on an SQLite connection through one compiled statement. init copies the connection's
 * database handle and session, and prepare compiles text after finalising the previous statement.
 * Columns are declared in a table (setColumnCount makes each one a 255-byte string). fetch steps
 * the statement and copies each row's values into those buffers by declared type, and the getters
 * read the buffers back. Parameters bind straight to the compiled statement, so they need one to
 * exist. Most calls that reach the database first check that the connection's session is still
 * open.
 */
#include "kvbase/sql/SQLITE_KvSQLStatement.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sqlite3.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/sql/SQLITE_KvSQLConnection.h"

namespace {

// The position is cast to unsigned to match the %u in the format. The exception carries code -1.
[[noreturn]] void throwPosition(const char* format, KvULong pos) {
    KvFormattedString text(format, static_cast<unsigned>(pos));
    throw KvSQLException(text, -1);
}

// The bytes of a number into its column buffer; in place when it has the room (every row).
void store(KvString& buffer, const void* value, KvULong size) {
    // A buffer with room for more than `size` bytes is overwritten in place and cut to `size`.
    // Otherwise it is assigned anew.
    if (buffer.getBufLength() > size) {
        std::memcpy(buffer.getBuf(), value, size);
        buffer.truncate(size);
    } else {
        buffer.assign(static_cast<const char*>(value), size);
    }
}

} // namespace

SQLITE_KvSQLStatement::ColumnDef::ColumnDef()
    : position(0), dataType(TYPE_STRING), buffer(), size(0) {}

SQLITE_KvSQLStatement::SQLITE_KvSQLStatement() : date(0) {
    initialize();
}

SQLITE_KvSQLStatement::SQLITE_KvSQLStatement(const SQLITE_KvSQLConnection* connection) : date(0) {
    initialize();
    init(connection);
}

SQLITE_KvSQLStatement::SQLITE_KvSQLStatement(const SQLITE_KvSQLConnection* connection,
                                             const KvString& sql)
    : date(0) {
    initialize();
    init(connection, sql);
}

SQLITE_KvSQLStatement::~SQLITE_KvSQLStatement() {
    close();
    delete[] columns;
}

void SQLITE_KvSQLStatement::initialize() {
    stmt = nullptr;
    columnCount = 0;
    paramCount = 0;
    columns = nullptr;
}

void SQLITE_KvSQLStatement::init(const KvSQLConnection* connection, const KvString& sql) {
    init(backendOf<SQLITE_KvSQLConnection>(connection, "Not an SQLite connection."), sql);
}

void SQLITE_KvSQLStatement::init(const KvSQLConnection* connection) {
    init(backendOf<SQLITE_KvSQLConnection>(connection, "Not an SQLite connection."));
}

// Closing first finalises any previous statement against its own database before `db` is replaced.
// With a null connection the statement is left with no handle and no session, so later calls fail
// in requireOpen.
void SQLITE_KvSQLStatement::init(const SQLITE_KvSQLConnection* connection) {
    close();
    session.reset();
    db = nullptr;
    if (connection != nullptr) {
        SQLITE_KvSQLBase::init(connection);
        session = connection->getSession();
    }
}

void SQLITE_KvSQLStatement::init(const SQLITE_KvSQLConnection* connection, const KvString& sql) {
    init(connection);
    prepare(sql);
    // The count comes from the compiled statement and bounds checkParamPos.
    paramCount = static_cast<KvULong>(sqlite3_bind_parameter_count(stmt));
}

void SQLITE_KvSQLStatement::requireOpen() const {
    // Also for a connection that never connected: SQLite would answer "out of memory".
    if (!KvSQLConnection::isOpen(session)) {
        throw KvSQLException("Connection is closed.", -1);
    }
}

void SQLITE_KvSQLStatement::prepare(const KvString& sql) {
    close();
    requireOpen();
    const char* tail = nullptr;
    // Only the first statement of the text is compiled and `tail` is ignored. Text with only
    // blanks or comments leaves `stmt` null.
    checkerr(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.length()), &stmt, &tail));
}

void SQLITE_KvSQLStatement::close() {
    // Also after the connection has gone: a database closed with statements outstanding lives
    // until the last of them is finalised.
    if (stmt != nullptr) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

void SQLITE_KvSQLStatement::setColumnCount(KvULong count) {
    // The old table is dropped and the count zeroed before allocating. If allocation fails, the
    // table is empty rather than a freed pointer with a stale count.
    delete[] columns;
    columns = nullptr;
    columnCount = 0;
    columns = new (std::nothrow) ColumnDef[count];
    if (columns == nullptr) {
        throw KvException("Out of memory.", -1);
    }
    columnCount = count;
    // Positions are 1-based; column `pos` lives at index pos - 1.
    for (KvULong pos = 1; pos <= count; pos++) {
        setColumnString(pos, 255);
    }
}

KvULong SQLITE_KvSQLStatement::getColumnCount(bool fromResult) const {
    // sqlite3_data_count is the number of values in the current row, and 0 when no step has
    // returned a row.
    if (fromResult && stmt != nullptr) {
        requireOpen();
        return static_cast<KvULong>(sqlite3_data_count(stmt));
    }
    return columnCount;
}

void SQLITE_KvSQLStatement::checkColumnPos(KvULong pos) const {
    // With a table of 3 columns, positions 1 to 3 pass, while 0 and 4 throw. Without a table every
    // position throws.
    if (pos < 1 || pos > columnCount || columns == nullptr) {
        throwPosition("Invalid column position %u", pos);
    }
}

void SQLITE_KvSQLStatement::checkParamPos(KvULong pos) const {
    // Parameters exist only on a compiled statement, so without one every position is invalid.
    if (pos < 1 || pos > paramCount || stmt == nullptr) {
        throwPosition("Invalid parameter position %u", pos);
    }
    requireOpen();
}

void SQLITE_KvSQLStatement::setColumn(KvULong pos, DataType type, KvULong size) {
    checkColumnPos(pos);
    ColumnDef& def = columns[pos - 1];
    // The buffer is sized to the declared size and then emptied. Until a row is fetched the
    // getters see no bytes, and getNumber and getFloat read 0.
    def.buffer.resize(size);
    def.buffer.truncate(0);
    def.position = pos;
    def.dataType = type;
    def.size = size;
}

void SQLITE_KvSQLStatement::setColumnNumber(KvULong pos) {
    // 4 bytes for the int that fetch stores; setColumnFloat uses 8 for the double.
    setColumn(pos, TYPE_NUMBER, 4);
}

void SQLITE_KvSQLStatement::setColumnFloat(KvULong pos) {
    setColumn(pos, TYPE_FLOAT, 8);
}

void SQLITE_KvSQLStatement::setColumnString(KvULong pos, KvULong size) {
    setColumn(pos, TYPE_STRING, size);
}

void SQLITE_KvSQLStatement::setColumnDate(KvULong pos, DataType type) {
    // year-month-day hour:minute:second
    setColumn(pos, type, 19);
}

void SQLITE_KvSQLStatement::setParamString(KvULong pos, const KvString& value) {
    checkParamPos(pos);
    // With its length: a zero byte inside the text is data too.
    checkerr(sqlite3_bind_text(stmt, static_cast<int>(pos), value.c_str(),
                               static_cast<int>(value.length()), SQLITE_TRANSIENT));
}

void SQLITE_KvSQLStatement::setParamNumber(KvULong pos, int value) {
    checkParamPos(pos);
    checkerr(sqlite3_bind_int(stmt, static_cast<int>(pos), value));
}

void SQLITE_KvSQLStatement::setParamFloat(KvULong pos, double value) {
    checkParamPos(pos);
    checkerr(sqlite3_bind_double(stmt, static_cast<int>(pos), value));
}

void SQLITE_KvSQLStatement::setParamArray(KvULong pos, const unsigned char* data, KvULong size) {
    checkParamPos(pos);
    // SQLITE_STATIC makes SQLite keep the pointer without copying. `data` must stay valid until
    // the statement has run or the parameter is bound again.
    checkerr(sqlite3_bind_blob(stmt, static_cast<int>(pos), data, static_cast<int>(size),
                               SQLITE_STATIC));
}

void SQLITE_KvSQLStatement::setParamDate(KvULong pos, const KvDate& value, DataType) {
    // Only the date part is bound, as "YYYY-MM-DD" text in the default time zone.
    setParamString(pos, value.format("%Y-%m-%d", KvDate::TIME_ZONE_DEFAULT));
}

bool SQLITE_KvSQLStatement::executeQuery() {
    // Nothing runs here; fetch steps the statement row by row. The result is true only when a
    // statement is compiled.
    requireOpen();
    return stmt != nullptr;
}

bool SQLITE_KvSQLStatement::executeQuery(const KvString& sql) {
    // True even for text without a statement; fetch then returns false.
    prepare(sql);
    return true;
}

bool SQLITE_KvSQLStatement::executeUpdate() {
    requireOpen();
    if (stmt == nullptr) {
        return false;
    }
    // After a row or the end, the statement is reset so it can run again with the same bindings.
    // checkerr then reports the reset's result. A failing step goes straight to checkerr.
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        rc = sqlite3_reset(stmt);
    }
    checkerr(rc);
    return true;
}

bool SQLITE_KvSQLStatement::executeUpdate(const KvString& sql) {
    prepare(sql);
    if (stmt == nullptr) {
        // a text without a statement (only blanks or comments)
        return false;
    }
    int rc = sqlite3_step(stmt);
    // A row counts as success too. The statement is not reset here; the next prepare or close
    // finalises it.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        checkerr(rc);
    }
    return true;
}

bool SQLITE_KvSQLStatement::fetch() {
    requireOpen();
    if (stmt == nullptr) {
        return false;
    }
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        // Never more than the table holds, whatever the query returns.
        KvULong n = std::min(columnCount, static_cast<KvULong>(sqlite3_data_count(stmt)));
        for (KvULong i = 0; i < n; i++) {
            ColumnDef& def = columns[i];
            int col = static_cast<int>(i);
            // Numbers and floats are stored as raw bytes for readFixed. Every other type keeps
            // SQLite's text form with its byte count, so zero bytes inside the value survive. A
            // NULL value gives no text and 0 bytes, so it is stored as "".
            if (def.dataType == TYPE_NUMBER) {
                int v = sqlite3_column_int(stmt, col);
                store(def.buffer, &v, sizeof v);
            } else if (def.dataType == TYPE_FLOAT) {
                double v = sqlite3_column_double(stmt, col);
                store(def.buffer, &v, sizeof v);
            } else {
                const unsigned char* text = sqlite3_column_text(stmt, col);
                def.buffer.assign(text != nullptr ? text
                                                  : reinterpret_cast<const unsigned char*>(""),
                                  static_cast<KvULong>(sqlite3_column_bytes(stmt, col)));
            }
        }
        return true;
    }
    if (rc == SQLITE_DONE) {
        // At the end of the rows the reset lets the next fetch start the query over.
        checkerr(sqlite3_reset(stmt));
        return false;
    }
    checkerr(rc);
    return false;
}

void SQLITE_KvSQLStatement::fetchFinish() {
    requireOpen();
    if (stmt != nullptr) {
        // The reset leaves the bound parameters in place for the next run.
        checkerr(sqlite3_reset(stmt));
    }
}

KvULong SQLITE_KvSQLStatement::getRowCount() {
    throw KvSQLException("getRowCount() is not available on SQLITE database engine.", -1);
}

const KvString& SQLITE_KvSQLStatement::getString(KvULong pos) const {
    checkColumnPos(pos);
    // The reference stays valid, but the next fetch overwrites its contents.
    return columns[pos - 1].buffer;
}

void SQLITE_KvSQLStatement::readFixed(KvULong pos, void* out, KvULong size) const {
    checkColumnPos(pos);
    const KvString& buffer = columns[pos - 1].buffer;
    // For example, a string column holding "ab" read by getNumber zeroes the 4-byte int and copies
    // in only the 2 bytes.
    if (buffer.length() >= size) {
        std::memcpy(out, buffer.getBuf(), size);
    } else {
        // not fetched yet, or declared with another type
        std::memset(out, 0, size);
        std::memcpy(out, buffer.getBuf(), buffer.length());
    }
}

int SQLITE_KvSQLStatement::getNumber(KvULong pos) const {
    int v;
    readFixed(pos, &v, sizeof v);
    return v;
}

double SQLITE_KvSQLStatement::getFloat(KvULong pos) const {
    double v;
    readFixed(pos, &v, sizeof v);
    return v;
}

const KvDate& SQLITE_KvSQLStatement::getDate(KvULong pos) const {
    checkColumnPos(pos);
    // The result lives in the one shared `date` member, so the next getDate call on any column
    // overwrites it.
    KvSQLBase::parseDateTime(columns[pos - 1].buffer.c_str(), date);
    return date;
}

KvULong SQLITE_KvSQLStatement::getSizeBytes(KvULong pos) const {
    checkColumnPos(pos);
    if (stmt == nullptr) {
        return 0;
    }
    requireOpen();
    // This reads the size from SQLite's current row, not from the column buffer. It is meaningful
    // only after fetch has returned a row.
    return static_cast<KvULong>(sqlite3_column_bytes(stmt, static_cast<int>(pos - 1)));
}

KvULong SQLITE_KvSQLStatement::getLastInsertId() const {
    if (stmt == nullptr) {
        return 0;
    }
    requireOpen();
    // The rowid of the last insert on the whole database connection, not only on this statement.
    // Without a compiled statement the result is 0.
    return static_cast<KvULong>(static_cast<uint64_t>(sqlite3_last_insert_rowid(db)));
}

void SQLITE_KvSQLStatement::getColumnInfo(KvULong pos, ColumnInfo& info) const {
    checkColumnPos(pos);
    // Resetting first leaves name, type name and SQL type at their defaults when no statement is
    // compiled.
    info = ColumnInfo();
    const ColumnDef& def = columns[pos - 1];
    info.position = pos;
    info.dataType = def.dataType;
    info.size = def.size;
    if (stmt != nullptr) {
        requireOpen();
        int col = static_cast<int>(pos - 1);
        const char* name = sqlite3_column_origin_name(stmt, col);
        const char* type = sqlite3_column_decltype(stmt, col);
        info.name = name != nullptr ? name : "";
        info.typeName = type != nullptr ? type : "";
        // sqlite3_column_type describes the value in the current row, not the declared column
        // type.
        info.sqlType = sqlite3_column_type(stmt, col);
    }
}

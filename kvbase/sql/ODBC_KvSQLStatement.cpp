/*
 * Runs ODBC statements through buffers bound to the driver. A statement copies the connection's
 * handles and session, allocates its own statement handle and registers it there, and, given SQL,
 * prepares it and sizes a parameter table from its "?" count. Result columns live in a ColumnDef
 * table whose buffers are handed to SQLBindCol by bind, which each execute calls first; fetch has
 * the driver write each row into them, and the getters decode them. Parameters are bound when
 * first set and bound again when their buffer grows. Driver calls are preceded by requireOpen, so
 * after the connection closes the statement throws instead of using freed handles.
 */
#include "kvbase/sql/ODBC_KvSQLStatement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include <sql.h>
#include <sqlext.h>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/sql/ODBC_KvSQLConnection.h"

// The indicator fields are int64_t but are passed to the driver as SQLLEN pointers, which needs
// the two types to match in size.
static_assert(std::is_same_v<SQLLEN, long> && sizeof(SQLLEN) == sizeof(int64_t),
              "the indicators are the driver's 64-bit length type");
// Date columns and parameters are sized by this struct, and setColumnDate passes 16 directly.
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16);

namespace {

// Text parameters get at least this much room, so that most later values fit the first binding.
constexpr KvULong MinParamRoom = 255;
// Column attribute texts.
constexpr KvULong AttributeRoom = 255;

// Casts the untyped handle kept in ODBC_KvSQLBase to the ODBC statement type.
SQLHSTMT stmt(void* h) {
    return static_cast<SQLHSTMT>(h);
}

// Both date kinds are read as full timestamps. A value outside the enum yields 0.
int32_t columnCType(KvSQLStatement::DataType type) {
    switch (type) {
    case KvSQLStatement::TYPE_STRING:
        return SQL_C_CHAR;
    case KvSQLStatement::TYPE_NUMBER:
        return SQL_C_LONG;
    case KvSQLStatement::TYPE_FLOAT:
        return SQL_C_DOUBLE;
    case KvSQLStatement::TYPE_DATE:
    case KvSQLStatement::TYPE_TIMESTAMP:
        return SQL_C_TIMESTAMP;
    case KvSQLStatement::TYPE_ARRAY:
        return SQL_C_BINARY;
    }
    return 0;
}

// What the driver writes for a fixed-size C type whatever buffer length it is told.
KvULong fixedSize(int32_t cType) {
    // Text and binary return 0, so their room comes from the declared size alone.
    switch (cType) {
    case SQL_C_LONG:
        return 4;
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return 0;
    }
}

// Every "?" counts, also inside literals: positions up to that number are valid.
KvULong countMarkers(const KvString& sql) {
    // Example: "SELECT '?' FROM t WHERE a = ?" counts 2, so positions 1 and 2 are accepted though
    // the driver has one marker.
    KvULong n = 0;
    for (KvULong i = 0; i < sql.length(); i++) {
        n += sql.getBuf()[i] == '?';
    }
    return n;
}

// The position is formatted into the message, and the exception has id -1.
[[noreturn]] void throwPosition(const char* format, KvULong pos) {
    KvFormattedString text(format, static_cast<unsigned>(pos));
    throw KvSQLException(text, -1);
}

} // namespace

// A new column is text with an empty buffer. setColumnCount gives each one its real buffer.
ODBC_KvSQLStatement::ColumnDef::ColumnDef()
    : position(0), dataType(TYPE_STRING), cType(SQL_C_CHAR), buffer(), indicator(0), size(0),
      bound(false) {}

// buffer stays null until defineParam first binds the position, and that null marks an unset
// parameter.
ODBC_KvSQLStatement::ParamDef::ParamDef()
    : position(0), cType(0), sqlType(0), buffer(nullptr), indicator(0) {}

ODBC_KvSQLStatement::ParamDef::~ParamDef() {
    delete buffer;
}

ODBC_KvSQLStatement::ODBC_KvSQLStatement() : date(0) {
    initialize();
}

ODBC_KvSQLStatement::ODBC_KvSQLStatement(const ODBC_KvSQLConnection* connection) : date(0) {
    initialize();
    init(connection);
}

// If preparing fails, close frees the handle and tables here, because the destructor does not run
// after a throwing constructor.
ODBC_KvSQLStatement::ODBC_KvSQLStatement(const ODBC_KvSQLConnection* connection,
                                         const KvString& sql)
    : date(0) {
    initialize();
    try {
        init(connection, sql);
    } catch (...) {
        close();
        throw;
    }
}

// Errors from freeing are dropped so no exception leaves the destructor. close releases both
// tables before it checks the result.
ODBC_KvSQLStatement::~ODBC_KvSQLStatement() {
    try {
        close();
    } catch (const KvException&) {
        // the handle and the tables are gone all the same
    }
}

// Sets the table pointers before any init, so close and dropHandle never read uninitialised
// values.
void ODBC_KvSQLStatement::initialize() {
    columnCount = 0;
    columns = nullptr;
    paramCount = 0;
    params = nullptr;
}

// A connection of another backend throws, and a null one arrives as null at the ODBC overload.
void ODBC_KvSQLStatement::init(const KvSQLConnection* connection, const KvString& sql) {
    init(backendOf<ODBC_KvSQLConnection>(connection, "Not an ODBC connection."), sql);
}

void ODBC_KvSQLStatement::init(const KvSQLConnection* connection) {
    init(backendOf<ODBC_KvSQLConnection>(connection, "Not an ODBC connection."));
}

void ODBC_KvSQLStatement::init(const ODBC_KvSQLConnection* connection) {
    // The previous handle is dropped while the old session still decides whether it may be freed.
    // Only then is the session forgotten.
    dropHandle();
    session.reset();
    if (connection != nullptr) {
        // Copies the connection's flag and handles. hstmt is cleared because the statement
        // allocates its own.
        ODBC_KvSQLBase::init(connection);
        hstmt = nullptr;
        session = connection->getSession();
    }
    // With a null connection there is no session, so this throws "Connection is closed.".
    requireOpen();
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    hstmt = SQL_SUCCEEDED(rc) ? h : nullptr;
    // Registered before checkerr, so a later close of the connection frees it. addHandle ignores
    // null, so a failed allocation registers nothing.
    session->addHandle(hstmt);
    checkerr(rc);
}

void ODBC_KvSQLStatement::init(const ODBC_KvSQLConnection* connection, const KvString& sql) {
    init(connection);
    try {
        checkerr(SQLPrepare(stmt(hstmt), const_cast<SQLCHAR*>(sql.getBuf()), SQL_NTS));
        KvULong count = countMarkers(sql);
        // One entry more than markers, because entries are indexed by position and entry 0 is
        // unused. Example: two markers give entries 0 to 2.
        params = new (std::nothrow) ParamDef[static_cast<size_t>(count) + 1];
        if (params == nullptr) {
            throw KvException("Out of memory.", -1);
        }
        paramCount = count;
    } catch (...) {
        // On failure the new handle is freed and unregistered, leaving the statement without a
        // handle.
        dropHandle();
        throw;
    }
}

void ODBC_KvSQLStatement::requireOpen() const {
    if (!KvSQLConnection::isOpen(session)) {
        throw KvSQLException("Connection is closed.", -1);
    }
}

// Also drops the parameter table tied to this handle's bindings. Columns are marked unbound so the
// next bind binds them on the new handle; their definitions stay.
void ODBC_KvSQLStatement::dropHandle() {
    // A closed connection has released the handle already.
    if (hstmt != nullptr && KvSQLConnection::isOpen(session)) {
        session->removeHandle(hstmt);
        SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    }
    hstmt = nullptr;
    releaseParams();
    for (KvULong i = 0; columns != nullptr && i < columnCount; i++) {
        columns[i].bound = false;
    }
}

void ODBC_KvSQLStatement::releaseColumns() {
    delete[] columns;
    columns = nullptr;
}

void ODBC_KvSQLStatement::releaseParams() {
    delete[] params;
    params = nullptr;
}

// Unlike dropHandle, close also frees the column table. The free result is checked only after both
// tables are gone, so a throw leaves nothing allocated.
void ODBC_KvSQLStatement::close() {
    SQLRETURN rc = SQL_SUCCESS;
    if (hstmt != nullptr && KvSQLConnection::isOpen(session)) {
        session->removeHandle(hstmt);
        rc = SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
    }
    hstmt = nullptr;
    releaseColumns();
    releaseParams();
    checkerr(rc);
}

void ODBC_KvSQLStatement::setColumnCount(KvULong count) {
    // Any bound column means the driver still holds addresses into the current buffers.
    bool bound = false;
    for (KvULong i = 0; columns != nullptr && i < columnCount; i++) {
        bound = bound || columns[i].bound;
    }
    if (bound && hstmt != nullptr) {
        // The driver must not keep addresses into the table that is released now.
        requireOpen();
        checkerr(SQLFreeStmt(stmt(hstmt), SQL_UNBIND));
    }
    releaseColumns();
    columnCount = 0;
    columns = new (std::nothrow) ColumnDef[count];
    if (columns == nullptr) {
        throw KvException("Out of memory.", -1);
    }
    columnCount = count;
    // Each new column starts as 255-byte text, so the table is usable without further setColumn
    // calls. Nothing is bound yet.
    for (KvULong pos = 1; pos <= count; pos++) {
        setColumnString(pos, 255);
    }
}

KvULong ODBC_KvSQLStatement::getColumnCount(bool fromResult) const {
    // With fromResult the driver's column count of the current result is returned; otherwise the
    // declared count. A zero or negative driver count gives 0.
    if (fromResult && hstmt != nullptr) {
        requireOpen();
        SQLSMALLINT n = 0;
        checkerr(SQLNumResultCols(stmt(hstmt), &n));
        return n > 0 ? static_cast<KvULong>(n) : 0;
    }
    return columnCount;
}

void ODBC_KvSQLStatement::checkColumnPos(KvULong pos) const {
    // Positions run from 1 to columnCount. Position 0, any position past the end, or a missing
    // table throws.
    if (pos < 1 || pos > columnCount || columns == nullptr) {
        throwPosition("Invalid column position %u", pos);
    }
}

void ODBC_KvSQLStatement::checkParamPos(KvULong pos) const {
    if (pos < 1 || pos > paramCount || params == nullptr) {
        throwPosition("Invalid parameter position %u", pos);
    }
}

void ODBC_KvSQLStatement::setColumn(KvULong pos, DataType type, KvULong size) {
    checkColumnPos(pos);
    ColumnDef& def = columns[pos - 1];
    int32_t cType = columnCType(type);
    // Room is at least what the driver writes for the C type, and at least 1. Example: TYPE_NUMBER
    // with size 0 gets 4 bytes, and a string of 100 gets 100.
    KvULong room = std::max({size, fixedSize(cType), KvULong(1)});
    // A bound buffer that moves must be bound again before the driver writes to it.
    if (def.bound && hstmt != nullptr) {
        requireOpen();
    }
    def.buffer.resize(room);
    // Zeroed so a value read before any fetch decodes as zeros. The length is then set to 0.
    std::memset(def.buffer.getBuf(), 0, def.buffer.getBufLength());
    def.buffer.truncate(0);
    def.position = pos;
    def.dataType = type;
    def.cType = cType;
    // The declared size, not the room, is what SQLBindCol receives and what limits getString.
    def.size = size;
    // 0 counts as a value of length 0, not as SQL NULL, until a fetch writes the indicator.
    def.indicator = 0;
    if (def.bound && hstmt != nullptr) {
        bindColumn(def);
    }
}

void ODBC_KvSQLStatement::setColumnNumber(KvULong pos) {
    setColumn(pos, TYPE_NUMBER, 4);
}

void ODBC_KvSQLStatement::setColumnFloat(KvULong pos) {
    setColumn(pos, TYPE_FLOAT, 8);
}

void ODBC_KvSQLStatement::setColumnString(KvULong pos, KvULong size) {
    setColumn(pos, TYPE_STRING, size);
}

void ODBC_KvSQLStatement::setColumnArray(KvULong pos, KvULong size) {
    setColumn(pos, TYPE_ARRAY, size);
}

void ODBC_KvSQLStatement::setColumnDate(KvULong pos, DataType type) {
    // 16 is the timestamp struct size asserted above.
    setColumn(pos, type, 16);
}

void ODBC_KvSQLStatement::bindColumn(ColumnDef& def) {
    // Cleared first, so a throwing SQLBindCol leaves the column marked unbound.
    def.bound = false;
    checkerr(SQLBindCol(stmt(hstmt), static_cast<SQLUSMALLINT>(def.position),
                        static_cast<SQLSMALLINT>(def.cType), def.buffer.getBuf(),
                        static_cast<SQLLEN>(def.size), reinterpret_cast<SQLLEN*>(&def.indicator)));
    def.bound = true;
}

void ODBC_KvSQLStatement::bind() {
    // Without a column table nothing is bound, so a statement that only updates needs no
    // setColumnCount.
    if (columns == nullptr) {
        return;
    }
    requireOpen();
    for (KvULong i = 0; i < columnCount; i++) {
        bindColumn(columns[i]);
    }
}

ODBC_KvSQLStatement::ParamDef& ODBC_KvSQLStatement::defineParam(KvULong pos, int32_t cType,
                                                                int32_t sqlType, KvULong room) {
    checkParamPos(pos);
    requireOpen();
    // params is indexed directly by position, which is why it has one entry more than markers.
    ParamDef& def = params[pos];
    // The first set of a position fixes its C type, SQL type and room. Later sets of the same
    // position reuse that binding whatever their kind.
    if (def.buffer == nullptr) {
        def.buffer = new KvString(room);
        def.position = pos;
        def.cType = cType;
        def.sqlType = sqlType;
        // Text starts as zero-terminated and fixed types as their byte count. storeParam then sets
        // the real length for text and bytes.
        def.indicator = cType == SQL_C_CHAR ? SQL_NTS : static_cast<int64_t>(room);
        bindParam(def);
    }
    return def;
}

void ODBC_KvSQLStatement::bindParam(ParamDef& def) {
    // One byte of the buffer is held back, so the driver is told the buffer length minus 1.
    SQLULEN room = def.buffer->getBufLength() - 1;
    // For date and time the column size is the length of the text form: drivers cut a
    // timestamp to it (16 characters lose the seconds).
    SQLULEN columnSize = def.sqlType == SQL_TIMESTAMP ? 19 : def.sqlType == SQL_DATE ? 10 : room;
    checkerr(SQLBindParameter(stmt(hstmt), static_cast<SQLUSMALLINT>(def.position), SQL_PARAM_INPUT,
                              static_cast<SQLSMALLINT>(def.cType),
                              static_cast<SQLSMALLINT>(def.sqlType), columnSize, 0,
                              def.buffer->getBuf(), static_cast<SQLLEN>(room),
                              reinterpret_cast<SQLLEN*>(&def.indicator)));
}

void ODBC_KvSQLStatement::storeParam(ParamDef& def, const void* data, KvULong size) {
    KvString& buffer = *def.buffer;
    bool rebind = false;
    // Example: a string parameter bound with 255 bytes gets a 300-character value. The buffer
    // grows to 300 and is bound again, since the driver kept the old address.
    if (size > buffer.getBufLength() - 1) {
        // The driver reads the buffer at execution: bind the new one before anything else.
        buffer.resize(size);
        rebind = true;
    }
    if (size != 0) {
        std::memcpy(buffer.getBuf(), data, size);
    }
    buffer.truncate(size);
    if (def.cType == SQL_C_CHAR || def.cType == SQL_C_BINARY) {
        // The SQLite driver keeps the length of the first execution for bytes until the
        // parameter is bound again.
        rebind = rebind || (def.cType == SQL_C_BINARY && def.indicator != size);
        // Text and bytes carry their exact length in the indicator, so no terminator is needed.
        // Fixed types keep the byte count set at definition.
        def.indicator = size;
    }
    if (rebind) {
        bindParam(def);
    }
}

void ODBC_KvSQLStatement::setParamString(KvULong pos, const KvString& value) {
    ParamDef& def =
        defineParam(pos, SQL_C_CHAR, SQL_VARCHAR, std::max(value.length(), MinParamRoom));
    storeParam(def, value.getBuf(), value.length());
}

void ODBC_KvSQLStatement::setParamNumber(KvULong pos, int value) {
    // Copied to a 32-bit value to match the 4 bytes of SQL_C_LONG.
    int32_t v = value;
    storeParam(defineParam(pos, SQL_C_LONG, SQL_INTEGER, sizeof v), &v, sizeof v);
}

void ODBC_KvSQLStatement::setParamFloat(KvULong pos, double value) {
    storeParam(defineParam(pos, SQL_C_DOUBLE, SQL_DOUBLE, sizeof value), &value, sizeof value);
}

void ODBC_KvSQLStatement::setParamArray(KvULong pos, const unsigned char* data, KvULong size) {
    ParamDef& def = defineParam(pos, SQL_C_BINARY, SQL_BINARY, std::max(size, MinParamRoom));
    // A null data pointer stores an empty value whatever size says.
    storeParam(def, data, data != nullptr ? size : 0);
}

void ODBC_KvSQLStatement::setParamDate(KvULong pos, const KvDate& value, DataType type) {
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(value.getYear());
    ts.month = static_cast<SQLUSMALLINT>(value.getMonth());
    ts.day = static_cast<SQLUSMALLINT>(value.getDay());
    ts.hour = static_cast<SQLUSMALLINT>(value.getHour());
    ts.minute = static_cast<SQLUSMALLINT>(value.getMinute());
    ts.second = static_cast<SQLUSMALLINT>(value.getSecond());
    // Fractions of a second are always 0. The KvDate parts are copied without range checks.
    ts.fraction = 0;
    ParamDef& def =
        defineParam(pos, SQL_C_TIMESTAMP, type == TYPE_DATE ? SQL_DATE : SQL_TIMESTAMP, sizeof ts);
    storeParam(def, &ts, sizeof ts);
}

bool ODBC_KvSQLStatement::execute(int rc) {
    checkerr(rc);
    // The result is false only for SQL_NO_DATA, which under ODBC 3 a searched UPDATE or DELETE
    // affecting no row returns.
    return rc != SQL_NO_DATA;
}

bool ODBC_KvSQLStatement::executeQuery() {
    // Columns are bound before each execute, so buffers moved by setColumn are known to the
    // driver.
    bind();
    requireOpen();
    return execute(SQLExecute(stmt(hstmt)));
}

bool ODBC_KvSQLStatement::executeQuery(const KvString& sql) {
    bind();
    requireOpen();
    return execute(SQLExecDirect(stmt(hstmt), const_cast<SQLCHAR*>(sql.getBuf()), SQL_NTS));
}

bool ODBC_KvSQLStatement::executeUpdate() {
    // Updates take the query path, and the return value still tells a no-data result apart.
    return executeQuery();
}

bool ODBC_KvSQLStatement::executeUpdate(const KvString& sql) {
    return executeQuery(sql);
}

bool ODBC_KvSQLStatement::fetch(KvULong orientation) {
    requireOpen();
    // orientation goes straight to SQLFetchScroll as one of its SQL_FETCH_ codes. At the end of
    // data it returns false without closing the cursor, unlike fetch().
    SQLRETURN rc = SQLFetchScroll(stmt(hstmt), static_cast<SQLSMALLINT>(orientation), 0);
    checkerr(rc);
    return SQL_SUCCEEDED(rc);
}

bool ODBC_KvSQLStatement::fetch() {
    requireOpen();
    SQLRETURN rc = SQLFetchScroll(stmt(hstmt), SQL_FETCH_NEXT, 0);
    // The end of rows closes the cursor, so the statement can be executed again.
    if (rc == SQL_NO_DATA) {
        fetchFinish();
        return false;
    }
    checkerr(rc);
    return SQL_SUCCEEDED(rc);
}

void ODBC_KvSQLStatement::fetchFinish() {
    requireOpen();
    // Closing a cursor that is closed already is no error here (unlike SQLCloseCursor).
    checkerr(SQLFreeStmt(stmt(hstmt), SQL_CLOSE));
}

// The driver's count of rows affected by the last update, read as unsigned.
KvULong ODBC_KvSQLStatement::getRowCount() {
    requireOpen();
    SQLLEN n = 0;
    checkerr(SQLRowCount(stmt(hstmt), &n));
    return static_cast<KvULong>(n);
}

const KvString& ODBC_KvSQLStatement::getString(KvULong pos) const {
    checkColumnPos(pos);
    ColumnDef& def = columns[pos - 1];
    KvULong n;
    if (def.indicator == SQL_NULL_DATA) {
        n = 0;
    } else if (def.cType == SQL_C_CHAR) {
        // The driver ends a text that did not fit with its zero at size - 1.
        KvULong most = def.size > 0 ? def.size - 1 : 0;
        n = def.indicator < 0 || def.indicator > static_cast<int64_t>(most)
                ? most
                : static_cast<KvULong>(def.indicator);
    } else {
        // For other types, a negative indicator other than NULL, or one above size, gives size.
        n = def.indicator < 0 || def.indicator > static_cast<int64_t>(def.size)
                ? def.size
                : static_cast<KvULong>(def.indicator);
    }
    // columns is a pointer, so this const method can set the buffer's length. The returned
    // reference changes with the next fetch.
    def.buffer.truncate(n);
    return def.buffer;
}

void ODBC_KvSQLStatement::readFixed(KvULong pos, void* out, KvULong size) const {
    checkColumnPos(pos);
    const ColumnDef& def = columns[pos - 1];
    // Zeros first, so a NULL value reads as 0 and a shorter buffer leaves the rest zero.
    std::memset(out, 0, size);
    if (def.indicator != SQL_NULL_DATA) {
        std::memcpy(out, def.buffer.getBuf(), std::min(size, def.buffer.getBufLength()));
    }
}

int ODBC_KvSQLStatement::getNumber(KvULong pos) const {
    int32_t v;
    readFixed(pos, &v, sizeof v);
    return v;
}

double ODBC_KvSQLStatement::getFloat(KvULong pos) const {
    double v;
    readFixed(pos, &v, sizeof v);
    return v;
}

const unsigned char* ODBC_KvSQLStatement::getArray(KvULong pos) const {
    checkColumnPos(pos);
    // The raw buffer stays valid until the column is redefined or released. getSizeBytes gives the
    // value's length.
    return columns[pos - 1].buffer.getBuf();
}

const KvDate& ODBC_KvSQLStatement::getDate(KvULong pos) const {
    SQL_TIMESTAMP_STRUCT ts;
    readFixed(pos, &ts, sizeof ts);
    // A NULL column yields time 0. date is one shared member, so the reference changes with the
    // next call.
    if (columns[pos - 1].indicator == SQL_NULL_DATA) {
        date.setTime(0);
        return date;
    }
    try {
        date.parse(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                   KvDate::TIME_ZONE_DEFAULT);
    } catch (const KvDateException&) {
        // nothing fetched yet into the buffer
        date.setTime(0);
    }
    return date;
}

KvULong ODBC_KvSQLStatement::getSizeBytes(KvULong pos) const {
    checkColumnPos(pos);
    // The indicator written by the last fetch, which for a value that was cut is its full length,
    // larger than the declared size.
    return static_cast<KvULong>(columns[pos - 1].indicator);
}

void ODBC_KvSQLStatement::getColumnName(KvULong pos, KvString& name) const {
    // Zero-filled, so strlen finds the end even when the driver writes nothing. The reported
    // length is not used.
    SQLCHAR text[AttributeRoom + 1] = {0};
    SQLSMALLINT length = 0;
    checkerr(SQLColAttribute(stmt(hstmt), static_cast<SQLUSMALLINT>(pos), SQL_DESC_LABEL, text,
                             sizeof text, &length, nullptr));
    name.assign(reinterpret_cast<const char*>(text),
                static_cast<KvULong>(std::strlen(reinterpret_cast<const char*>(text))));
}

void ODBC_KvSQLStatement::getColumnDataTypeName(KvULong pos, KvString& name) const {
    SQLCHAR text[AttributeRoom + 1] = {0};
    SQLSMALLINT length = 0;
    checkerr(SQLColAttribute(stmt(hstmt), static_cast<SQLUSMALLINT>(pos), SQL_DESC_TYPE_NAME, text,
                             sizeof text, &length, nullptr));
    name.assign(reinterpret_cast<const char*>(text),
                static_cast<KvULong>(std::strlen(reinterpret_cast<const char*>(text))));
}

int ODBC_KvSQLStatement::getColumnDataType(KvULong pos) const {
    SQLLEN v = 0;
    // Numeric attributes come back through the last argument, so no text buffer is passed.
    checkerr(SQLColAttribute(stmt(hstmt), static_cast<SQLUSMALLINT>(pos), SQL_DESC_TYPE, nullptr, 0,
                             nullptr, &v));
    return static_cast<int>(v);
}

KvULong ODBC_KvSQLStatement::getColumnSize(KvULong pos, bool octets) const {
    SQLLEN v = 0;
    checkerr(SQLColAttribute(stmt(hstmt), static_cast<SQLUSMALLINT>(pos),
                             octets ? SQL_DESC_OCTET_LENGTH : SQL_DESC_LENGTH, nullptr, 0, nullptr,
                             &v));
    return static_cast<KvULong>(v);
}

void ODBC_KvSQLStatement::getColumnInfo(KvULong pos, ColumnInfo& info) const {
    checkColumnPos(pos);
    // Reset first, so fields that are not filled keep their defaults when there is no handle.
    info = ColumnInfo();
    const ColumnDef& def = columns[pos - 1];
    info.position = pos;
    info.dataType = def.dataType;
    info.size = def.size;
    // Without a handle only the declared definition is reported. With one, the driver's
    // description of that result column is added.
    if (hstmt != nullptr) {
        requireOpen();
        getColumnName(pos, info.name);
        getColumnDataTypeName(pos, info.typeName);
        info.octetLength = getColumnSize(pos, true);
        info.length = getColumnSize(pos, false);
        info.sqlType = getColumnDataType(pos);
    }
}

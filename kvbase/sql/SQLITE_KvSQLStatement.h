#ifndef KVBASE_SQL_SQLITE_KVSQLSTATEMENT_H
#define KVBASE_SQL_SQLITE_KVSQLSTATEMENT_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/KvSQLStatement.h"
#include "kvbase/sql/SQLITE_KvSQLBase.h"
#include "kvbase/system/KvDate.h"

struct sqlite3_stmt;
class SQLITE_KvSQLConnection;

// A statement on an SQLite connection. Only the first statement of an SQL text is compiled.
// Each fetched row is copied into the declared column buffers: numbers and floats as their
// bytes, everything else as SQLite's text; a column beyond the declared ones is not copied.
// Once the connection has closed, every call that would reach the database throws
// KvSQLException -1 "Connection is closed.". Not copyable: copies would finalise the same
// statement twice.
class SQLITE_KvSQLStatement : public KvSQLStatement, public SQLITE_KvSQLBase {
public:
    struct ColumnDef {
        ColumnDef();

        KvULong position;
        DataType dataType;
        // TYPE_NUMBER: the 4 bytes of an int; TYPE_FLOAT: the 8 bytes of a double; otherwise
        // the text.
        KvString buffer;
        KvULong size;
    };

    SQLITE_KvSQLStatement();
    explicit SQLITE_KvSQLStatement(const SQLITE_KvSQLConnection* connection);
    SQLITE_KvSQLStatement(const SQLITE_KvSQLConnection* connection, const KvString& sql);
    SQLITE_KvSQLStatement(const SQLITE_KvSQLStatement&) = delete;
    SQLITE_KvSQLStatement& operator=(const SQLITE_KvSQLStatement&) = delete;
    ~SQLITE_KvSQLStatement() override;

    using SQLITE_KvSQLBase::init;

    // A connection of another backend throws KvSQLException -1.
    void init(const KvSQLConnection* connection, const KvString& sql) override;
    void init(const KvSQLConnection* connection) override;
    virtual void init(const SQLITE_KvSQLConnection* connection, const KvString& sql);
    virtual void init(const SQLITE_KvSQLConnection* connection);

    // Finalises the compiled statement; the column table stays.
    void close() override;
    void setColumnCount(KvULong count) override;
    KvULong getColumnCount(bool fromResult) const override;
    // Name and type name as declared in the table ("" for an expression); the SQL type is that
    // of the current row's value (1 integer ... 5 NULL).
    void getColumnInfo(KvULong pos, ColumnInfo& info) const override;
    void setColumn(KvULong pos, DataType type, KvULong size) override;
    void setColumnNumber(KvULong pos) override;
    void setColumnFloat(KvULong pos) override;
    void setColumnString(KvULong pos, KvULong size) override;
    void setColumnDate(KvULong pos, DataType type) override;
    void setParamString(KvULong pos, const KvString& value) override;
    void setParamNumber(KvULong pos, int value) override;
    void setParamFloat(KvULong pos, double value) override;
    // The bytes are not copied: the caller keeps them unchanged until the statement has run.
    void setParamArray(KvULong pos, const unsigned char* data, KvULong size) override;
    // Binds the day only, as the text "%Y-%m-%d"; `type` is not used.
    void setParamDate(KvULong pos, const KvDate& date, DataType type) override;
    // True with a compiled statement; the rows come with fetch().
    bool executeQuery() override;
    // Compiles `sql` (the parameter count keeps its value); the rows come with fetch().
    bool executeQuery(const KvString& sql) override;
    // Runs the statement once and resets it for the next parameters.
    bool executeUpdate() override;
    // Compiles and runs `sql` once.
    bool executeUpdate(const KvString& sql) override;
    // False at the end of the rows, after a reset.
    bool fetch() override;
    void fetchFinish() override;
    // Always throws: SQLite does not count the rows of a result.
    KvULong getRowCount() override;
    const KvString& getString(KvULong pos) const override;
    int getNumber(KvULong pos) const override;
    double getFloat(KvULong pos) const override;
    // The epoch for NULL or a text that is no date.
    const KvDate& getDate(KvULong pos) const override;
    KvULong getSizeBytes(KvULong pos) const override;
    // The low 32 bits of the last inserted row id of the database.
    KvULong getLastInsertId() const override;

private:
    void initialize();
    void checkColumnPos(KvULong pos) const;
    void checkParamPos(KvULong pos) const;

    void requireOpen() const;
    void prepare(const KvString& sql);
    void readFixed(KvULong pos, void* out, KvULong size) const;

    sqlite3_stmt* stmt;
    KvULong columnCount;
    KvULong paramCount;
    ColumnDef* columns;
    mutable KvDate date;
    KvSQLConnection::Session session;
};

#endif

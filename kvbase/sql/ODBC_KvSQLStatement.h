#ifndef KVBASE_SQL_ODBC_KVSQLSTATEMENT_H
#define KVBASE_SQL_ODBC_KVSQLSTATEMENT_H

#include <cstdint>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/KvSQLStatement.h"
#include "kvbase/sql/ODBC_KvSQLBase.h"
#include "kvbase/system/KvDate.h"

class ODBC_KvSQLConnection;

// A statement on an ODBC connection. Declared columns are bound to buffers of their own before
// each execution; parameters are bound on their first use and keep that first setter's types.
// Once its connection has closed, the statement forgets its handle and every call that would
// reach the driver throws KvSQLException -1 "Connection is closed.". Not copyable: copies would
// release the same handle and tables twice.
class ODBC_KvSQLStatement : public KvSQLStatement, public ODBC_KvSQLBase {
public:
    struct ColumnDef {
        ColumnDef();

        KvULong position;
        DataType dataType;
        int32_t cType;
        // Room for the declared size plus a terminating byte (at least the C type's size).
        KvString buffer;
        // Written by the driver: bytes of the value, -1 for NULL, -4 when unknown. The width of
        // the driver's length type (64 bits).
        int64_t indicator;
        KvULong size;
        bool bound;
    };

    struct ParamDef {
        ParamDef();
        ParamDef(const ParamDef&) = delete;
        ParamDef& operator=(const ParamDef&) = delete;
        ~ParamDef();

        KvULong position;
        int32_t cType;
        int32_t sqlType;
        // Owned; null until the parameter is first set.
        KvString* buffer;
        int64_t indicator;
    };

    ODBC_KvSQLStatement();
    explicit ODBC_KvSQLStatement(const ODBC_KvSQLConnection* connection);
    ODBC_KvSQLStatement(const ODBC_KvSQLConnection* connection, const KvString& sql);
    ODBC_KvSQLStatement(const ODBC_KvSQLStatement&) = delete;
    ODBC_KvSQLStatement& operator=(const ODBC_KvSQLStatement&) = delete;
    ~ODBC_KvSQLStatement() override;

    using ODBC_KvSQLBase::init;
    using KvSQLStatement::setColumnArray;

    // A connection of another backend throws KvSQLException -1.
    void init(const KvSQLConnection* connection, const KvString& sql) override;
    void init(const KvSQLConnection* connection) override;
    // A statement counts every "?" of `sql` as a parameter, also inside quoted literals.
    virtual void init(const ODBC_KvSQLConnection* connection, const KvString& sql);
    virtual void init(const ODBC_KvSQLConnection* connection);

    // Releases the handle and both tables; the counts stay (declare the columns again).
    void close() override;
    void setColumnCount(KvULong count) override;
    KvULong getColumnCount(bool fromResult) const override;
    void getColumnInfo(KvULong pos, ColumnInfo& info) const override;
    void setColumn(KvULong pos, DataType type, KvULong size) override;
    void setColumnNumber(KvULong pos) override;
    void setColumnFloat(KvULong pos) override;
    void setColumnString(KvULong pos, KvULong size) override;
    virtual void setColumnArray(KvULong pos, KvULong size);
    void setColumnDate(KvULong pos, DataType type) override;
    void bind() override;
    void setParamString(KvULong pos, const KvString& value) override;
    void setParamNumber(KvULong pos, int value) override;
    void setParamFloat(KvULong pos, double value) override;
    void setParamArray(KvULong pos, const unsigned char* data, KvULong size) override;
    void setParamDate(KvULong pos, const KvDate& date, DataType type) override;
    // False when the driver answers "no data" (an UPDATE or DELETE that matched nothing).
    bool executeQuery() override;
    bool executeQuery(const KvString& sql) override;
    bool executeUpdate() override;
    bool executeUpdate(const KvString& sql) override;
    // False for anything but a row; the cursor stays open.
    bool fetch(KvULong orientation) override;
    // False for anything but a row; at the end of the rows the cursor is closed.
    bool fetch() override;
    void fetchFinish() override;
    // Rows the last statement changed, cut to 32 bits.
    KvULong getRowCount() override;
    // Text is cut to size - 1 bytes (the driver's terminating zero), bytes to the size; NULL
    // reads as "", 0, 0.0 and the epoch.
    const KvString& getString(KvULong pos) const override;
    int getNumber(KvULong pos) const override;
    double getFloat(KvULong pos) const override;
    const unsigned char* getArray(KvULong pos) const override;
    const KvDate& getDate(KvULong pos) const override;
    // 0xFFFFFFFF for NULL.
    KvULong getSizeBytes(KvULong pos) const override;

private:
    void initialize();
    void bindColumn(ColumnDef& def);
    void bindParam(ParamDef& def);
    void checkColumnPos(KvULong pos) const;
    void checkParamPos(KvULong pos) const;
    void getColumnName(KvULong pos, KvString& name) const;
    void getColumnDataTypeName(KvULong pos, KvString& name) const;
    int getColumnDataType(KvULong pos) const;
    KvULong getColumnSize(KvULong pos, bool octets) const;

    void requireOpen() const;
    void releaseColumns();
    void releaseParams();
    void dropHandle();
    ParamDef& defineParam(KvULong pos, int32_t cType, int32_t sqlType, KvULong room);
    void storeParam(ParamDef& def, const void* data, KvULong size);
    bool execute(int rc);
    void readFixed(KvULong pos, void* out, KvULong size) const;

    KvULong columnCount;
    ColumnDef* columns;
    KvULong paramCount;
    ParamDef* params;
    mutable KvDate date;
    KvSQLConnection::Session session;
};

#endif

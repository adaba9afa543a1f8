#ifndef KVBASE_SQL_KVSQLSTATEMENT_H
#define KVBASE_SQL_KVSQLSTATEMENT_H

#include <cstdint>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/sql/KvSQLBase.h"
#include "kvbase/system/KvDate.h"

class KvSQLConnection;

// One SQL statement with its declared result columns and its parameters, both numbered from 1.
// The base class executes nothing; the backends do. Rows are read with fetch() into buffers
// declared in advance (setColumnCount, setColumn...); values are best passed as parameters
// (setParam...) rather than built into the SQL text.
class KvSQLStatement : public KvSQLBase {
public:
    enum DataType {
        TYPE_STRING = 1,
        TYPE_NUMBER = 2,
        TYPE_FLOAT = 3,
        TYPE_DATE = 4,
        TYPE_TIMESTAMP = 5,
        TYPE_ARRAY = 6,
    };

    struct ColumnInfo {
        ColumnInfo();

        KvULong position;
        DataType dataType;
        // The declared buffer size.
        KvULong size;
        KvString name;
        // The backend's own type code.
        int sqlType;
        KvString typeName;
        KvULong octetLength;
        KvULong length;
    };

    // Scope guard: deletes the statement a pointer variable points to and sets it to null.
    class Releaser {
    public:
        explicit Releaser(KvSQLStatement** variable) : variable(variable) {}
        Releaser(const Releaser& other) = default;
        Releaser& operator=(const Releaser& other) = default;
        ~Releaser();

    private:
        KvSQLStatement** variable;
    };

    KvSQLStatement();
    KvSQLStatement(const KvSQLStatement& other);
    KvSQLStatement& operator=(const KvSQLStatement& other);
    ~KvSQLStatement() override;

    using KvSQLBase::init;
    virtual void init(const KvSQLConnection* connection, const KvString& sql);
    virtual void init(const KvSQLConnection* connection);
    virtual void close();
    virtual void setColumnCount(KvULong count);
    virtual KvULong getColumnCount(bool fromResult) const;
    virtual void getColumnInfo(KvULong pos, ColumnInfo& info) const;
    virtual void setColumn(KvULong pos, DataType type, KvULong size);
    virtual void setColumnNumber(KvULong pos);
    virtual void setColumnFloat(KvULong pos);
    virtual void setColumnString(KvULong pos, KvULong size);
    virtual void setColumnArray(KvULong pos, const unsigned char* data, KvULong size);
    virtual void setColumnDate(KvULong pos, DataType type);
    virtual void bind();
    virtual void setParamString(KvULong pos, const KvString& value);
    virtual void setParamNumber(KvULong pos, int value);
    virtual void setParamFloat(KvULong pos, double value);
    virtual void setParamArray(KvULong pos, const unsigned char* data, KvULong size);
    virtual void setParamDate(KvULong pos, const KvDate& date, DataType type);
    virtual bool executeQuery();
    virtual bool executeQuery(const KvString& sql);
    virtual bool executeUpdate();
    virtual bool executeUpdate(const KvString& sql);
    virtual bool fetch(KvULong orientation);
    virtual bool fetch();
    virtual void fetchFinish();
    virtual KvULong getRowCount();
    virtual const KvString& getString(KvULong pos) const;
    virtual int getNumber(KvULong pos) const;
    virtual double getFloat(KvULong pos) const;
    virtual const unsigned char* getArray(KvULong pos) const;
    virtual const KvDate& getDate(KvULong pos) const;
    virtual KvULong getSizeBytes(KvULong pos) const;
    virtual KvULong getLastInsertId() const;

protected:
    // `connection` as the backend's own class (null stays null); KvSQLException -1 `message`
    // when it belongs to another backend.
    template <class Backend>
    static const Backend* backendOf(const KvSQLConnection* connection, const char* message) {
        auto own = dynamic_cast<const Backend*>(connection);
        if (own == nullptr && connection != nullptr) {
            throw KvSQLException(message, -1);
        }
        return own;
    }
};

#endif

/*
 * Default bodies for the statement interface. Each operation does nothing, and each reader returns
 * zero, false, null or an empty value, so a backend overrides only what it supports. Only the
 * Releaser destructor acts.
 */
#include "kvbase/sql/KvSQLStatement.h"

// The data type starts at 0, which matches no DataType value because they start at 1.
KvSQLStatement::ColumnInfo::ColumnInfo()
    : position(0), dataType(static_cast<DataType>(0)), size(0), name(), sqlType(0), typeName(),
      octetLength(0), length(0) {}

// A null variable pointer does nothing. A variable that holds null is deleted without effect,
// since deleting null is a no-op, and then set to null.
KvSQLStatement::Releaser::~Releaser() {
    if (variable != nullptr) {
        delete *variable;
        *variable = nullptr;
    }
}

KvSQLStatement::KvSQLStatement() = default;

KvSQLStatement::KvSQLStatement(const KvSQLStatement& other) = default;

KvSQLStatement& KvSQLStatement::operator=(const KvSQLStatement& other) = default;

KvSQLStatement::~KvSQLStatement() = default;

void KvSQLStatement::init(const KvSQLConnection*, const KvString&) {}

void KvSQLStatement::init(const KvSQLConnection*) {}

void KvSQLStatement::close() {}

void KvSQLStatement::setColumnCount(KvULong) {}

KvULong KvSQLStatement::getColumnCount(bool) const {
    return 0;
}

void KvSQLStatement::getColumnInfo(KvULong, ColumnInfo&) const {}

void KvSQLStatement::setColumn(KvULong, DataType, KvULong) {}

void KvSQLStatement::setColumnNumber(KvULong) {}

void KvSQLStatement::setColumnFloat(KvULong) {}

void KvSQLStatement::setColumnString(KvULong, KvULong) {}

void KvSQLStatement::setColumnArray(KvULong, const unsigned char*, KvULong) {}

void KvSQLStatement::setColumnDate(KvULong, DataType) {}

void KvSQLStatement::bind() {}

void KvSQLStatement::setParamString(KvULong, const KvString&) {}

void KvSQLStatement::setParamNumber(KvULong, int) {}

void KvSQLStatement::setParamFloat(KvULong, double) {}

void KvSQLStatement::setParamArray(KvULong, const unsigned char*, KvULong) {}

void KvSQLStatement::setParamDate(KvULong, const KvDate&, DataType) {}

// Every execute and fetch here reports false, meaning nothing ran and no row came.
bool KvSQLStatement::executeQuery() {
    return false;
}

bool KvSQLStatement::executeQuery(const KvString&) {
    return false;
}

bool KvSQLStatement::executeUpdate() {
    return false;
}

bool KvSQLStatement::executeUpdate(const KvString&) {
    return false;
}

bool KvSQLStatement::fetch(KvULong) {
    return false;
}

bool KvSQLStatement::fetch() {
    return false;
}

void KvSQLStatement::fetchFinish() {}

KvULong KvSQLStatement::getRowCount() {
    return 0;
}

// Returns a function-local static, so the reference stays valid after the call, and every caller
// gets the same object.
const KvString& KvSQLStatement::getString(KvULong) const {
    static const KvString empty;
    return empty;
}

int KvSQLStatement::getNumber(KvULong) const {
    return 0;
}

double KvSQLStatement::getFloat(KvULong) const {
    return 0.0;
}

const unsigned char* KvSQLStatement::getArray(KvULong) const {
    return nullptr;
}

// As with getString, a static default-constructed KvDate outlives the call and is shared by every
// caller.
const KvDate& KvSQLStatement::getDate(KvULong) const {
    static const KvDate date;
    return date;
}

KvULong KvSQLStatement::getSizeBytes(KvULong) const {
    return 0;
}

KvULong KvSQLStatement::getLastInsertId() const {
    return 0;
}

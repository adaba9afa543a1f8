#ifndef KVBASE_SQL_KVSQLBASE_H
#define KVBASE_SQL_KVSQLBASE_H

#include "kvbase/core/KvString.h"
#include "kvbase/system/KvDate.h"

// Common base of the SQL layer's connections and statements: the exception flag and two text
// helpers. What the flag does is up to each backend.
class KvSQLBase {
public:
    KvSQLBase();
    KvSQLBase(const KvSQLBase& other);
    KvSQLBase& operator=(const KvSQLBase& other);
    virtual ~KvSQLBase();

    // Copies the exception flag of `other`.
    virtual void init(const KvSQLBase* other);

    void setException(bool on) { exception = on; }
    bool isException() const { return exception; }

    // "%u-%u-%u %u:%u:%u" (year, month, day, hour, minute, second; missing numbers are 0) in the
    // date's own zone. Never throws: with fewer than three numbers, or numbers that are no valid
    // date, `date` becomes the epoch (1970-01-01 00:00:00 UTC) and the result is false.
    static bool parseDateTime(const char* text, KvDate& date);

    // Makes `text` safe between single quotes of an SQL literal: every apostrophe is doubled,
    // every other byte is copied as it is (a backslash is no escape character in standard SQL).
    // With `nullable`, the text "NULL" gives an empty `out`. Prefer statement parameters
    // (setParam...) to building SQL text from values.
    static void formatQueryString(const char* text, KvString& out, bool nullable);

private:
    bool exception;
};

#endif

/*
 * Unit tests of the backend-neutral pieces: KvSQLBase's date parser, literal quoting and exception
 * flag, KvSQLException's message handling, the Releaser helpers, and the do-nothing defaults of
 * KvSQLConnection and KvSQLStatement. None of them needs a data source.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/sql/KvSQLBase.h"
#include "kvbase/sql/KvSQLConnection.h"
#include "kvbase/sql/KvSQLStatement.h"
#include "kvbase/sql/tests/SqlTestSupport.h"
#include "kvbase/system/KvDate.h"

TEST(SqlBase, ParseDateTimeTable) {
    struct Case {
        const char* text;
        bool ok;
        int year, month, day, hour, minute, second;
    };
    // Digits after the seconds are dropped, so "13:45:10.250" gives second 10. Missing time parts
    // read as 0.
    const Case cases[] = {
        {"2012-05-31 13:45:10", true, 2012, 5, 31, 13, 45, 10},
        {"2012-05-31", true, 2012, 5, 31, 0, 0, 0},
        {"2012-05-31 13:45", true, 2012, 5, 31, 13, 45, 0},
        {"2012-05-31 13:45:10.250", true, 2012, 5, 31, 13, 45, 10},
        // Fewer than three numbers, or numbers that are no date: the epoch, never a throw.
        {"31.05.2012", false, 1970, 1, 1, 0, 0, 0},
        {"2012-05", false, 1970, 1, 1, 0, 0, 0},
        {"", false, 1970, 1, 1, 0, 0, 0},
        {"2012-13-01", false, 1970, 1, 1, 0, 0, 0},
        {"2023-02-29 00:00:00", false, 1970, 1, 1, 0, 0, 0},
        {"2012-05-31 24:00:00", false, 1970, 1, 1, 0, 0, 0},
        {"0-0-0", false, 1970, 1, 1, 0, 0, 0},
    };
    // Fields are read in UTC, so time 0 shows as 1970-01-01 00:00:00.
    KvTimeZone utc("UTC", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KvDate date;
        date.setDefaultTimeZone(utc);
        // Starting from a non-zero time shows that a failed parse resets the date to 0 rather than
        // leaving it as it was.
        date.setTime(1700000000);
        EXPECT_EQ(c.ok, KvSQLBase::parseDateTime(c.text, date));
        EXPECT_EQ(c.year, date.getYear());
        EXPECT_EQ(c.month, date.getMonth());
        EXPECT_EQ(c.day, date.getDay());
        EXPECT_EQ(c.hour, date.getHour());
        EXPECT_EQ(c.minute, date.getMinute());
        EXPECT_EQ(c.second, date.getSecond());
        if (!c.ok) {
            EXPECT_EQ(0u, date.getTime());
        }
    }
    KvDate date;
    // A null text fails the same way as an unparsable one, ending at time 0.
    EXPECT_FALSE(KvSQLBase::parseDateTime(nullptr, date));
    EXPECT_EQ(0u, date.getTime());
}

TEST(SqlBase, FormatQueryStringTable) {
    struct Case {
        const char* text;
        bool nullable;
        const char* out;
    };
    // Single quotes are doubled, so "''" becomes four quotes. With nullable true only the exact
    // text "NULL" becomes empty, while "null" and "NULL " pass unchanged, as do UTF-8 bytes.
    const Case cases[] = {
        {"O'Neil", false, "O''Neil"},
        {"x' OR 1=1 --", false, "x'' OR 1=1 --"},
        // A backslash is an ordinary byte: escaping with it would end the literal early.
        {"x\\' OR 1=1 --", false, "x\\'' OR 1=1 --"},
        {"a\\b\\", false, "a\\b\\"},
        {"say \"hi\"", false, "say \"hi\""},
        {"''", false, "''''"},
        {"NULL", true, ""},
        {"NULL", false, "NULL"},
        {"null", true, "null"},
        {"NULL ", true, "NULL "},
        {"", false, ""},
        {"\xC3\xA9t\xC3\xA9", false, "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // out starts non-empty to show that formatQueryString replaces its content rather than
        // appending to it.
        KvString out("left over");
        KvSQLBase::formatQueryString(c.text, out, c.nullable);
        EXPECT_EQ(c.out, str(out));
    }
}

TEST(SqlBase, ExceptionFlagAndInit) {
    KvSQLBase a;
    // The flag starts true. init(&a) and then the copy constructor carry a's false along.
    EXPECT_TRUE(a.isException());
    a.setException(false);
    KvSQLBase b;
    b.init(&a);
    EXPECT_FALSE(b.isException());
    KvSQLBase c(b);
    EXPECT_FALSE(c.isException());
}

TEST(SqlBase, ExceptionTurnsLineFeedsIntoSpaces) {
    KvSQLException e("line1\nline2\n", 7);
    EXPECT_EQ("line1 line2 ", str(e.getMessage()));
    EXPECT_EQ(7, e.getId());
    EXPECT_EQ(0u, e.getSysErrCode());
    // toString adds the id and the system error code as eight hex digits. A copy keeps both the
    // message and the id.
    EXPECT_EQ("KvSQLException: line1 line2  (id=7, syserr=00000000h)", str(e.toString()));
    KvSQLException copy(e);
    EXPECT_EQ("line1 line2 ", str(copy.getMessage()));
    EXPECT_EQ(7, copy.getId());
}

TEST(SqlBase, ReleasersDeleteThroughTheBaseAndClearTheVariable) {
    // A releaser of a variable that is already null does nothing.
    KvSQLStatement* none = nullptr;
    { KvSQLStatement::Releaser r(&none); }
    EXPECT_EQ(nullptr, none);

    KvSQLStatement* statement = new KvSQLStatement();
    KvSQLConnection* connection = new KvSQLConnection("n");
    {
        KvSQLStatement::Releaser rs(&statement);
        KvSQLConnection::Releaser rc(&connection);
        // Two releasers share the connection variable. The test requires that together they leave
        // it null without failing at scope end.
        KvSQLConnection::Releaser copy = rc;
        (void)copy;
    }
    EXPECT_EQ(nullptr, statement);
    EXPECT_EQ(nullptr, connection);
}

TEST(SqlBase, BaseClassesDoNothing) {
    KvSQLConnection c("name");
    EXPECT_STREQ("name", c.getName());
    EXPECT_STREQ("", KvSQLConnection().getName());
    EXPECT_FALSE(c.isActive());
    EXPECT_TRUE(c.isAutoCommit());
    EXPECT_FALSE(c.connect());
    EXPECT_FALSE(c.close());
    // The base connection has no backend: connect and close answer false, and no statement is
    // made.
    EXPECT_EQ(nullptr, c.createStatement());
    EXPECT_EQ(nullptr, c.createPreparedStatement("SELECT 1"));
    c.setAutoCommit(false);
    EXPECT_FALSE(c.isAutoCommit());
    KvSQLConnection copy(c);
    EXPECT_FALSE(copy.isAutoCommit());
    EXPECT_STREQ("name", copy.getName());

    KvSQLStatement s;
    // setColumnCount has no effect here, so the count stays 0.
    s.setColumnCount(3);
    EXPECT_EQ(0u, s.getColumnCount(false));
    EXPECT_FALSE(s.executeQuery());
    EXPECT_FALSE(s.executeQuery("SELECT 1"));
    EXPECT_FALSE(s.executeUpdate());
    EXPECT_FALSE(s.executeUpdate("SELECT 1"));
    EXPECT_FALSE(s.fetch());
    EXPECT_FALSE(s.fetch(1));
    EXPECT_EQ(0u, s.getRowCount());
    EXPECT_EQ("", str(s.getString(1)));
    // Any position returns a reference to the same empty string across instances, and getDate
    // below behaves likewise.
    EXPECT_EQ(&s.getString(1), &KvSQLStatement().getString(9));
    EXPECT_EQ(0, s.getNumber(1));
    EXPECT_EQ(0.0, s.getFloat(1));
    EXPECT_EQ(nullptr, s.getArray(1));
    EXPECT_EQ(&s.getDate(1), &KvSQLStatement().getDate(2));
    EXPECT_EQ(0u, s.getSizeBytes(1));
    EXPECT_EQ(0u, s.getLastInsertId());
    KvSQLStatement::ColumnInfo info;
    info.name = "x";
    // getColumnInfo leaves the passed info untouched, so the earlier name stays.
    s.getColumnInfo(1, info);
    EXPECT_EQ("x", str(info.name));
    KvSQLStatement::ColumnInfo fresh;
    // A fresh ColumnInfo starts with every number at zero and both names empty.
    EXPECT_EQ(0u, fresh.position);
    EXPECT_EQ(0, static_cast<int>(fresh.dataType));
    EXPECT_EQ(0u, fresh.size + fresh.octetLength + fresh.length);
    EXPECT_EQ(0, fresh.sqlType);
    EXPECT_TRUE(fresh.name.isEmpty() && fresh.typeName.isEmpty());
}

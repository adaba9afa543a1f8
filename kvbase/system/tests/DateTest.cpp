/*
 * Checks KvDate and KvTimeZone against fixed cases: local-to-UTC conversion and back around
 * daylight switches, rule days, formatting, range limits and loading zones from POSIX rules, TZif
 * files and TZ. Most tests build a date in one zone with dateIn, then set it with parse() (local
 * fields) or setTime() (UTC seconds) and read back offsets, fields and instants. Tests that read
 * the process zone change TZ only through ScopedTZ. The last test compares a year of quarter hours
 * in several real zones with localtime_r.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvDate.h"
#include "kvbase/system/KvTimeZone.h"

namespace {

using Rule = KvTimeZone::Date;

// Daylight starts on the last (week 5) Sunday of March at 02:00 standard time and ends on the last
// Sunday of October at 03:00 daylight time; base -60 plus daylight -60 gives -120 in summer.
KvTimeZone berlin() {
    return KvTimeZone("CET", "CEST", -60, Rule(10, 0, 5, 3, 0), 0, Rule(3, 0, 5, 2, 0), -60);
}

const KvTimeZone utc("UTC", 0);

// Sets TZ for one test and restores the previous value afterwards.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* value) {
        // The old value is copied because the pointer getenv returns may not survive the setenv
        // below; hadOld keeps an unset TZ apart from an empty one.
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld) {
            oldValue = old;
        }
        set(value);
    }
    ~ScopedTZ() { set(hadOld ? oldValue.c_str() : nullptr); }

private:
    static void set(const char* value) {
        if (value != nullptr) {
            setenv("TZ", value, 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library reread TZ, so later localtime_r calls use the new zone.
        tzset();
    }
    bool hadOld;
    std::string oldValue;
};

KvDate dateIn(const KvTimeZone& zone) {
    KvDate d(0);
    d.setDefaultTimeZone(zone);
    return d;
}

// Passes only on a KvDateException with this message and id -1; no throw adds a failure, and any
// other exception escapes the catch and fails the test.
template <class F> void expectDateException(const char* message, F f) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const KvDateException& e) {
        EXPECT_STREQ(e.getMessage(), message);
        EXPECT_EQ(e.getId(), -1);
    }
}

} // namespace

TEST(DateTest, BerlinSummerAndWinterOffsets) {
    KvDate d = dateIn(berlin());
    d.parse(2024, 7, 1, 12, 0, 0);
    EXPECT_EQ(d.getUTCMinutes(), -120);
    EXPECT_TRUE(d.isDaylight());
    EXPECT_EQ(d.getTime(), 1719828000u); // 2024-07-01 10:00 UTC
    EXPECT_EQ(d.getHour(), 12);
    EXPECT_EQ(d.getWeekday(), 1);

    d.parse(2024, 1, 15, 12, 0, 0);
    EXPECT_EQ(d.getUTCMinutes(), -60);
    EXPECT_FALSE(d.isDaylight());
    EXPECT_EQ(d.getTime(), 1705316400u); // 11:00 UTC

    bool daylight = true;
    // October 30 is after the last Sunday of October (the 27th), so calcBias overwrites the true
    // it was given with false and returns only the -60 base.
    EXPECT_EQ(berlin().calcBias(2024, 10, 30, 1, 0, daylight), -60);
    EXPECT_FALSE(daylight);
}

// Each case gives UTC seconds and the expected wall time, offset and flag one second before and at
// each switch; getTime must return the same seconds even inside the repeated October hour.
TEST(DateTest, SwitchInstantsInBerlin) {
    struct Case {
        uint64_t utc;
        int hour, minute, second, offset;
        bool daylight;
    };
    const Case cases[] = {
        {1711846799, 1, 59, 59, -60, false}, // 2024-03-31 00:59:59 UTC
        {1711846800, 3, 0, 0, -120, true},   // 01:00 UTC: clocks go 02:00 -> 03:00
        {1729990799, 2, 59, 59, -120, true}, // 2024-10-27 00:59:59 UTC
        {1729990800, 2, 0, 0, -60, false},   // 01:00 UTC: clocks go 03:00 -> 02:00
        {1729992600, 2, 30, 0, -60, false},  // the repeated hour is standard time
        {1729994400, 3, 0, 0, -60, false},
    };
    KvDate d = dateIn(berlin());
    for (const Case& c : cases) {
        d.setTime(c.utc);
        EXPECT_EQ(d.getHour(), c.hour) << c.utc;
        EXPECT_EQ(d.getMinute(), c.minute) << c.utc;
        EXPECT_EQ(d.getSecond(), c.second) << c.utc;
        EXPECT_EQ(d.getUTCMinutes(), c.offset) << c.utc;
        EXPECT_EQ(d.isDaylight(), c.daylight) << c.utc;
        EXPECT_EQ(d.getTime(), c.utc);
    }
}

// Here the daylight date (October) lies after the standard date (April), so January and late
// December are daylight time and July is not; -600 plus -60 gives -660.
TEST(DateTest, SouthernHemisphereDaylightSpansNewYear) {
    KvTimeZone sydney;
    ASSERT_TRUE(KvTimeZone::fromPosixRule("AEST-10AEDT,M10.1.0,M4.1.0/3", sydney));
    KvDate d = dateIn(sydney);
    d.parse(2024, 1, 15, 12, 0, 0);
    EXPECT_TRUE(d.isDaylight());
    EXPECT_EQ(d.getUTCMinutes(), -660);
    d.parse(2024, 7, 15, 12, 0, 0);
    EXPECT_FALSE(d.isDaylight());
    EXPECT_EQ(d.getUTCMinutes(), -600);
    d.parse(2024, 12, 31, 23, 0, 0);
    EXPECT_TRUE(d.isDaylight());
    // 2024-04-07 03:00 AEDT = 2024-04-06 16:00 UTC ends daylight time.
    d.setTime(1712419199);
    EXPECT_TRUE(d.isDaylight());
    // At 16:00 UTC the April switch has happened: plus ten hours is 02:00 standard time on April
    // 7, where a second earlier it was 02:59:59 daylight time.
    d.setTime(1712419200);
    EXPECT_FALSE(d.isDaylight());
    EXPECT_EQ(d.getHour(), 2);
}

// February 2023 starts on a Wednesday, so its Thursdays are 2, 9, 16 and 23 and the fourth is 23;
// weeks 6 and 0 return 0 instead of throwing, while month 13 and year 1600 throw.
TEST(DateTest, RuleDays) {
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 3, 0, 5), 31u);
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 9, 1, 1), 2u);
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 10, 0, 5), 27u);
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 2, 4, 5), 29u); // leap day is a Thursday
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2023, 2, 4, 4), 23u);
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 3, 0, 6), 0u);
    EXPECT_EQ(KvTimeZone::getCurrentTimeZoneDay(2024, 3, 0, 0), 0u);
    expectDateException("Invalid date/time to parse.",
                        [] { KvTimeZone::getCurrentTimeZoneDay(2024, 13, 0, 1); });
    expectDateException("Invalid date/time to parse.",
                        [] { KvTimeZone::getCurrentTimeZoneDay(1600, 12, 0, 1); });
}

// 2024-01-05 is a Friday, so %w is 5; an unknown directive like %q and a trailing lone % add
// nothing, and %% adds one percent sign.
TEST(DateTest, PatternFormatting) {
    KvDate d = dateIn(utc);
    d.parse(2024, 1, 5, 12, 30, 7);
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%d.%m.%Y", "05.01.2024"},
        {"%y", "24"},
        {"%I%p", "12A.M"},
        {"%H:%M:%S", "12:30:07"},
        {"%a %A %w", "Fri Fri 5"},
        {"%q", ""},
        {"100%%", "100%"},
        {"x%", "x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(d.format(c.pattern), c.expected) << c.pattern;
    }
    d.parse(2024, 1, 5, 13, 30, 0);
    EXPECT_STREQ(d.format("%I%p"), "01P.M");
    d.parse(2024, 1, 5, 0, 5, 0);
    EXPECT_STREQ(d.format("%I%p"), "00A.M");
    EXPECT_STREQ(d.toString(), "05.01.2024 / 00:05:00");
    d.parse(1601, 1, 1, 0, 0, 0);
    EXPECT_STREQ(d.format("%Y %y"), "1601 01");
}

// 08:03:09 CET is 07:03:09 UTC: ISO8601 is written in UTC whatever zone is passed, while ASCTIME
// shows the wall time of the zone given, else of the date's own zone; an unknown format value
// yields an empty string.
TEST(DateTest, FixedFormats) {
    KvDate d = dateIn(berlin());
    d.parse(2024, 1, 5, 8, 3, 9);
    EXPECT_STREQ(d.format(KvDate::ASCTIME), "Fri Jan  5 08:03:09 2024");
    EXPECT_STREQ(d.format(KvDate::ISO8601), "20240105T070309Z");
    EXPECT_STREQ(d.format(KvDate::ISO8601, utc), "20240105T070309Z");
    EXPECT_STREQ(d.format(KvDate::ISO8601, KvTimeZone("JST", -540)), "20240105T070309Z");
    EXPECT_STREQ(d.format(KvDate::ASCTIME, utc), "Fri Jan  5 07:03:09 2024");
    EXPECT_STREQ(d.format(static_cast<KvDate::TimeFormat>(2)), "");
    d.parse(2024, 1, 15, 23, 59, 0);
    EXPECT_STREQ(d.format(KvDate::ASCTIME), "Mon Jan 15 23:59:00 2024");
    // The stored local fields stay in the own zone whatever zone format() was given.
    EXPECT_EQ(d.getHour(), 23);
}

// Each source is formatted before being copied or assigned; the copies must still give full
// ASCTIME, ISO8601 and toString output with the source's -60 offset and CET zone.
TEST(DateTest, CopiesFormatCompletely) {
    KvDate a = dateIn(berlin());
    a.parse(2024, 1, 5, 8, 3, 9);
    a.format("%d");
    KvDate b(a);
    EXPECT_STREQ(b.format(KvDate::ASCTIME), "Fri Jan  5 08:03:09 2024");
    KvDate c(b);
    EXPECT_STREQ(c.format(KvDate::ISO8601), "20240105T070309Z");
    KvDate e = dateIn(utc);
    e.format("%d");
    e = a;
    EXPECT_STREQ(e.toString(), "05.01.2024 / 08:03:09");
    EXPECT_EQ(e.getUTCMinutes(), -60);
    EXPECT_STREQ(e.getDefaultTimeZone().getName(), "CET");
}

// Each row breaks one limit (day past month end, month 0 or 13, hour 24 or -1, minute or second
// 60, year outside 1601-30827) and must throw without changing the stored date.
TEST(DateTest, InvalidParseThrowsAndKeepsDate) {
    KvDate d = dateIn(utc);
    d.parse(2024, 5, 6, 7, 8, 9);
    const int bad[][6] = {
        {2023, 2, 29, 0, 0, 0}, {2024, 2, 30, 0, 0, 0},  {2024, 13, 1, 0, 0, 0},
        {2024, 0, 1, 0, 0, 0},  {2024, 4, 31, 0, 0, 0},  {2024, 1, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},  {2024, 1, 1, 0, 0, 60},
        {2024, 1, 1, -1, 0, 0}, {1600, 12, 31, 0, 0, 0}, {30828, 1, 1, 0, 0, 0},
    };
    for (const auto& b : bad) {
        expectDateException("Invalid date/time to parse.",
                            [&] { d.parse(b[0], b[1], b[2], b[3], b[4], b[5]); });
    }
    EXPECT_STREQ(d.toString(), "06.05.2024 / 07:08:09");
    d.parse(2024, 2, 29, 0, 0, 0);
    EXPECT_EQ(d.getDay(), 29);
}

TEST(DateTest, InstantsOutsideTheRangeThrow) {
    KvDate d = dateIn(berlin());
    // 01:00 CET on the first day is the first representable instant; half an hour earlier is not.
    d.parse(1601, 1, 1, 1, 0, 0);
    EXPECT_EQ(d.getInstant(), 0u);
    expectDateException("Invalid date/time to parse.", [&] { d.parse(1601, 1, 1, 0, 30, 0); });
    EXPECT_EQ(d.getInstant(), 0u);

    // With bias 60, UTC is local plus one hour: 23:30 local on the last day is 00:30 UTC in 30828
    // and throws, while 22:59:59 local is the last valid second.
    KvDate west = dateIn(KvTimeZone("W", 60));
    expectDateException("Invalid date/time to parse.",
                        [&] { west.parse(30827, 12, 31, 23, 30, 0); });
    west.parse(30827, 12, 31, 22, 59, 59);
    EXPECT_STREQ(west.format(KvDate::ISO8601), "308271231T235959Z");

    KvDate u = dateIn(utc);
    const uint64_t last = 910670515199ULL; // 30827-12-31 23:59:59 UTC
    u.setTime(last);
    EXPECT_STREQ(u.format(KvDate::ASCTIME), "Fri Dec 31 23:59:59 30827");
    // setTime uses its own message for out-of-range seconds, one past the end and UINT64_MAX
    // alike, and keeps the previous time.
    expectDateException("Invalid time value to set.", [&] { u.setTime(last + 1); });
    expectDateException("Invalid time value to set.", [&] { u.setTime(UINT64_MAX); });
    EXPECT_EQ(u.getTime(), last);
    // Dates before 1970 read back as negative seconds.
    u.parse(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(static_cast<int64_t>(u.getTime()), -1);
}

TEST(DateTest, SetTimeAndCalendar) {
    KvDate d = dateIn(utc);
    d.setTime(0);
    EXPECT_STREQ(d.toString(), "01.01.1970 / 00:00:00");
    // 1970-01-01 was a Thursday, weekday 4 with Sunday as 0; months outside 1-12 give 0 days
    // rather than throwing.
    EXPECT_EQ(d.getWeekday(), 4);
    d.setTime(1700000000);
    EXPECT_EQ(d.getTime(), 1700000000u);
    EXPECT_STREQ(d.format(KvDate::ISO8601), "20231114T221320Z");

    EXPECT_FALSE(KvDate::isLeapYear(1900));
    EXPECT_TRUE(KvDate::isLeapYear(2000));
    EXPECT_TRUE(KvDate::isLeapYear(2024));
    EXPECT_FALSE(KvDate::isLeapYear(2023));
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(2, 2024), 29u);
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(2, 1900), 28u);
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(4, 2024), 30u);
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(12, 2024), 31u);
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(13, 2024), 0u);
    EXPECT_EQ(KvDate::getMaxDaysOfMonth(0, 2024), 0u);
}

TEST(DateTest, DefaultZoneIsChosenByAddress) {
    KvDate d = dateIn(berlin());
    d.parse(2024, 7, 1, 12, 0, 0);
    // The TIME_ZONE_DEFAULT object itself selects the date's own zone (12:00 CEST); an equal copy
    // acts as a real zero-offset zone, so the same instant shows 10.
    EXPECT_STREQ(d.format("%H", KvDate::TIME_ZONE_DEFAULT), "12");
    // A zone with the same content as TIME_ZONE_DEFAULT is just UTC.
    KvTimeZone copy(KvDate::TIME_ZONE_DEFAULT);
    EXPECT_STREQ(d.format("%H", copy), "10");
    // Setting TIME_ZONE_DEFAULT as own zone changes nothing.
    d.setDefaultTimeZone(KvDate::TIME_ZONE_DEFAULT);
    EXPECT_STREQ(d.getDefaultTimeZone().getName(), "CET");
}

TEST(DateTest, NowFollowsTheSystemClock) {
    KvDate d;
    int64_t now = static_cast<int64_t>(time(nullptr));
    // The default constructor and loadTime() both read the system clock; two seconds allow for the
    // clock ticking between calls.
    EXPECT_LE(std::llabs(static_cast<int64_t>(d.getTime()) - now), 2);
    d.setTime(0);
    d.loadTime();
    EXPECT_LE(std::llabs(static_cast<int64_t>(d.getTime()) - now), 2);
}

TEST(DateTest, PosixRules) {
    KvTimeZone z;
    // CET-1 is one hour east, bias -60; with no offset after CEST, daylight is one more hour east,
    // daylightBias -60; M3.5.0 has no time and gets 02:00, while /3 sets the standard switch to
    // 03:00.
    ASSERT_TRUE(KvTimeZone::fromPosixRule("CET-1CEST,M3.5.0,M10.5.0/3", z));
    EXPECT_EQ(z.getBias(), -60);
    EXPECT_STREQ(z.getName(), "CET");
    EXPECT_STREQ(z.getDaylightName(), "CEST");
    EXPECT_TRUE(z.isDaylightZone());
    EXPECT_EQ(z.getStandardBias(), 0);
    EXPECT_EQ(z.getDaylightBias(), -60);
    const Rule& dl = z.getDaylightDate();
    EXPECT_EQ(dl.month, 3);
    EXPECT_EQ(dl.dayOfWeek, 0);
    EXPECT_EQ(dl.week, 5);
    EXPECT_EQ(dl.hour, 2);
    const Rule& st = z.getStandardDate();
    EXPECT_EQ(st.month, 10);
    EXPECT_EQ(st.hour, 3);

    // Angle brackets quote a name made of digits and signs; -3:30 is 210 minutes east, so bias
    // -210.
    ASSERT_TRUE(KvTimeZone::fromPosixRule("<+0330>-3:30", z));
    EXPECT_EQ(z.getBias(), -210);
    EXPECT_STREQ(z.getName(), "+0330");
    EXPECT_FALSE(z.isDaylightZone());

    // Without a rule the C library's default (second Sunday of March, first of November).
    ASSERT_TRUE(KvTimeZone::fromPosixRule("EST5EDT", z));
    EXPECT_EQ(z.getBias(), 300);
    EXPECT_EQ(z.getDaylightDate().month, 3);
    EXPECT_EQ(z.getDaylightDate().week, 2);
    EXPECT_EQ(z.getStandardDate().month, 11);

    // Base offset 2 hours west gives bias 120 and the daylight name's 1 hour gives daylightBias
    // -60; the switch hour -1 is kept negative.
    ASSERT_TRUE(KvTimeZone::fromPosixRule("<-02>2<-01>,M3.5.0/-1,M10.5.0/0", z));
    EXPECT_EQ(z.getDaylightDate().hour, -1);
    EXPECT_EQ(z.getDaylightBias(), -60);

    // Day-of-year rules have no weekday form: standard time only.
    ASSERT_TRUE(KvTimeZone::fromPosixRule("XXX3YYY,J60,J300", z));
    EXPECT_EQ(z.getBias(), 180);
    EXPECT_FALSE(z.isDaylightZone());

    // Reasons: empty, no name, a name under three letters, no offset, one switch date only, month
    // 13, week 6, weekday 7, an unclosed bracket and text after a switch time.
    const char* bad[] = {"",
                         "12",
                         "AB-1",
                         "CET",
                         "CET-1CEST,M3.5.0",
                         "CET-1CEST,M13.5.0,M10.5.0",
                         "CET-1CEST,M3.6.0,M10.5.0",
                         "CET-1CEST,M3.5.7,M10.5.0",
                         "<CET-1",
                         "CET-1CEST,M3.5.0,M10.5.0/3x"};
    KvTimeZone untouched("KEEP", 42);
    for (const char* rule : bad) {
        EXPECT_FALSE(KvTimeZone::fromPosixRule(rule, untouched)) << rule;
    }
    EXPECT_EQ(untouched.getBias(), 42);
}

// An empty TZ and an unknown zone name both give bias 0, an empty name and no daylight time.
TEST(DateTest, LocalZoneFromEnvironment) {
    struct Case {
        const char* tz;
        int bias;
        const char* name;
        bool daylight;
    } cases[] = {
        {"Europe/Berlin", -60, "CET", true},
        {":Europe/Berlin", -60, "CET", true},
        {"/usr/share/zoneinfo/America/New_York", 300, "EST", true},
        {"Asia/Tokyo", -540, "JST", false},
        {"UTC", 0, "UTC", false},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", -720, "NZST", true},
        {"", 0, "", false},
        {"No/Such_Zone", 0, "", false},
    };
    for (const Case& c : cases) {
        ScopedTZ tz(c.tz);
        KvTimeZone z = KvTimeZone::loadLocalTimeZone();
        EXPECT_EQ(z.getBias(), c.bias) << c.tz;
        EXPECT_STREQ(z.getName(), c.name) << c.tz;
        EXPECT_EQ(z.isDaylightZone(), c.daylight) << c.tz;
    }
    KvTimeZone z;
    EXPECT_FALSE(KvTimeZone::fromZoneFile("/etc/hostname", z));
    EXPECT_FALSE(KvTimeZone::fromZoneFile("/nonexistent/zone", z));
}

// Every quarter hour of a year (and the second before it) must give the C library's offset and
// daylight flag, and local times away from the switches must parse back to the same instant.
TEST(DateTest, ZonesAgreeWithTheCLibrary) {
    // The list mixes northern and southern hemisphere rules, zones with and without daylight time
    // and the half-hour offset of Kolkata.
    const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney",
                           "America/Nuuk",  "Pacific/Auckland", "Australia/Lord_Howe",
                           "Europe/Dublin", "America/Santiago", "America/Sao_Paulo",
                           "Asia/Kolkata"};
    const int64_t start = 1735689600; // 2025-01-01 00:00 UTC
    const int64_t end = start + 366LL * 86400;
    for (const char* name : zones) {
        ScopedTZ tz(name);
        KvTimeZone zone = KvTimeZone::loadLocalTimeZone();
        ASSERT_FALSE(zone.getName().isEmpty()) << name;
        KvDate d = dateIn(zone);
        KvDate back = dateIn(zone);
        int failures = 0;
        // 900-second steps visit every quarter hour of 366 days; the loop stops after five
        // mismatches per zone so one wrong rule does not flood the output.
        for (int64_t t = start; t < end && failures < 5; t += 900) {
            for (int64_t s : {t - 1, t}) {
                time_t tt = static_cast<time_t>(s);
                struct tm tm;
                localtime_r(&tt, &tm);
                d.setTime(static_cast<uint64_t>(s));
                // tm_gmtoff counts seconds east of UTC, the opposite sign of the bias: 7200 in
                // Berlin summer becomes -120.
                bool ok = d.getUTCMinutes() == -tm.tm_gmtoff / 60 &&
                          d.isDaylight() == (tm.tm_isdst > 0) && d.getHour() == tm.tm_hour &&
                          d.getMinute() == tm.tm_min && d.getDay() == tm.tm_mday &&
                          d.getWeekday() == tm.tm_wday;
                if (!ok) {
                    failures++;
                    ADD_FAILURE() << name << " at " << s << ": offset " << d.getUTCMinutes()
                                  << " daylight " << d.isDaylight() << ", C library "
                                  << tm.tm_gmtoff << " " << tm.tm_isdst;
                }
            }
            // Skip wall times that are repeated or skipped near a switch.
            time_t before = static_cast<time_t>(t - 3 * 3600);
            time_t after = static_cast<time_t>(t + 3 * 3600);
            struct tm b;
            struct tm a;
            localtime_r(&before, &b);
            localtime_r(&after, &a);
            // Equal offsets three hours before and after mean no switch is near t, so the wall
            // time is unique and parse must give back exactly t.
            if (b.tm_gmtoff == a.tm_gmtoff) {
                back.parse(d.getYear(), d.getMonth(), d.getDay(), d.getHour(), d.getMinute(),
                           d.getSecond());
                if (back.getTime() != static_cast<uint64_t>(t)) {
                    failures++;
                    ADD_FAILURE() << name << ": " << d.toString().c_str() << " parsed to "
                                  << back.getTime() << ", expected " << t;
                }
            }
        }
    }
}

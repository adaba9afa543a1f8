#ifndef KVBASE_SYSTEM_KVDATE_H
#define KVBASE_SYSTEM_KVDATE_H

#include <cstdint>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvTimeZone.h"

// A point in time with its broken-down local representation in the date's own zone.
//
// The instant counts 100-nanosecond units since 1601-01-01 00:00 UTC; representable are the
// years 1601 to 30827. Every date carries a copy of the system's local zone unless set otherwise;
// TIME_ZONE_DEFAULT (compared by address) selects that own zone wherever a zone is taken.
//
// format() and toString() share one result string: the reference they return stays valid until
// the next call of either on the same object.
class KvDate {
public:
    enum TimeFormat {
        // 'Fri Jan  5 08:03:09 2024'
        ASCTIME = 1,
        // '20240105T070309Z', always in UTC
        ISO8601 = 5,
    };

    // Broken-down time.
    struct LocalTime {
        uint16_t year;
        uint16_t month;
        uint16_t dayOfWeek;
        uint16_t day;
        uint16_t hour;
        uint16_t minute;
        uint16_t second;
        uint16_t milliseconds;
    };

    static const KvTimeZone& TIME_ZONE_DEFAULT;

    // Now, in the system's local zone.
    KvDate();
    // Seconds since 1970, in the system's local zone.
    explicit KvDate(uint64_t seconds);
    KvDate(const KvDate& other);
    KvDate& operator=(const KvDate& other);
    virtual ~KvDate();

    // The own zone becomes a copy of zone; the local fields follow at the next change of the
    // instant.
    void setDefaultTimeZone(const KvTimeZone& zone);
    const KvTimeZone& getDefaultTimeZone() const { return zone; }

    // The instant becomes now.
    void loadTime();
    // Seconds since 1970. Throws KvDateException "Invalid time value to set." (-1) beyond the
    // year 30827.
    void setTime(uint64_t seconds);
    // Seconds since 1970, fractions dropped. Dates before 1970 give the two's complement of the
    // negative count (cast to int64_t to read them).
    uint64_t getTime() const;
    // 100-nanosecond units since 1601-01-01 00:00 UTC.
    uint64_t getInstant() const { return instant; }

    // Wall-clock time in zone (the own zone for TIME_ZONE_DEFAULT), milliseconds 0. Throws
    // KvDateException "Invalid date/time to parse." (-1) for numbers that are no valid date and
    // time or an instant outside the representable years; the date is then unchanged.
    void parse(int year, int month, int day, int hour, int minute, int second,
               const KvTimeZone& zone = TIME_ZONE_DEFAULT);

    int getYear() const { return local.year; }
    int getMonth() const { return local.month; }
    int getDay() const { return local.day; }
    // 0 = Sunday.
    int getWeekday() const { return local.dayOfWeek; }
    int getHour() const { return local.hour; }
    int getMinute() const { return local.minute; }
    int getSecond() const { return local.second; }
    int getMilliseconds() const { return local.milliseconds; }
    const LocalTime& getLocalTime() const { return local; }
    // Total offset of the last conversion (UTC = local + offset).
    int getUTCMinutes() const { return utcMinutes; }
    bool isDaylight() const { return daylight; }

    // Renders the instant in zone (own zone for TIME_ZONE_DEFAULT) by pattern: %d %m %Y %y %H
    // %I %p %M %S %a %A %w %%; any other letter after "%" is dropped with it.
    const KvString& format(const char* pattern, const KvTimeZone& zone = TIME_ZONE_DEFAULT) const;
    // ASCTIME or ISO8601 (always UTC); other values give the empty string.
    const KvString& format(TimeFormat format, const KvTimeZone& zone = TIME_ZONE_DEFAULT) const;
    // "%d.%m.%Y / %H:%M:%S" in the own zone.
    const KvString& toString() const;

    static bool isLeapYear(KvULong year);
    // 28-31; 0 for a month outside 1-12.
    static KvULong getMaxDaysOfMonth(KvULong month, KvULong year);
    // 0 = Sunday, by the Gregorian calendar (also before its introduction).
    static int getDayOfWeek(int year, int month, int day);
    // English three-letter names: dayOfWeek 0-6 ("Sun"...), month 1-12 ("Jan"...); "" outside.
    static const char* getDayName(int dayOfWeek);
    static const char* getMonthName(int month);

protected:
    const KvTimeZone& getTimeZone(const KvTimeZone& zone) const;
    void initialize();

    static void format(const LocalTime& time, const char* pattern, KvString& out,
                       const KvTimeZone& zone);
    static void format(const LocalTime& time, TimeFormat format, KvString& out,
                       const KvTimeZone& zone);
    // UTC instant to local time in zone; bias and daylight receive the total offset applied.
    static const KvTimeZone& fromSystemTime(uint64_t instant, LocalTime& time,
                                            const KvTimeZone& zone, int& bias, bool& daylight);
    // Local wall-clock instant to UTC; time receives the local broken-down time. Throws
    // KvDateException "Invalid date/time to parse." when the UTC instant is not representable.
    static void toSystemTime(uint64_t localInstant, uint64_t& instant, LocalTime& time,
                             const KvTimeZone& zone, int& bias, bool& daylight);

private:
    LocalTime local;
    uint64_t instant;
    mutable KvString result;
    KvTimeZone zone;
    int utcMinutes;
    bool daylight;
};

#endif

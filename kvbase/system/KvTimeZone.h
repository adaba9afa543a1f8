#ifndef KVBASE_SYSTEM_KVTIMEZONE_H
#define KVBASE_SYSTEM_KVTIMEZONE_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// A time zone as base offset, standard and daylight offsets and the yearly switch rules.
//
// Offsets are minutes with UTC = local time + bias (east of Greenwich is negative: -60 for
// UTC+1). The daylight rule is given in local standard time, the standard rule in local
// daylight time (the wall clock that is in effect when the switch happens).
class KvTimeZone {
public:
    // One yearly switch: the week-th dayOfWeek (0 = Sunday) of month at hour:minute;
    // week 5 is the last occurrence. Month 0 means no rule.
    class Date {
    public:
        Date() : month(0), dayOfWeek(0), week(0), hour(0), minute(0) {}
        Date(int month, int dayOfWeek, int week, int hour, int minute)
            : month(month), dayOfWeek(dayOfWeek), week(week), hour(hour), minute(minute) {}

        int month;
        int dayOfWeek;
        int week;
        int hour;
        int minute;
    };

    // UTC, no daylight time.
    KvTimeZone();
    // Fixed offset, no daylight time.
    KvTimeZone(const char* name, int bias);
    // Daylight time exists when standardDate.month is not 0.
    KvTimeZone(const char* name, const char* daylightName, int bias, const Date& standardDate,
               int standardBias, const Date& daylightDate, int daylightBias);
    KvTimeZone(const KvTimeZone& other);
    KvTimeZone& operator=(const KvTimeZone& other);

    int getBias() const { return bias; }
    const KvString& getName() const { return name; }
    const KvString& getDaylightName() const { return daylightName; }
    const Date& getStandardDate() const { return standardDate; }
    int getStandardBias() const { return standardBias; }
    const Date& getDaylightDate() const { return daylightDate; }
    int getDaylightBias() const { return daylightBias; }
    bool isDaylightZone() const { return daylightZone; }

    // Total offset (bias plus standard or daylight bias) for the given local standard time;
    // `daylight` tells which applied. Zones whose daylight time spans the new year (southern
    // hemisphere) are in daylight time at or after the daylight date or before the standard
    // date.
    int calcBias(int year, int month, int day, int hour, int minute, bool& daylight) const;

    // Day of the month (1-31) of a rule in the given year; 0 when week is not 1-5. Throws
    // KvDateException "Invalid date/time to parse." (-1) for a month outside 1601-30827.
    static KvULong getCurrentTimeZoneDay(KvULong year, KvULong month, KvULong dayOfWeek,
                                         KvULong week);

    // Builds a zone from a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3". Rules whose
    // switch dates are not of the Mm.w.d form keep the standard offset without daylight time.
    // False (zone untouched) when the text is not a rule.
    static bool fromPosixRule(const char* rule, KvTimeZone& zone);
    // The zone of a TZif file (the POSIX rule in its footer). False when unreadable or without
    // a rule.
    static bool fromZoneFile(const char* path, KvTimeZone& zone);
    // The process's local zone: TZ (a zone name, a file path, ":"-prefixed or not, or a POSIX
    // rule), otherwise /etc/localtime; UTC when none of them gives a rule.
    static KvTimeZone loadLocalTimeZone();

private:
    int bias;
    KvString name;
    KvString daylightName;
    Date standardDate;
    int standardBias;
    Date daylightDate;
    int daylightBias;
    bool daylightZone;
};

#endif

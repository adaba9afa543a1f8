/*
 * Keeps a date as 100-nanosecond ticks since 1601-01-01 UTC and converts it to broken-down local
 * time through a KvTimeZone bias, where UTC = local + bias. Day arithmetic runs through
 * daysFromCivil and civilFromDays, which count days from 1970 and are shifted to the 1601 origin
 * by Days1601. fromSystemTime and toSystemTime do the zone conversion for loadTime, setTime, parse
 * and format. The setters compute into locals and assign the members only after every check has
 * passed, so a throw leaves the date unchanged. All formatting rebuilds the shared mutable result
 * string.
 */
#include "kvbase/system/KvDate.h"

#include <time.h>

#include <cstdio>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvSystemInfo.h"

namespace {

// One tick is 100 ns, so there are 10,000,000 per second and 864,000,000,000 per day; 134774 days
// × 86400 s = 11644473600 s, so the two epoch constants below agree.
const int64_t TicksPerSecond = 10000000;
const int64_t TicksPerMinute = 60 * TicksPerSecond;
const int64_t TicksPerDay = 86400 * TicksPerSecond;
// Seconds from 1601-01-01 to 1970-01-01.
const int64_t EpochDifference = 11644473600LL;
// Days from 1970-01-01 back to 1601-01-01.
const int64_t Days1601 = -134774;
// Limits for parse; TicksEnd below is derived from MaxYear.
const int MinYear = 1601;
const int MaxYear = 30827;

const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a Gregorian date.
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March so that the leap day is the last day of its year; eras are
    // 400-year blocks of 146097 days. Worked example for 1970-01-01: y = 1969, era = 4, yoe = 369,
    // doy = 306, doe = 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    // This inverts daysFromCivil: z = 0 becomes day 719468 since 0000-03-01, which gives back
    // 1970-01-01.
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Division in C++ truncates toward zero; this rounds toward minus infinity instead, e.g.
    // floorDiv(-1, TicksPerDay) = -1, so a tick before midnight falls on the previous day.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// First tick after the last representable year.
constexpr int64_t TicksEnd = (daysFromCivil(MaxYear + 1, 1, 1) - Days1601) * TicksPerDay;

// Ticks since 1601 (possibly slightly outside the representable range) to a broken-down time.
void breakDown(int64_t ticks, KvDate::LocalTime& t) {
    int64_t days = floorDiv(ticks, TicksPerDay);
    // rest always lies in [0, TicksPerDay) because days was floored.
    int64_t rest = ticks - days * TicksPerDay;
    int64_t unixDays = days + Days1601;
    int64_t y = 0;
    int m = 0;
    int d = 0;
    civilFromDays(unixDays, y, m, d);
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    // Day 0 (1970-01-01) was a Thursday, hence + 4; adding 7 keeps negative remainders positive,
    // so unixDays = -1 gives (−1 + 7 + 4) % 7 = 3, a Wednesday.
    t.dayOfWeek = static_cast<uint16_t>((unixDays % 7 + 7 + 4) % 7);
    int64_t seconds = rest / TicksPerSecond;
    t.hour = static_cast<uint16_t>(seconds / 3600);
    t.minute = static_cast<uint16_t>(seconds / 60 % 60);
    t.second = static_cast<uint16_t>(seconds % 60);
    // 10,000 ticks make one millisecond.
    t.milliseconds = static_cast<uint16_t>(rest / 10000 % 1000);
}

int64_t toTicks(const KvDate::LocalTime& t) {
    int64_t days = daysFromCivil(t.year, t.month, t.day) - Days1601;
    // 3600LL and 10000LL keep the sums in 64 bits.
    return days * TicksPerDay + (t.hour * 3600LL + t.minute * 60 + t.second) * TicksPerSecond +
           t.milliseconds * 10000LL;
}

void appendNumber(KvString& out, const char* format, unsigned value) {
    char buf[16];
    // n is the number of characters written, which is appended without a terminator.
    int n = std::snprintf(buf, sizeof buf, format, value);
    out.append(buf, static_cast<KvULong>(n));
}

// Only the address of this object matters: getTimeZone and setDefaultTimeZone compare against it
// to mean "the date's own zone".
const KvTimeZone defaultZone;

} // namespace

const KvTimeZone& KvDate::TIME_ZONE_DEFAULT = defaultZone;

KvDate::KvDate() : local(), instant(0), utcMinutes(0), daylight(false) {
    // The zone has to be loaded before loadTime converts with it.
    initialize();
    loadTime();
}

KvDate::KvDate(uint64_t seconds) : local(), instant(0), utcMinutes(0), daylight(false) {
    initialize();
    setTime(seconds);
}

KvDate::KvDate(const KvDate& other)
    : local(other.local), instant(other.instant), result(other.result), zone(other.zone),
      utcMinutes(other.utcMinutes), daylight(other.daylight) {}

KvDate& KvDate::operator=(const KvDate& other) {
    if (this != &other) {
        result = other.result;
        zone = other.zone;
        local = other.local;
        instant = other.instant;
        utcMinutes = other.utcMinutes;
        daylight = other.daylight;
    }
    return *this;
}

KvDate::~KvDate() = default;

void KvDate::initialize() {
    // result is sized to 32 before first use, and the own zone starts as a copy of the system's
    // local zone.
    result.resize(32);
    zone = g_systemInfo.getLocalTimeZone();
}

const KvTimeZone& KvDate::getTimeZone(const KvTimeZone& z) const {
    return &z == &TIME_ZONE_DEFAULT ? zone : z;
}

void KvDate::setDefaultTimeZone(const KvTimeZone& z) {
    // Passing TIME_ZONE_DEFAULT would otherwise overwrite the own zone with the placeholder
    // object.
    if (&z != &TIME_ZONE_DEFAULT) {
        zone = z;
    }
}

void KvDate::loadTime() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // tv_nsec / 100 turns nanoseconds into ticks; a time of 0 s becomes 11644473600 × 10^7 ticks.
    int64_t ticks =
        (static_cast<int64_t>(ts.tv_sec) + EpochDifference) * TicksPerSecond + ts.tv_nsec / 100;
    instant = static_cast<uint64_t>(ticks);
    fromSystemTime(instant, local, zone, utcMinutes, daylight);
}

void KvDate::setTime(uint64_t seconds) {
    // maxSeconds is the last whole second before TicksEnd, counted from 1970; larger values would
    // fall past year 30827.
    const uint64_t maxSeconds =
        static_cast<uint64_t>(TicksEnd / TicksPerSecond - EpochDifference - 1);
    if (seconds > maxSeconds) {
        throw KvDateException("Invalid time value to set.", -1);
    }
    // Cannot overflow, since seconds ≤ maxSeconds keeps the product below TicksEnd.
    uint64_t ticks = (seconds + EpochDifference) * TicksPerSecond;
    LocalTime t;
    int bias = 0;
    bool dl = false;
    fromSystemTime(ticks, t, zone, bias, dl);
    instant = ticks;
    local = t;
    utcMinutes = bias;
    daylight = dl;
}

uint64_t KvDate::getTime() const {
    // The instant is never negative here, so dividing drops the fraction; subtracting the epoch
    // gives a negative count before 1970.
    int64_t seconds = static_cast<int64_t>(instant) / TicksPerSecond - EpochDifference;
    return static_cast<uint64_t>(seconds);
}

void KvDate::parse(int year, int month, int day, int hour, int minute, int second,
                   const KvTimeZone& z) {
    // Days are checked against the month's length in that year, so 1900-02-29 is rejected because
    // 1900 is divisible by 100 and not by 400.
    if (year < MinYear || year > MaxYear || month < 1 || month > 12 || day < 1 ||
        day > static_cast<int>(getMaxDaysOfMonth(month, year)) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        throw KvDateException("Invalid date/time to parse.", -1);
    }
    LocalTime t{};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    uint64_t utc = 0;
    LocalTime out;
    int bias = 0;
    bool dl = false;
    // toSystemTime can throw; the members are assigned only after it returns.
    toSystemTime(static_cast<uint64_t>(toTicks(t)), utc, out, getTimeZone(z), bias, dl);
    local = out;
    instant = utc;
    utcMinutes = bias;
    daylight = dl;
}

const KvString& KvDate::format(const char* pattern, const KvTimeZone& z) const {
    LocalTime t;
    int bias = 0;
    bool dl = false;
    // The instant is converted again for the requested zone rather than using local, since that
    // zone may differ from the own one.
    fromSystemTime(instant, t, getTimeZone(z), bias, dl);
    format(t, pattern, result, z);
    return result;
}

const KvString& KvDate::format(TimeFormat f, const KvTimeZone& z) const {
    LocalTime t;
    if (f == ISO8601) {
        // The raw instant is broken down without any bias, so ISO8601 output is always UTC.
        breakDown(static_cast<int64_t>(instant), t);
    } else {
        int bias = 0;
        bool dl = false;
        fromSystemTime(instant, t, getTimeZone(z), bias, dl);
    }
    format(t, f, result, z);
    return result;
}

const KvString& KvDate::toString() const {
    return format("%d.%m.%Y / %H:%M:%S");
}

bool KvDate::isLeapYear(KvULong year) {
    // For example, 2000 is a leap year and 1900 is not.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

KvULong KvDate::getMaxDaysOfMonth(KvULong month, KvULong year) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return isLeapYear(year) ? 29 : 28;
    default:
        return 0;
    }
}

int KvDate::getDayOfWeek(int year, int month, int day) {
    int64_t days = daysFromCivil(year, month, day);
    // This uses the same Thursday-based formula as breakDown.
    return static_cast<int>((days % 7 + 7 + 4) % 7);
}

const char* KvDate::getDayName(int dayOfWeek) {
    return dayOfWeek >= 0 && dayOfWeek <= 6 ? DayNames[dayOfWeek] : "";
}

const char* KvDate::getMonthName(int month) {
    return month >= 1 && month <= 12 ? MonthNames[month - 1] : "";
}

void KvDate::format(const LocalTime& t, const char* pattern, KvString& out, const KvTimeZone&) {
    // Built by appending, so a copied date (whose result has no spare room) renders in full.
    out.truncate(0);
    if (pattern == nullptr) {
        return;
    }
    for (const char* p = pattern; *p != 0; p++) {
        if (*p != '%') {
            out.append(*p);
            continue;
        }
        // A "%" at the end of the pattern stops output right there.
        p++;
        switch (*p) {
        case 0:
            return;
        case 'd':
            appendNumber(out, "%.2u", t.day);
            break;
        case 'm':
            appendNumber(out, "%.2u", t.month);
            break;
        case 'Y':
            appendNumber(out, "%u", t.year);
            break;
        case 'y':
            appendNumber(out, "%.2u", t.year % 100u);
            break;
        case 'H':
            appendNumber(out, "%.2u", t.hour);
            break;
        case 'I':
            // Hours 13 to 23 become 1 to 11; 0 and 12 are kept as they are.
            appendNumber(out, "%.2u", t.hour > 12 ? t.hour - 12u : t.hour);
            break;
        case 'p':
            // Hour 12 counts as A.M under this test.
            out.append(t.hour <= 12 ? "A.M" : "P.M");
            break;
        case 'M':
            appendNumber(out, "%.2u", t.minute);
            break;
        case 'S':
            appendNumber(out, "%.2u", t.second);
            break;
        case 'a':
        case 'A':
            out.append(getDayName(t.dayOfWeek));
            break;
        case 'w':
            appendNumber(out, "%u", t.dayOfWeek);
            break;
        case '%':
            out.append('%');
            break;
        // Any other letter after "%" is dropped together with it.
        default:
            break;
        }
    }
}

void KvDate::format(const LocalTime& t, TimeFormat f, KvString& out, const KvTimeZone&) {
    // TimeFormat values other than the two below leave out empty.
    out.truncate(0);
    if (f == ASCTIME) {
        // %3u pads the day to three characters, giving e.g. "Jan  5".
        out.appendFormat("%.3s %.3s%3u %.2u:%.2u:%.2u %u", getDayName(t.dayOfWeek),
                         getMonthName(t.month), unsigned{t.day}, unsigned{t.hour},
                         unsigned{t.minute}, unsigned{t.second}, unsigned{t.year});
    } else if (f == ISO8601) {
        out.appendFormat("%.4u%.2u%.2uT%.2u%.2u%.2uZ", unsigned{t.year}, unsigned{t.month},
                         unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    }
}

const KvTimeZone& KvDate::fromSystemTime(uint64_t instant, LocalTime& time, const KvTimeZone& zone,
                                         int& bias, bool& daylight) {
    int64_t ticks = static_cast<int64_t>(instant);
    LocalTime standard;
    // The first pass applies only the standard offset to find an approximate local date; calcBias
    // then decides whether daylight time applies there and returns the total bias. The second pass
    // breaks down with that bias, since local = UTC − bias.
    breakDown(ticks - (zone.getBias() + zone.getStandardBias()) * TicksPerMinute, standard);
    bias = zone.calcBias(standard.year, standard.month, standard.day, standard.hour,
                         standard.minute, daylight);
    breakDown(ticks - bias * TicksPerMinute, time);
    return zone;
}

void KvDate::toSystemTime(uint64_t localInstant, uint64_t& instant, LocalTime& time,
                          const KvTimeZone& zone, int& bias, bool& daylight) {
    int64_t ticks = static_cast<int64_t>(localInstant);
    LocalTime t;
    breakDown(ticks, t);
    bool dl = false;
    // The bias is taken for the given wall-clock time, then added because UTC = local + bias.
    int b = zone.calcBias(t.year, t.month, t.day, t.hour, t.minute, dl);
    int64_t utc = ticks + b * TicksPerMinute;
    // Near the ends of the range the offset can carry the instant out of it.
    if (ticks < 0 || ticks >= TicksEnd || utc < 0 || utc >= TicksEnd) {
        throw KvDateException("Invalid date/time to parse.", -1);
    }
    instant = static_cast<uint64_t>(utc);
    time = t;
    bias = b;
    daylight = dl;
}

/*
 * Builds time zones from POSIX TZ rules and from the rule line that ends zone files of version 2
 * and later, and computes the bias in effect at a given local time. loadLocalTimeZone picks the
 * source from TZ and TZDIR; fromZoneFile reads the file through readFile and hands its last line
 * to fromPosixRule, and any failure leaves the default zone with bias 0. fromPosixRule stores the
 * daylight start as daylightDate and the end as standardDate, each a month, weekday and week rule.
 * calcBias turns these rules into minutes of the year through ruleDay and minuteOfYear.
 */
#include "kvbase/system/KvTimeZone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvDate.h"

namespace {

// The year range that getCurrentTimeZoneDay accepts; other years throw.
const int MinYear = 1601;
const int MaxYear = 30827;

// Day of the month of a rule, for any year; 0 for a week outside 1-5.
int ruleDay(int year, int month, int dayOfWeek, int week) {
    if (week < 1 || week > 5 || month < 1 || month > 12) {
        return 0;
    }
    // first is the weekday of the 1st, so day becomes the first date with the wanted weekday, and
    // week - 1 whole weeks are added. Example: first 3 and dayOfWeek 0 give day 5; week 2 gives
    // 12; week 5 gives 33, which steps back to 26 in a 31-day month, so week 5 means the last such
    // weekday.
    int first = KvDate::getDayOfWeek(year, month, 1);
    int day = 1 + ((dayOfWeek % 7 + 7 - first) % 7);
    day += 7 * (week - 1);
    int max = static_cast<int>(KvDate::getMaxDaysOfMonth(month, year));
    while (day > max) {
        day -= 7;
    }
    return day;
}

// Counts from 1 for 1 January; calcBias only compares values from this same function, so the
// offset cancels.
int dayOfYear(int year, int month, int day) {
    int n = day;
    for (int m = 1; m < month; m++) {
        n += static_cast<int>(KvDate::getMaxDaysOfMonth(m, year));
    }
    return n;
}

// Minutes since the start of the year; hours and minutes may lie outside their usual range.
long long minuteOfYear(int year, int month, int day, int hour, int minute) {
    // Example: 2 January at 03:30 gives (2 * 24 + 3) * 60 + 30 = 3090.
    return (static_cast<long long>(dayOfYear(year, month, day)) * 24 + hour) * 60 + minute;
}

long long ruleMinute(int year, const KvTimeZone::Date& rule) {
    int day = ruleDay(year, rule.month, rule.dayOfWeek, rule.week);
    return minuteOfYear(year, rule.month, day, rule.hour, rule.minute);
}

// --- POSIX TZ rules ----------------------------------------------------------------------

bool parseName(const char*& p, KvString& out) {
    const char* start = p;
    // The quoted form <...> allows any characters but >, such as signs and digits, and must not be
    // empty; the plain form needs at least three letters.
    if (*p == '<') {
        start = ++p;
        while (*p != 0 && *p != '>') {
            p++;
        }
        if (*p != '>' || p == start) {
            return false;
        }
        out.assign(start, static_cast<KvULong>(p - start));
        p++;
        return true;
    }
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        p++;
    }
    if (p - start < 3) {
        return false;
    }
    out.assign(start, static_cast<KvULong>(p - start));
    return true;
}

bool parseNumber(const char*& p, int max, int& value) {
    if (*p < '0' || *p > '9') {
        return false;
    }
    value = 0;
    // Fails as soon as the value passes max, which also keeps the sum from overflowing.
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > max) {
            return false;
        }
        p++;
    }
    return true;
}

// [+-]hh[:mm[:ss]] in seconds.
bool parseTime(const char*& p, int& seconds) {
    int sign = 1;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        p++;
    }
    int h = 0;
    int m = 0;
    int s = 0;
    // Hours up to 167 are allowed. Example: -5:30 gives -19800 seconds.
    if (!parseNumber(p, 167, h)) {
        return false;
    }
    if (*p == ':') {
        p++;
        if (!parseNumber(p, 59, m)) {
            return false;
        }
        if (*p == ':') {
            p++;
            if (!parseNumber(p, 59, s)) {
                return false;
            }
        }
    }
    seconds = sign * (h * 3600 + m * 60 + s);
    return true;
}

// One switch date. `mapped` is false for the Julian forms, which have no weekday rule.
bool parseRule(const char*& p, KvTimeZone::Date& date, bool& mapped) {
    // Without a /time part, the switch happens at 02:00.
    int seconds = 2 * 3600;
    mapped = false;
    if (*p == 'M') {
        p++;
        int m = 0;
        int w = 0;
        int d = 0;
        // Mm.w.d means month 1-12, week 1-5 and weekday 0-6; the chain stops at the first failure,
        // and the caller then gives up on the whole rule.
        if (!parseNumber(p, 12, m) || m < 1 || *p++ != '.' || !parseNumber(p, 5, w) || w < 1 ||
            *p++ != '.' || !parseNumber(p, 6, d)) {
            return false;
        }
        date = KvTimeZone::Date(m, d, w, 0, 0);
        mapped = true;
    } else {
        // The Jn and n forms are parsed and checked but leave date unset; mapped stays false, so
        // fromPosixRule drops the switch dates.
        if (*p == 'J') {
            p++;
        }
        int n = 0;
        if (!parseNumber(p, 365, n)) {
            return false;
        }
    }
    if (*p == '/') {
        p++;
        if (!parseTime(p, seconds)) {
            return false;
        }
    }
    // Example: /1:30 gives 5400 seconds, hour 1 and minute 30; a negative time gives a negative
    // hour, which minuteOfYear accepts.
    date.hour = seconds / 3600;
    date.minute = (seconds % 3600) / 60;
    return true;
}

bool readFile(const char* path, KvString& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Zone files are a few kilobytes; refuse anything that is not a plausible one.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024 * 1024) {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<KvULong>(st.st_size));
    KvULong total = 0;
    // A short read or an error other than EINTR ends the loop; the string is cut to the bytes
    // actually read, and the call still succeeds.
    while (total < static_cast<KvULong>(st.st_size)) {
        ssize_t n = ::read(fd, out.getBuf() + total, static_cast<size_t>(st.st_size) - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        total += static_cast<KvULong>(n);
    }
    ::close(fd);
    out.truncate(total);
    return true;
}

} // namespace

KvTimeZone::KvTimeZone() : bias(0), standardBias(0), daylightBias(0), daylightZone(false) {}

KvTimeZone::KvTimeZone(const char* name, int bias)
    : bias(bias), name(name != nullptr ? name : ""), standardBias(0), daylightBias(0),
      daylightZone(false) {}

KvTimeZone::KvTimeZone(const char* name, const char* daylightName, int bias,
                       const Date& standardDate, int standardBias, const Date& daylightDate,
                       int daylightBias)
    : bias(bias), name(name != nullptr ? name : ""),
      daylightName(daylightName != nullptr ? daylightName : ""), standardDate(standardDate),
      standardBias(standardBias), daylightDate(daylightDate), daylightBias(daylightBias),
      daylightZone(standardDate.month != 0) {}

KvTimeZone::KvTimeZone(const KvTimeZone& other) = default;

KvTimeZone& KvTimeZone::operator=(const KvTimeZone& other) = default;

int KvTimeZone::calcBias(int year, int month, int day, int hour, int minute, bool& daylight) const {
    daylight = false;
    // A zone without daylight time, or with a month outside 1-12 in either rule, always gets bias
    // + standardBias.
    if (!daylightZone || daylightDate.month < 1 || daylightDate.month > 12 ||
        standardDate.month < 1 || standardDate.month > 12) {
        return bias + standardBias;
    }
    long long t = minuteOfYear(year, month, day, hour, minute);
    long long d = ruleMinute(year, daylightDate);
    // The standard rule is given in daylight wall time; compared in standard time it comes
    // earlier by the difference of the two offsets, which is the real instant of the switch.
    long long s = ruleMinute(year, standardDate) + (daylightBias - standardBias);
    // With d before s, daylight time lies between the two switches; with d after s, as in the
    // southern hemisphere, it covers the end and the start of the year. Example for EST5EDT: bias
    // 300 and daylightBias -60 give 240 in daylight time and 300 otherwise.
    bool inDaylight = d <= s ? (t >= d && t < s) : (t >= d || t < s);
    if (inDaylight) {
        daylight = true;
        return bias + daylightBias;
    }
    return bias + standardBias;
}

KvULong KvTimeZone::getCurrentTimeZoneDay(KvULong year, KvULong month, KvULong dayOfWeek,
                                          KvULong week) {
    // Only the year and month throw; a week outside 1-5 returns 0, and dayOfWeek is reduced modulo
    // 7.
    if (year < static_cast<KvULong>(MinYear) || year > static_cast<KvULong>(MaxYear) || month < 1 ||
        month > 12) {
        throw KvDateException("Invalid date/time to parse.", -1);
    }
    if (week < 1 || week > 5) {
        return 0;
    }
    return static_cast<KvULong>(ruleDay(static_cast<int>(year), static_cast<int>(month),
                                        static_cast<int>(dayOfWeek % 7), static_cast<int>(week)));
}

bool KvTimeZone::fromPosixRule(const char* rule, KvTimeZone& zone) {
    if (rule == nullptr) {
        return false;
    }
    const char* p = rule;
    KvString stdName;
    KvString dstName;
    int stdOffset = 0;
    if (!parseName(p, stdName) || !parseTime(p, stdOffset)) {
        return false;
    }
    // Offsets are in seconds and biases in minutes. Example: EST5 gives 18000 seconds and bias
    // 300.
    int stdBias = stdOffset / 60;
    if (*p == 0) {
        zone = KvTimeZone(stdName, stdBias);
        return true;
    }
    if (!parseName(p, dstName)) {
        return false;
    }
    // Without an explicit daylight offset, daylight time is one hour ahead: EST5EDT gives 14400
    // seconds.
    int dstOffset = stdOffset - 3600;
    if (*p != ',' && *p != 0) {
        if (!parseTime(p, dstOffset)) {
            return false;
        }
    }
    Date start;
    Date end;
    bool startMapped = false;
    bool endMapped = false;
    if (*p == 0) {
        // No rule given: the customary default of the C library.
        start = Date(3, 0, 2, 2, 0);
        end = Date(11, 0, 1, 2, 0);
        startMapped = true;
        endMapped = true;
    } else {
        if (*p++ != ',' || !parseRule(p, start, startMapped) || *p++ != ',' ||
            !parseRule(p, end, endMapped) || *p != 0) {
            return false;
        }
    }
    if (!startMapped || !endMapped) {
        // Julian rules keep both names but no switch dates; a standardDate month of 0 makes the
        // zone one without daylight time.
        zone = KvTimeZone(stdName, dstName, stdBias, Date(), 0, Date(), 0);
        return true;
    }
    // The end rule becomes the standard date and the start rule the daylight date; daylightBias is
    // the difference of the two biases, -60 for EST5EDT.
    zone = KvTimeZone(stdName, dstName, stdBias, end, 0, start, dstOffset / 60 - stdBias);
    return true;
}

bool KvTimeZone::fromZoneFile(const char* path, KvTimeZone& zone) {
    KvString data;
    if (path == nullptr || !readFile(path, data)) {
        return false;
    }
    const char* buf = data;
    KvULong n = data.length();
    // Version 2 and later files end in "\n<POSIX rule>\n"; the rule itself holds no line feed.
    if (n < 6 || std::memcmp(buf, "TZif", 4) != 0 || buf[4] < '2' || buf[n - 1] != '\n') {
        return false;
    }
    // Scans back from the final line feed to the one before it; start == 0 means there is no
    // earlier line feed, and start == end an empty rule line, and both give no zone.
    KvULong end = n - 1;
    KvULong start = end;
    while (start > 0 && buf[start - 1] != '\n') {
        start--;
    }
    if (start == 0 || start == end) {
        return false;
    }
    KvString rule;
    rule.assign(buf, start, end);
    return fromPosixRule(rule, zone);
}

KvTimeZone KvTimeZone::loadLocalTimeZone() {
    KvTimeZone zone;
    const char* tz = std::getenv("TZ");
    // An unset TZ reads /etc/localtime, an empty TZ keeps the default zone, and a leading : is
    // skipped.
    if (tz == nullptr) {
        fromZoneFile("/etc/localtime", zone);
        return zone;
    }
    if (*tz == 0) {
        return zone;
    }
    const char* name = *tz == ':' ? tz + 1 : tz;
    if (*name == '/') {
        fromZoneFile(name, zone);
        return zone;
    }
    const char* dir = std::getenv("TZDIR");
    // A relative name is looked up under TZDIR or /usr/share/zoneinfo, for example Europe/Berlin;
    // when no such file yields a zone, the name itself is parsed as a POSIX rule.
    KvString path(dir != nullptr && *dir != 0 ? dir : "/usr/share/zoneinfo");
    path.append('/');
    path.append(name);
    if (fromZoneFile(path, zone)) {
        return zone;
    }
    fromPosixRule(name, zone);
    return zone;
}

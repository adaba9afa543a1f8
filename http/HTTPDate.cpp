/*
 * Formats and parses the date text of HTTP headers. formatHttpDate splits the seconds with
 * gmtime_r and builds a strftime pattern with the weekday and month names already filled in, so
 * strftime adds only numbers. formatHttpDateNow keeps the text of the current second for each
 * thread. parseHttpDate tries the three forms in turn with sscanf, checks the fields and turns
 * them into seconds with timegm.
 */
#include "http/HTTPDate.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void formatHttpDate(int64_t seconds, KvString& out) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) {
        out.clear();
        return;
    }
    // The names are filled in by hand: strftime's own would follow the locale.
    char pattern[64];
    // Example: 784111777 gives tm_wday 0 and tm_mon 10, so the pattern is "Sun, %d Nov %Y %H:%M:%S
    // GMT" (each "%%" becomes "%"), and strftime then gives "Sun, 06 Nov 1994 08:49:37 GMT".
    std::snprintf(pattern, sizeof pattern, "%s, %%d %s %%Y %%H:%%M:%%S GMT",
                  WEEKDAYS[parts.tm_wday % 7], MONTHS[parts.tm_mon % 12]);
    char text[64];
    // strftime returns 0 for a text that does not fit, which leaves out empty.
    const size_t n = std::strftime(text, sizeof text, pattern, &parts);
    out.assign(text, static_cast<KvULong>(n));
}

void formatHttpDateNow(KvString& out) {
    // One text per second and thread.
    thread_local int64_t cachedSecond = -1;
    thread_local char cached[64];
    thread_local KvULong cachedLength = 0;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now != cachedSecond) {
        KvString text;
        formatHttpDate(now, text);
        // The check keeps memcpy inside the 64-byte buffer; a text that would not fit is cached as
        // empty.
        cachedLength = text.length() < sizeof cached ? text.length() : 0;
        std::memcpy(cached, text.c_str(), cachedLength);
        cachedSecond = now;
    }
    out.assign(cached, cachedLength);
}

namespace {

// The match is exact and case-sensitive: "Nov" gives 10, while "nov" or "Novem" gives -1.
int monthIndex(const char* name) {
    for (int i = 0; i < 12; i++) {
        if (std::strncmp(name, MONTHS[i], 3) == 0 && name[3] == 0) {
            return i;
        }
    }
    return -1;
}

bool weekdayKnown(const char* name, bool longForm) {
    static constexpr const char* LONG[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; i++) {
        if (std::strcmp(name, longForm ? LONG[i] : WEEKDAYS[i]) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool parseHttpDate(const char* text, int64_t& seconds) {
    char weekday[16] = {};
    char month[4] = {};
    char zone[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int used = 0;
    const size_t length = std::strlen(text);
    // %n counts the characters read without adding to sscanf's result, so 8 means every field
    // matched; comparing it with length below refuses trailing text such as "... GMTx".
    if (std::sscanf(text, "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", weekday, &day, month, &year, &hour,
                    &minute, &second, zone, &used) == 8 &&
        weekdayKnown(weekday, false) && std::strcmp(zone, "GMT") == 0) {
        // the preferred form
    } else if (std::sscanf(text, "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", weekday, &day,
                           month, &year, &hour, &minute, &second, zone, &used) == 8 &&
               weekdayKnown(weekday, true) && std::strcmp(zone, "GMT") == 0) {
        // Two-digit years: the century that puts the date nearest to now, as mail does.
        year += year < 70 ? 2000 : 1900;
    } else if (std::sscanf(text, "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour,
                           &minute, &second, &year, &used) == 7 &&
               weekdayKnown(weekday, false)) {
        // the C library's form
    } else {
        return false;
    }
    const int mon = monthIndex(month);
    // A second of 60 is taken for a leap second. timegm reads neither tm_wday nor tm_yday, so the
    // weekday name only has to be a known one.
    if (static_cast<size_t>(used) != length || mon < 0 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60 || year < 1900) {
        return false;
    }
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = mon;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    seconds = static_cast<int64_t>(timegm(&parts));
    return true;
}

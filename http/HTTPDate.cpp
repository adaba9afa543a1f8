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
    std::snprintf(pattern, sizeof pattern, "%s, %%d %s %%Y %%H:%%M:%%S GMT",
                  WEEKDAYS[parts.tm_wday % 7], MONTHS[parts.tm_mon % 12]);
    char text[64];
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
        cachedLength = text.length() < sizeof cached ? text.length() : 0;
        std::memcpy(cached, text.c_str(), cachedLength);
        cachedSecond = now;
    }
    out.assign(cached, cachedLength);
}

#ifndef HTTP_HTTPDATE_H
#define HTTP_HTTPDATE_H

#include <cstdint>

#include "kvbase/core/KvString.h"

// HTTP date text of `seconds` since 1970 UTC, e.g. "Sun, 06 Nov 1994 08:49:37 GMT": always
// UTC and English names, whatever the locale.
void formatHttpDate(int64_t seconds, KvString& out);
// The HTTP date text of now.
void formatHttpDateNow(KvString& out);
// Seconds since 1970 UTC of an HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37
// GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"); false for anything else.
bool parseHttpDate(const char* text, int64_t& seconds);

#endif

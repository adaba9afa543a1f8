/*
 * Implements the SQL base's exception flag and its two static text helpers. parseDateTime turns
 * scanned numbers into a KvDate, or into the epoch if it cannot, and formatQueryString copies text
 * with each apostrophe doubled.
 */
#include "kvbase/sql/KvSQLBase.h"

#include <cstdio>
#include <cstring>

#include "kvbase/core/KvException.h"

KvSQLBase::KvSQLBase() : exception(true) {}

KvSQLBase::KvSQLBase(const KvSQLBase& other) = default;

KvSQLBase& KvSQLBase::operator=(const KvSQLBase& other) = default;

KvSQLBase::~KvSQLBase() = default;

void KvSQLBase::init(const KvSQLBase* other) {
    if (other != nullptr) {
        exception = other->exception;
    }
}

bool KvSQLBase::parseDateTime(const char* text, KvDate& date) {
    unsigned v[6] = {0, 0, 0, 0, 0, 0};
    // sscanf returns how many numbers it stored and stops at the first mismatch. Unread fields
    // stay 0, so three numbers alone give midnight of that day.
    int n = text != nullptr
                ? std::sscanf(text, "%u-%u-%u %u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
                : 0;
    if (n >= 3) {
        try {
            date.parse(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                       static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]),
                       KvDate::TIME_ZONE_DEFAULT);
            return true;
        } catch (const KvDateException&) {
            // falls through to the epoch
        }
    }
    date.setTime(0);
    return false;
}

void KvSQLBase::formatQueryString(const char* text, KvString& out, bool nullable) {
    out.clear();
    if (text == nullptr || (nullable && std::strcmp(text, "NULL") == 0)) {
        return;
    }
    size_t n = std::strlen(text);
    size_t quotes = 0;
    for (size_t i = 0; i < n; i++) {
        quotes += text[i] == '\'';
    }
    out.resize(static_cast<KvULong>(n + quotes));
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '\'') {
            out.append(static_cast<int>('\''));
        }
        // The unsigned char cast stops bytes above 127 from becoming negative ints. For example,
        // "it's" (4 bytes, 1 quote) becomes "it''s".
        out.append(static_cast<int>(static_cast<unsigned char>(text[i])));
    }
}

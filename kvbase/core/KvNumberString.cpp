/*
 * Builds the text of an int or a KvULong with a caller-given printf format in a 129-byte buffer,
 * and records which of the two kinds produced it; copies carry the kind along.
 */
#include "kvbase/core/KvNumberString.h"

#include <cstdio>

namespace {
constexpr KvULong NumberSize = 128;
}

KvNumberString::KvNumberString(int value, const char* format) : KvString(), numberType(TypeInt) {
    initialize(NumberSize);
    int n = std::snprintf(buf, cap, format, value);
    // snprintf returns the uncut length; truncate clamps it to 128, and an error leaves the text
    // empty.
    truncate(n < 0 ? 0 : static_cast<KvULong>(n));
}

KvNumberString::KvNumberString(KvULong value, const char* format)
    : KvString(), numberType(TypeULong) {
    initialize(NumberSize);
    int n = std::snprintf(buf, cap, format, value);
    truncate(n < 0 ? 0 : static_cast<KvULong>(n));
}

KvNumberString::KvNumberString(const KvNumberString& other)
    : KvString(other), numberType(other.numberType) {}

KvNumberString::~KvNumberString() = default;

KvNumberString& KvNumberString::operator=(const KvNumberString& other) {
    KvString::operator=(other);
    numberType = other.numberType;
    return *this;
}

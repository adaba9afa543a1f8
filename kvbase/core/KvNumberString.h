#ifndef KVBASE_CORE_KVNUMBERSTRING_H
#define KVBASE_CORE_KVNUMBERSTRING_H

#include "kvbase/core/KvString.h"

// Text of one number (at most 128 characters) that remembers the kind of number it came from.
class KvNumberString : public KvString {
public:
    enum NumberType : uint32_t { TypeNone = 0, TypeInt = 1, TypeLong = 2, TypeULong = 3 };

    KvNumberString(int value, const char* format);
    KvNumberString(KvULong value, const char* format);
    KvNumberString(const KvNumberString& other);
    ~KvNumberString() override;

    KvNumberString& operator=(const KvNumberString& other);

    NumberType getNumberType() const { return numberType; }

private:
    NumberType numberType;
};

#endif

#ifndef KVBASE_SYSTEM_KVRESOURCESTRING_H
#define KVBASE_SYSTEM_KVRESOURCESTRING_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// A string loaded by number from the program's string table.
//
// A program registers its table once at start-up (setStringTable); the table is not copied and
// must stay alive while strings are loaded. A missing or empty entry loads the empty string.
class KvResourceString : public KvString {
public:
    struct Entry {
        KvULong id;
        const char* text;
    };

    KvResourceString();
    // Empty with room for size characters (a size, not a resource identifier).
    explicit KvResourceString(KvULong size);
    KvResourceString(const KvResourceString& other);
    ~KvResourceString() override;
    KvResourceString& operator=(const KvResourceString& other);

    KvString& operator=(KvULong id) { return loadResource(id); }
    using KvString::operator=;

    // Loads string id into the buffer: a buffer below 2 bytes first becomes 256 bytes; longer
    // texts are cut to the capacity - 1.
    KvString& loadResource(KvULong id);

    // Replaces the program's string table; null (or count 0) removes it.
    static void setStringTable(const Entry* table, KvULong count);
};

#endif

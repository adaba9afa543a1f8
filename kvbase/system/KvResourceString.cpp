/*
 * Copies texts looked up by numeric id from a process-wide table that setStringTable() installs. A
 * mutex guards both the lookup and the replacement of the table.
 */
#include "kvbase/system/KvResourceString.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex tableLock;
const KvResourceString::Entry* stringTable = nullptr;
KvULong stringCount = 0;

const char* findString(KvULong id) {
    std::lock_guard<std::mutex> guard(tableLock);
    for (KvULong i = 0; i < stringCount; i++) {
        if (stringTable[i].id == id) {
            return stringTable[i].text;
        }
    }
    return nullptr;
}

} // namespace

KvResourceString::KvResourceString() {}

KvResourceString::KvResourceString(KvULong size) {
    initialize(size);
}

KvResourceString::KvResourceString(const KvResourceString& other) : KvString(other) {}

KvResourceString::~KvResourceString() {}

KvResourceString& KvResourceString::operator=(const KvResourceString& other) {
    KvString::operator=(other);
    return *this;
}

KvString& KvResourceString::loadResource(KvULong id) {
    if (getBufLength() < 2) {
        resize(255);
    }
    const char* text = findString(id);
    KvULong n = text != nullptr ? static_cast<KvULong>(std::strlen(text)) : 0;
    if (n == 0) {
        clear();
        return *this;
    }
    // The text is cut to the buffer's capacity less one byte; with a buffer length of 10, a
    // 20-character text keeps 9 characters.
    if (n > getBufLength() - 1) {
        n = getBufLength() - 1;
    }
    std::memcpy(getBuf(), text, n);
    truncate(n);
    return *this;
}

void KvResourceString::setStringTable(const Entry* table, KvULong count) {
    std::lock_guard<std::mutex> guard(tableLock);
    // Only the pointer is stored, so the caller's array must outlive every lookup. A null table
    // and a zero count both leave an empty table.
    stringTable = count != 0 ? table : nullptr;
    stringCount = table != nullptr ? count : 0;
}

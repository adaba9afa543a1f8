/*
 * Splits a text into this list's entries at each occurrence of a delimiter string. parse() empties
 * the list and walks the text with strstr. It appends each piece, trimmed if asked, and then puts
 * the cursor on the head.
 */
#include "kvbase/core/KvStringTokenizer.h"

#include <cstring>

KvStringTokenizer::KvStringTokenizer() = default;

KvStringTokenizer::KvStringTokenizer(const char* text, const char* delimiter, bool trim) {
    parse(text, delimiter, trim);
}

KvStringTokenizer::KvStringTokenizer(const KvStringTokenizer& other) = default;

KvStringTokenizer::~KvStringTokenizer() = default;

KvStringTokenizer& KvStringTokenizer::operator=(const KvStringTokenizer& other) {
    KvLinkedList<KvString, const char*>::operator=(other);
    return *this;
}

KvULong KvStringTokenizer::parse(const char* text, const char* delimiter, bool trim) {
    removeAll();
    // An empty delimiter occurs nowhere (searching for it would never advance).
    if (text == nullptr || delimiter == nullptr || *delimiter == 0) {
        return 0;
    }
    size_t delimiterLength = std::strlen(delimiter);
    // Adds an empty entry first and fills it afterwards; if assigning or trimming throws, the
    // entry is removed again so no half-built token stays in the list while the exception passes
    // on.
    auto addToken = [this, trim](const char* from, size_t n) {
        KvEntry* e = add("");
        try {
            e->value.assign(from, static_cast<KvULong>(n));
            if (trim) {
                e->value.trim();
            }
        } catch (...) {
            remove(e);
            throw;
        }
    };
    const char* p = text;
    bool found = false;
    for (const char* q = std::strstr(p, delimiter); q != nullptr; q = std::strstr(p, delimiter)) {
        addToken(p, static_cast<size_t>(q - p));
        p = q + delimiterLength;
        found = true;
    }
    // The rest after the last delimiter is a token too, so "a." with "." gives "a" and "". A text
    // with no delimiter adds nothing.
    if (found) {
        addToken(p, std::strlen(p));
    }
    current = first;
    return count;
}

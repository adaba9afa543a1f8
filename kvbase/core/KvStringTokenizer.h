#ifndef KVBASE_CORE_KVSTRINGTOKENIZER_H
#define KVBASE_CORE_KVSTRINGTOKENIZER_H

#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// List of the tokens of a text split at a delimiter string. A text without the delimiter gives
// no tokens at all; n occurrences give n + 1 tokens (empty ones included). An empty delimiter
// never occurs. After parse() the cursor stands on the first token.
class KvStringTokenizer : public KvLinkedList<KvString, const char*> {
public:
    KvStringTokenizer();
    KvStringTokenizer(const char* text, const char* delimiter, bool trim);
    KvStringTokenizer(const KvStringTokenizer& other);
    ~KvStringTokenizer() override;

    KvStringTokenizer& operator=(const KvStringTokenizer& other);

    // Replaces the tokens with those of `text`; returns their number.
    KvULong parse(const char* text, const char* delimiter, bool trim);
};

#endif

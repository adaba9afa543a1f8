#ifndef KVBASE_SYSTEM_KVINITFILE_H
#define KVBASE_SYSTEM_KVINITFILE_H

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

class KvFile;

// Settings file of "key <separator> value" lines; lines starting with "#" are comments.
// Pairs keep the order in which their keys first appeared; keys are case-sensitive.
class KvInitFile {
public:
    using Table = KvHashtable<KvString, KvString, const char*, const KvString&>;

    KvInitFile();
    KvInitFile(const KvInitFile& other);
    KvInitFile& operator=(const KvInitFile& other);
    virtual ~KvInitFile();

    // Reads the file (plain path or repository name) and merges its pairs into the table.
    void open(const char* path, const char* separator);
    // Writes every pair as key, separator, value and "\r\n". The file is replaced atomically:
    // written to a temporary file in the same directory, then renamed over the old one.
    void save(const char* path, const char* separator);
    // Removes all pairs.
    void close();

    // Never null: "" when the key is absent.
    const char* getValue(const char* key) const;
    // atoi rules; 0 when absent.
    int getIntValue(const char* key) const;
    // True when the value, lower-cased, is "true".
    bool getFlagValue(const char* key) const;

    void putValue(const char* key, const char* value);
    void putValue(const char* key, int value);
    void putValue(const char* key, KvULong value);
    void putValue(const char* key, bool value);
    void putValue(const char* key, double value, int decimals);

    KvULong size() const { return table.size(); }

private:
    static void read(KvFile& file, Table& table, const char* separator);

    Table table;
};

#endif

#ifndef KVBASE_CORE_KVHASHTABLE_H
#define KVBASE_CORE_KVHASHTABLE_H

#include <cstdint>
#include <cstring>

#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"

// Key hashing and equality for the table. String keys: sum of the bytes taken as signed values,
// 16-bit wrap-around; equality is case-sensitive C-string equality. Integer keys: multiplicative
// hash of the low 16 bits, 0 to 255.
inline uint16_t kvHashKey(const char* key) {
    uint16_t h = 0;
    for (const char* p = key; *p != 0; p++) {
        h = static_cast<uint16_t>(h + static_cast<signed char>(*p));
    }
    return h;
}
inline uint16_t kvHashKey(const KvString& key) {
    return kvHashKey(key.c_str());
}
inline uint16_t kvHashKey(KvULong key) {
    uint16_t k = static_cast<uint16_t>(key & 0xFFFF);
    uint16_t h = static_cast<uint16_t>(k * 40503u);
    return static_cast<uint16_t>(h >> 8);
}
inline bool kvKeyEquals(const KvString& stored, const char* key) {
    return std::strcmp(stored.c_str(), key) == 0;
}
inline bool kvKeyEquals(const KvString& stored, const KvString& key) {
    return std::strcmp(stored.c_str(), key.c_str()) == 0;
}
inline bool kvKeyEquals(KvULong stored, KvULong key) {
    return stored == key;
}

// Chained hash table with a fixed array of 100 buckets that also keeps its entries in insertion
// order. K and V are stored by value; KARG and VARG are the argument types (for KvString keys
// KARG is `const char*`).
//
// Iteration, in insertion order (a replaced value keeps its place):
//   while (table.hasMoreElements()) { k = table.currentKey(); v = table.currentValue(); }
template <class K, class V, class KARG, class VARG> class KvHashtable {
public:
    static constexpr int BucketCount = 100;

    class KvHash;
    using OrderList = KvLinkedList<KvHash*, KvHash*>;

    class KvHash {
    public:
        KvHash(uint16_t h, KARG k, VARG v)
            : hash(h), key(k), value(v), prev(nullptr), next(nullptr), orderEntry(nullptr) {}
        uint16_t hash;
        K key;
        V value;
        KvHash* prev;
        KvHash* next;
        typename OrderList::KvEntry* orderEntry;
    };

    KvHashtable() : buckets(newBuckets()), currentEntry(nullptr) {}
    KvHashtable(const KvHashtable& other) : buckets(newBuckets()), currentEntry(nullptr) {
        try {
            copyFrom(other);
        } catch (...) {
            destroy();
            throw;
        }
    }
    KvHashtable& operator=(const KvHashtable& other) {
        if (this != &other) {
            removeAll();
            copyFrom(other);
        }
        return *this;
    }
    virtual ~KvHashtable() { destroy(); }

    // Replaces the value of an existing key (result null, place kept) or adds a new entry.
    KvHash* put(KARG key, VARG value) {
        KvHash* e = add(key, value, buckets, true);
        if (e != nullptr) {
            try {
                e->orderEntry = order.add(e);
            } catch (...) {
                unlink(e);
                delete e;
                throw;
            }
        }
        return e;
    }

    V* get(KARG key, KvHash** entry = nullptr) const {
        KvHash* e = find(key, buckets);
        if (entry != nullptr) {
            *entry = e;
        }
        return e != nullptr ? &e->value : nullptr;
    }
    bool containsKey(KARG key) const { return find(key, buckets) != nullptr; }

    bool remove(KARG key) {
        KvHash* e = find(key, buckets);
        if (e == nullptr) {
            return false;
        }
        if (currentEntry == e) {
            currentEntry = nullptr;
        }
        order.remove(e->orderEntry);
        unlink(e);
        delete e;
        return true;
    }

    void removeAll() {
        KvHash** fresh = newBuckets();
        destroy();
        buckets = fresh;
        order.removeAll();
        currentEntry = nullptr;
    }

    KvULong size() const { return order.size(); }

    bool hasMoreElements() {
        if (!order.hasMoreElements()) {
            return false;
        }
        currentEntry = order.nextValue();
        return true;
    }
    // Rewinds the iteration to the first entry.
    void reset() { order.reset(); }
    // Precondition: the last hasMoreElements() returned true.
    const K& currentKey() const { return currentEntry->key; }
    V& currentValue() const { return currentEntry->value; }
    KvHash* getCurrentEntry() const { return currentEntry; }

protected:
    static int bucketOf(uint16_t hash) { return hash % BucketCount; }

    static KvHash* add(KARG key, VARG value, KvHash** buckets, bool replace) {
        if (replace) {
            KvHash* old = find(key, buckets);
            if (old != nullptr) {
                old->value = value;
                return nullptr;
            }
        }
        uint16_t h = kvHashKey(key);
        KvHash* e = new KvHash(h, key, value);
        KvHash*& head = buckets[bucketOf(h)];
        e->next = head;
        if (head != nullptr) {
            head->prev = e;
        }
        head = e;
        return e;
    }

    static KvHash* find(KARG key, KvHash** buckets) {
        uint16_t h = kvHashKey(key);
        for (KvHash* e = buckets[bucketOf(h)]; e != nullptr; e = e->next) {
            if (e->hash == h && kvKeyEquals(e->key, key)) {
                return e;
            }
        }
        return nullptr;
    }

    KvHash** buckets;
    OrderList order;
    KvHash* currentEntry;

private:
    static KvHash** newBuckets() { return new KvHash*[BucketCount](); }

    void unlink(KvHash* e) {
        if (e->prev != nullptr) {
            e->prev->next = e->next;
        } else {
            buckets[bucketOf(e->hash)] = e->next;
        }
        if (e->next != nullptr) {
            e->next->prev = e->prev;
        }
    }

    void destroy() {
        if (buckets == nullptr) {
            return;
        }
        for (int i = 0; i < BucketCount; i++) {
            KvHash* e = buckets[i];
            while (e != nullptr) {
                KvHash* next = e->next;
                delete e;
                e = next;
            }
        }
        delete[] buckets;
        buckets = nullptr;
    }

    void copyFrom(const KvHashtable& other) {
        for (auto* n = other.order.getFirst(); n != nullptr; n = n->next) {
            put(n->value->key, n->value->value);
        }
        other.rewind();
    }
    void rewind() const { const_cast<OrderList&>(order).reset(); }
};

#endif

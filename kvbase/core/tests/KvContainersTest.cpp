/*
 * Exercises the cursor-based containers: the linked list's walking, marking, removal, copying and
 * sorting; the hashtable's hash function, chaining, replacement and copies; and the tokenizer over
 * a table of texts. Most checks read a container through its own cursor via drain(), so they also
 * fix where the cursor stands after each operation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvbase/core/KvHashtable.h"
#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvSorter.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvStringTokenizer.h"

namespace {

using StringList = KvLinkedList<KvString, const char*>;
using StringTable = KvHashtable<KvString, KvString, const char*, const KvString&>;
using IdTable = KvHashtable<KvULong, int, KvULong, int>;

// Collects the values from the cursor to the end. Once hasMoreElements() has reported the end the
// list is rewound, so a second drain() sees every value again.
template <class List> std::vector<std::string> drain(List& list) {
    std::vector<std::string> out;
    while (list.hasMoreElements()) {
        out.push_back(list.nextValue());
    }
    return out;
}

using Strings = std::vector<std::string>;

StringList abc() {
    StringList l;
    l.add("a");
    l.add("b");
    l.add("c");
    return l;
}

TEST(KvLinkedList, CursorWalksAndRewinds) {
    StringList empty;
    EXPECT_FALSE(empty.hasMoreElements());
    EXPECT_EQ(nullptr, empty.getCurrent());
    EXPECT_EQ(0u, empty.size());

    StringList l;
    l.add("a");
    l.add("b");
    l.add("c");
    EXPECT_STREQ("a", l.nextValue()); // the cursor stands on the first element after add
    EXPECT_STREQ("b", l.nextValue());
    EXPECT_STREQ("c", l.nextValue());
    EXPECT_FALSE(l.hasMoreElements());
    // After hasMoreElements() has returned false the cursor is back on the head, so the walk
    // starts over.
    EXPECT_STREQ("a", l.nextValue());
    EXPECT_EQ((Strings{"b", "c"}), drain(l));
    EXPECT_EQ((Strings{"a", "b", "c"}), drain(l));

    l.setLast();
    Strings back;
    while (l.hasPrevElements()) {
        back.push_back(l.prevValue());
    }
    EXPECT_EQ((Strings{"c", "b", "a"}), back);
    EXPECT_STREQ("c", l.prevValue()); // rewound to the tail

    l.reset();
    l.nextValue();
    // The cursor stands on "b" here, so the reset() below returns to this mark.
    l.mark();
    l.nextValue();
    l.reset();
    EXPECT_STREQ("b", l.nextValue());
}

TEST(KvLinkedList, RemoveAdjustsEnds) {
    StringList l = abc();
    // remove(n) takes n entries from the head: removing two of three leaves only "c", and the new
    // head has no predecessor.
    l.remove(2);
    EXPECT_EQ(1u, l.size());
    EXPECT_EQ(l.getFirst(), l.getLast());
    EXPECT_STREQ("c", l.getFirst()->value);
    EXPECT_EQ(nullptr, l.getFirst()->prev);
    // A count larger than the size just empties the list, and removing from an empty list does
    // nothing.
    l.remove(5);
    EXPECT_EQ(0u, l.size());
    EXPECT_EQ(nullptr, l.getFirst());
    EXPECT_EQ(nullptr, l.getLast());
    l.remove(1);
    EXPECT_FALSE(l.hasMoreElements());
    l.add("x"); // usable again after emptying
    EXPECT_EQ((Strings{"x"}), drain(l));

    StringList m = abc();
    m.nextValue(); // cursor on "b"
    m.mark();
    // Removing the node under the cursor moves the cursor to its successor.
    m.remove(m.getCurrent());
    EXPECT_STREQ("c", m.nextValue());
    m.remove(m.getLast());
    EXPECT_STREQ("a", m.getLast()->value);
    EXPECT_EQ(nullptr, m.getLast()->next);
    m.reset(); // the mark moved to the successor of "b", then that node went too
    EXPECT_EQ((Strings{"a"}), drain(m));
}

TEST(KvLinkedList, CopyResetsSourceCursor) {
    StringList src = abc();
    src.nextValue(); // cursor on the second element
    // The copy has its own values and starts at its head. Making it also rewinds src, so
    // src.nextValue() gives "a" again rather than "b".
    StringList copy(src);
    EXPECT_EQ((Strings{"a", "b", "c"}), drain(copy));
    EXPECT_STREQ("a", src.nextValue());
    src.getFirst()->value = "changed";
    EXPECT_STREQ("a", copy.getFirst()->value);

    StringList assigned;
    assigned.add("old");
    src.nextValue();
    // Assignment drops the old entries and, as with copying, rewinds the source.
    assigned = src;
    EXPECT_EQ((Strings{"changed", "b", "c"}), drain(assigned));
    EXPECT_STREQ("changed", src.nextValue());

    KvLinkedList<KvString, const KvString&> byRef;
    byRef.add(KvString("r"));
    EXPECT_EQ(KvString("r"), byRef.nextValue());
}

class Descending : public KvSorter<KvString> {
public:
    int compare(const KvString& a, const KvString& b) override { return b.compare(a); }
};

TEST(KvLinkedList, SortMovesValuesNotNodes) {
    StringList l;
    l.add("b");
    l.add("c");
    l.add("a");
    auto* head = l.getFirst();
    Descending sorter;
    // With this reversed comparison the values come out a, b, c. The head is still the same node,
    // so sorting moves values between nodes.
    l.sort(sorter);
    EXPECT_EQ(head, l.getFirst());
    EXPECT_EQ((Strings{"a", "b", "c"}), drain(l));
    StringList empty;
    empty.sort(sorter);
    EXPECT_EQ(0u, empty.size());
}

TEST(KvHashtable, HashValues) {
    // The string hash adds the bytes, so "ab" and "ba" both give 97 + 98 = 195 and share a bucket.
    // Bytes count as signed, so 0xE9 adds -23.
    EXPECT_EQ(195, kvHashKey("ab"));
    EXPECT_EQ(195, kvHashKey("ba"));
    EXPECT_EQ(static_cast<uint16_t>(-23 + 97), kvHashKey("\xE9"
                                                         "a"));
    EXPECT_EQ(158, kvHashKey(KvULong(1)));
    EXPECT_EQ(0, kvHashKey(KvULong(0)));
    EXPECT_EQ(0, kvHashKey(KvULong(65536)));
}

TEST(KvHashtable, SharedBucketAndReplace) {
    StringTable t;
    // put() returns an entry for a new key and nullptr when it replaces an existing value, as the
    // second put of "ab" below shows.
    EXPECT_NE(nullptr, t.put("ab", KvString("1")));
    EXPECT_NE(nullptr, t.put("ba", KvString("2")));
    EXPECT_NE(nullptr, t.put("c", KvString("3")));
    StringTable::KvHash* e = nullptr;
    ASSERT_NE(nullptr, t.get("ab", &e));
    EXPECT_EQ(KvString("1"), *t.get("ab"));
    EXPECT_EQ(195, e->hash);
    EXPECT_EQ(KvString("2"), *t.get("ba"));
    EXPECT_EQ(nullptr, t.get("AB"));

    EXPECT_EQ(nullptr, t.put("ab", KvString("one")));
    EXPECT_EQ(3u, t.size());
    Strings order;
    // hasMoreElements() advances the cursor, and currentKey() and currentValue() read the entry it
    // stands on. The walk follows insertion order, and replacing "ab" kept its place.
    while (t.hasMoreElements()) {
        order.push_back(std::string(t.currentKey()) + "=" + std::string(t.currentValue()));
    }
    EXPECT_EQ((Strings{"ab=one", "ba=2", "c=3"}), order);

    EXPECT_EQ(nullptr, t.get("zz", &e));
    EXPECT_EQ(nullptr, e);
    EXPECT_FALSE(t.remove("zz"));
    EXPECT_TRUE(t.remove("ba")); // head of the shared chain
    EXPECT_FALSE(t.containsKey("ba"));
    EXPECT_TRUE(t.containsKey("ab"));
    EXPECT_TRUE(t.remove("ab"));
    EXPECT_FALSE(t.containsKey("ab"));
    EXPECT_EQ(1u, t.size());
    EXPECT_TRUE(t.hasMoreElements());
    EXPECT_EQ(KvString("c"), t.currentKey());
    EXPECT_FALSE(t.hasMoreElements());

    t.removeAll();
    EXPECT_EQ(0u, t.size());
    EXPECT_FALSE(t.hasMoreElements());
    t.put("c", KvString("again"));
    EXPECT_EQ(KvString("again"), *t.get("c"));
}

TEST(KvHashtable, IntegerKeysAndCopies) {
    IdTable t;
    t.put(0, 10);
    // 0 and 65536 both hash to 0, so removing 0 must leave 65536 reachable in the shared chain.
    t.put(65536, 20); // same hash as 0
    t.put(1, 30);
    EXPECT_EQ(10, *t.get(0));
    EXPECT_EQ(20, *t.get(65536));
    EXPECT_TRUE(t.remove(0));
    EXPECT_EQ(20, *t.get(65536));
    t.put(7, 40);
    t.hasMoreElements(); // source cursor moved on

    // The copy is deep: setting key 1 to 99 in t afterwards leaves 30 in the copy.
    IdTable copy(t);
    *t.get(1) = 99;
    std::vector<std::pair<KvULong, int>> seen;
    while (copy.hasMoreElements()) {
        seen.emplace_back(copy.currentKey(), copy.currentValue());
    }
    EXPECT_EQ((std::vector<std::pair<KvULong, int>>{{65536, 20}, {1, 30}, {7, 40}}), seen);
    ASSERT_TRUE(t.hasMoreElements()); // copying rewound the source
    EXPECT_EQ(65536u, t.currentKey());

    IdTable assigned;
    assigned.put(5, 5);
    // Assignment replaces the whole content, so key 5 goes and t's entries, 99 included, come
    // over.
    assigned = t;
    EXPECT_FALSE(assigned.containsKey(5));
    EXPECT_EQ(99, *assigned.get(1));
    EXPECT_EQ(3u, assigned.size());
}

TEST(KvStringTokenizer, Cases) {
    struct Case {
        const char* text;
        const char* delimiter;
        bool trim;
        Strings tokens;
    } cases[] = {
        {"12.03.2024", ".", false, {"12", "03", "2024"}},
        {"2024", ".", false, {}},
        {"", ".", false, {}},
        {"a..b", ".", false, {"a", "", "b"}},
        {"a.", ".", false, {"a", ""}},
        {"x, y ,z", ",", true, {"x", "y", "z"}},
        {"x, y ,z", ",", false, {"x", " y ", "z"}},
        {"aab", "ab", false, {"a", ""}},
        {"k: v\r\n", ":", true, {"k", "v\r\n"}},
        {"a.b", "", false, {}}, // an empty delimiter occurs nowhere
    };
    KvStringTokenizer tok;
    // All cases reuse one tokenizer, so parse() must clear the previous tokens. "k: v\r\n" keeps
    // "\r\n" because the line feed at the end stops trimming before the CR.
    for (const Case& c : cases) {
        EXPECT_EQ(c.tokens.size(), tok.parse(c.text, c.delimiter, c.trim)) << c.text;
        EXPECT_EQ(c.tokens, drain(tok)) << c.text;
    }
    KvStringTokenizer t("a|b", "|", false);
    EXPECT_STREQ("a", t.nextValue());
    // The copy starts at its first token although t's cursor has already passed "a".
    KvStringTokenizer copy(t);
    EXPECT_EQ((Strings{"a", "b"}), drain(copy));
}

} // namespace

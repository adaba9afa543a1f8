#ifndef KVBASE_CORE_KVLINKEDLIST_H
#define KVBASE_CORE_KVLINKEDLIST_H

#include "kvbase/core/KvSorter.h"
#include "kvbase/core/KvTypes.h"

// Doubly linked list with a built-in cursor. T is stored by value, ARG is how elements are
// passed in and handed out (for KvString elements `const char*` or `const KvString&`).
//
// Iteration: while (list.hasMoreElements()) { v = list.nextValue(); }
// hasMoreElements() rewinds when it answers false, and after add() on an empty list the cursor
// already stands on the first element. Copying a list resets the source's cursor to its head.
template <class T, class ARG> class KvLinkedList {
public:
    class KvEntry {
    public:
        explicit KvEntry(ARG v) : value(v), next(nullptr), prev(nullptr) {}
        T value;
        KvEntry* next;
        KvEntry* prev;
    };

    KvLinkedList() { initialize(); }
    KvLinkedList(const KvLinkedList& other) {
        initialize();
        copyFrom(other);
    }
    KvLinkedList& operator=(const KvLinkedList& other) {
        if (this != &other) {
            removeAll();
            copyFrom(other);
        }
        return *this;
    }
    virtual ~KvLinkedList() { free(last); }

    KvEntry* add(ARG value) {
        KvEntry* e = add(last, value);
        if (first == nullptr) {
            first = e;
            current = e;
        }
        last = e;
        count++;
        return e;
    }

    KvULong size() const { return count; }

    bool hasMoreElements() {
        if (current != nullptr) {
            return true;
        }
        current = first;
        return false;
    }
    // Precondition: the cursor stands on a node.
    ARG nextValue() {
        KvEntry* e = current;
        current = e->next;
        return e->value;
    }
    bool hasPrevElements() {
        if (current != nullptr) {
            return true;
        }
        current = last;
        return false;
    }
    ARG prevValue() {
        KvEntry* e = current;
        current = e->prev;
        return e->value;
    }
    void setLast() { current = last; }
    void mark() { marked = current; }
    void reset() { current = marked != nullptr ? marked : first; }

    KvEntry* getFirst() const { return first; }
    KvEntry* getLast() const { return last; }
    KvEntry* getCurrent() const { return current; }

    void remove(KvEntry* node) {
        KvEntry* succ = node->next;
        KvEntry* pred = node->prev;
        if (pred != nullptr) {
            pred->next = succ;
        }
        if (succ != nullptr) {
            succ->prev = pred;
        }
        if (first == node) {
            first = succ;
        }
        if (current == node) {
            current = succ;
        }
        if (marked == node) {
            marked = succ;
        }
        if (last == node) {
            last = pred;
        }
        count--;
        delete node;
    }
    // Removes the first n nodes (all of them when the list is shorter).
    void remove(int n) {
        while (n-- > 0 && first != nullptr) {
            remove(first);
        }
    }
    void removeAll() {
        free(last);
        initialize();
    }

    // Bubble sort: values move, nodes (and the cursor, the mark) stay in place.
    void sort(KvSorter<T>& sorter) {
        if (first == nullptr) {
            return;
        }
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (KvEntry* e = first; e->next != nullptr; e = e->next) {
                if (sorter.compare(e->value, e->next->value) < 0) {
                    T tmp(e->value);
                    e->value = e->next->value;
                    e->next->value = tmp;
                    swapped = true;
                }
            }
        }
    }

protected:
    static KvEntry* add(KvEntry* last, ARG value) {
        KvEntry* e = new KvEntry(value);
        e->prev = last;
        if (last != nullptr) {
            last->next = e;
        }
        return e;
    }
    // Destroys node and every node before it.
    static void free(KvEntry* node) {
        while (node != nullptr) {
            KvEntry* prev = node->prev;
            delete node;
            node = prev;
        }
    }
    void initialize() {
        last = nullptr;
        count = 0;
        first = nullptr;
        marked = nullptr;
        current = nullptr;
    }

    KvEntry* last;
    KvULong count;
    KvEntry* first;
    KvEntry* marked;
    // The cursor; copying rewinds the source's cursor, even through a const reference.
    mutable KvEntry* current;

private:
    void copyFrom(const KvLinkedList& other) {
        for (KvEntry* e = other.first; e != nullptr; e = e->next) {
            add(e->value);
        }
        other.current = other.first;
        current = first;
    }
};

#endif

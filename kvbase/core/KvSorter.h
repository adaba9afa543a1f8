#ifndef KVBASE_CORE_KVSORTER_H
#define KVBASE_CORE_KVSORTER_H

// Ordering used by KvLinkedList::sort. `a` is the element nearer the head; a negative result
// means the two must change places.
template <class T> class KvSorter {
public:
    virtual ~KvSorter() = default;
    virtual int compare(const T& a, const T& b) = 0;
};

#endif

#ifndef KVBASE_GUI_KVIMAGELIST_H
#define KVBASE_GUI_KVIMAGELIST_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// An image list (images of one size, with transparency) and its handle, owned. Copies get a
// duplicate list of their own. GUI thread only.
class KvImageList {
public:
    KvImageList();
    // A duplicate of other's list; none when other holds none.
    KvImageList(const KvImageList& other);
    // Frees the list held so far and takes a duplicate of other's.
    KvImageList& operator=(const KvImageList& other);
    ~KvImageList();

    // Only when no list is held: 32-bit colour with mask, initial size and growth count.
    // Throws KvImageListException "Cannot create image list." (-1).
    void create(KvULong width, KvULong height, KvULong count);
    // A bitmap may hold several images side by side. "Cannot add image." (-2).
    void addImage(HBITMAP bitmap);
    // Pixels of maskColour become transparent. "Cannot add masked image." (-2).
    void addImage(HBITMAP bitmap, COLORREF maskColour);
    // "Cannot set image." (-3).
    void setImage(KvULong index, HBITMAP bitmap);
    // New image size (the list empties), then count images. "Cannot resize image list." (-4).
    void resize(KvULong width, KvULong height, KvULong count);
    KvULong size() const;
    // target frees its own list and takes a duplicate of this one.
    void copyTo(KvImageList& target) const;
    HIMAGELIST getImageListHandle() const { return list; }
    void destroy();

private:
    HIMAGELIST list;
};

#endif

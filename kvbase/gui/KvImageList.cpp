/*
 * Owns one image list handle and reports each failed call as a KvImageListException with its own
 * code. create makes the list only while none is held. The copy constructor and assignment both go
 * through copyTo, which duplicates the source list before freeing the target's. The destructor
 * frees the list through destroy.
 */
#include "kvbase/gui/KvImageList.h"

#include "kvbase/core/KvException.h"
#include "kvbase/gui/platform/KvwImageList.h"

KvImageList::KvImageList() : list(nullptr) {}

// list starts null, so the destroy inside copyTo has nothing to free.
KvImageList::KvImageList(const KvImageList& other) : list(nullptr) {
    other.copyTo(*this);
}

KvImageList& KvImageList::operator=(const KvImageList& other) {
    other.copyTo(*this);
    return *this;
}

KvImageList::~KvImageList() {
    destroy();
}

void KvImageList::create(KvULong width, KvULong height, KvULong count) {
    if (list != nullptr) {
        return;
    }
    int n = count > 0x7FFFFFFFu ? -1 : static_cast<int>(count);
    // Widths or heights above INT_MAX skip the call, leave list null and end in the throw.
    list = width > 0x7FFFFFFFu || height > 0x7FFFFFFFu
               ? nullptr
               : kvw::ImageList_Create(static_cast<int>(width), static_cast<int>(height),
                                       ILC_COLOR32 | ILC_MASK, n, n);
    if (list == nullptr) {
        throw KvImageListException("Cannot create image list.", -1, 0);
    }
    // CLR_NONE draws images through their mask, so masked pixels stay transparent.
    kvw::ImageList_SetBkColor(list, CLR_NONE);
}

void KvImageList::addImage(HBITMAP bitmap) {
    if (kvw::ImageList_Add(list, bitmap, nullptr) == -1) {
        throw KvImageListException("Cannot add image.", -2, 0);
    }
}

void KvImageList::addImage(HBITMAP bitmap, COLORREF maskColour) {
    if (kvw::ImageList_AddMasked(list, bitmap, maskColour) == -1) {
        throw KvImageListException("Cannot add masked image.", -2, 0);
    }
}

void KvImageList::setImage(KvULong index, HBITMAP bitmap) {
    // Indexes above INT_MAX fail without the call being made.
    if (index > 0x7FFFFFFFu ||
        !kvw::ImageList_Replace(list, static_cast<int>(index), bitmap, nullptr)) {
        throw KvImageListException("Cannot set image.", -3, 0);
    }
}

void KvImageList::resize(KvULong width, KvULong height, KvULong count) {
    // Setting the icon size removes every image, so the count afterwards comes only from
    // ImageList_SetImageCount.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
        !kvw::ImageList_SetIconSize(list, static_cast<int>(width), static_cast<int>(height)) ||
        !kvw::ImageList_SetImageCount(list, count)) {
        throw KvImageListException("Cannot resize image list.", -4, 0);
    }
}

KvULong KvImageList::size() const {
    return static_cast<KvULong>(kvw::ImageList_GetImageCount(list));
}

void KvImageList::copyTo(KvImageList& target) const {
    // Self-copy returns early; otherwise destroy would free the list about to be duplicated.
    if (&target == this) {
        return;
    }
    // Duplicated before target frees its own list.
    HIMAGELIST copy = kvw::ImageList_Duplicate(list);
    target.destroy();
    target.list = copy;
}

void KvImageList::destroy() {
    if (list != nullptr) {
        kvw::ImageList_Destroy(list);
        list = nullptr;
    }
}

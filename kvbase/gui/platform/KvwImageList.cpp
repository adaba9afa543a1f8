/*
 * Keeps image lists as objects in a handle table, each holding images of one width and height.
 * Bitmaps come in through cut, which turns the pixels to ARGB32, can make one colour fully
 * transparent, and slices the bitmap left to right into list-sized pieces. Add and AddMasked
 * append every piece, Replace takes only the first, and SetIconSize and SetImageCount reshape what
 * is stored. Each entry point looks its list up by handle on every call, so a destroyed or foreign
 * handle gives the failure value (-1, FALSE, 0 or null) instead of touching freed memory. Controls
 * read single images back through imageListImage.
 */
#include "kvbase/gui/platform/KvwImageList.h"

#include <QImage>

#include <memory>
#include <vector>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

// One list. Every entry of images is meant to be width by height; background is only stored and
// returned by ImageList_SetBkColor.
struct ImageListObject {
    int width = 0;
    int height = 0;
    UINT flags = 0;
    int grow = 0;
    COLORREF background = CLR_NONE;
    std::vector<QImage> images;
};

HandleTable<ImageListObject>& lists() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<ImageListObject>(KIND_IMAGELIST);
    return *t;
}

// Null for a destroyed, foreign or null handle, which every caller below turns into its failure
// value.
ImageListObject* listObject(HIMAGELIST list) {
    return lists().get(handleValue(list));
}

// The images of a bitmap cut into list-sized pieces; empty when it holds none.
std::vector<QImage> cut(const ImageListObject& l, HBITMAP bitmap, const COLORREF* maskColour) {
    // A bitmap narrower or lower than one image gives no pieces, and the callers treat that as
    // failure.
    std::vector<QImage> out;
    QImage image;
    if (!bitmapImage(bitmap, image) || image.width() < l.width || image.height() < l.height) {
        return out;
    }
    // After the conversion each scan line can be read as an array of QRgb, which the mask loop
    // below depends on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (maskColour != nullptr) {
        // The key is built from the COLORREF's red, green and blue channels, so it can be compared
        // with the image's pixels channel by channel.
        QRgb key = qRgb(GetRValue(*maskColour), GetGValue(*maskColour), GetBValue(*maskColour));
        for (int y = 0; y < image.height(); y++) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); x++) {
                // Only the colour channels are compared, so a matching pixel counts whatever its
                // alpha; it becomes 0, which is fully transparent.
                if ((line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF)) {
                    line[x] = 0;
                }
            }
        }
    }
    // Whole pieces only, each taken from the top rows. With a 16 by 16 list, a 48-wide bitmap
    // gives pieces at x 0, 16 and 32, while a 40-wide one gives two, its last 8 columns unused.
    for (int x = 0; x + l.width <= image.width(); x += l.width) {
        out.push_back(image.copy(x, 0, l.width, l.height));
    }
    return out;
}

} // namespace

// initial only reserves room; the new list holds no images. Non-positive sizes or a negative
// initial give null.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow) {
    if (width <= 0 || height <= 0 || initial < 0) {
        return nullptr;
    }
    auto l = std::make_unique<ImageListObject>();
    l->width = width;
    l->height = height;
    l->flags = flags;
    l->grow = grow;
    l->images.reserve(static_cast<size_t>(initial));
    return makeHandle<HIMAGELIST>(lists().add(std::move(l)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return lists().remove(handleValue(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    ImageListObject* l = listObject(list);
    if (l == nullptr) {
        return -1;
    }
    std::vector<QImage> parts = cut(*l, image, nullptr);
    if (parts.empty()) {
        return -1;
    }
    // Pieces go after the existing images; a list of 2 given a 48-wide bitmap at width 16 returns
    // 2 and then holds 5.
    int first = static_cast<int>(l->images.size());
    l->images.insert(l->images.end(), parts.begin(), parts.end());
    return first;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour) {
    ImageListObject* l = listObject(list);
    if (l == nullptr) {
        return -1;
    }
    // The address is of this function's own copy of the colour, which lives as long as the cut
    // call.
    std::vector<QImage> parts = cut(*l, image, &maskColour);
    if (parts.empty()) {
        return -1;
    }
    int first = static_cast<int>(l->images.size());
    l->images.insert(l->images.end(), parts.begin(), parts.end());
    return first;
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP) {
    ImageListObject* l = listObject(list);
    // Replace only overwrites an existing slot; it never appends.
    if (l == nullptr || index < 0 || static_cast<size_t>(index) >= l->images.size()) {
        return FALSE;
    }
    std::vector<QImage> parts = cut(*l, image, nullptr);
    if (parts.empty()) {
        return FALSE;
    }
    // Only the first piece is used; the rest of a wider bitmap is dropped.
    l->images[static_cast<size_t>(index)] = parts.front();
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST list, int width, int height) {
    ImageListObject* l = listObject(list);
    if (l == nullptr || width <= 0 || height <= 0) {
        return FALSE;
    }
    l->width = width;
    l->height = height;
    // The stored images have the old size, so they are all discarded rather than kept at a size
    // the list no longer has.
    l->images.clear();
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
    ImageListObject* l = listObject(list);
    if (l == nullptr || width == nullptr || height == nullptr) {
        return FALSE;
    }
    *width = l->width;
    *height = l->height;
    return TRUE;
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
    ImageListObject* l = listObject(list);
    // The bound keeps a wild count from asking for terabytes.
    if (l == nullptr || count > 65536) {
        return FALSE;
    }
    // New slots are filled with copies of one transparent image of the current size.
    QImage blank(l->width, l->height, QImage::Format_ARGB32);
    blank.fill(0);
    // Shrinking drops images from the end; growing appends blanks after the existing ones.
    l->images.resize(count, blank);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    ImageListObject* l = listObject(list);
    // A stale handle reads as an empty list, which iconFor relies on to reject every index.
    return l != nullptr ? static_cast<int>(l->images.size()) : 0;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    ImageListObject* l = listObject(list);
    if (l == nullptr) {
        return CLR_NONE;
    }
    COLORREF previous = l->background;
    l->background = colour;
    return previous;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST list) {
    ImageListObject* l = listObject(list);
    if (l == nullptr) {
        return nullptr;
    }
    // The copy brings over size, flags and images under a new handle, so destroying either list
    // leaves the other intact.
    return makeHandle<HIMAGELIST>(lists().add(std::make_unique<ImageListObject>(*l)));
}

bool imageListImage(HIMAGELIST list, int index, QImage& out) {
    ImageListObject* l = listObject(list);
    // On failure out is left as it was.
    if (l == nullptr || index < 0 || static_cast<size_t>(index) >= l->images.size()) {
        return false;
    }
    out = l->images[static_cast<size_t>(index)];
    return true;
}

} // namespace kvw

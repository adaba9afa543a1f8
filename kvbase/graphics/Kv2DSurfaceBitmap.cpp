/*
 * Loads an image file into an offscreen surface of its size and paints it, painting it again from
 * the same file when the content is reloaded.
 */
#include "kvbase/graphics/Kv2DSurfaceBitmap.h"

#include "kvbase/graphics/base/KvBitmap.h"

Kv2DSurfaceBitmap::Kv2DSurfaceBitmap() = default;

Kv2DSurfaceBitmap::~Kv2DSurfaceBitmap() = default;

void Kv2DSurfaceBitmap::create(const Kv2DContext& c, const char* name) {
    close();
    KvBitmap bitmap(name);
    filename = name != nullptr ? name : "";
    Kv2DSurfaceOffscreen::create(c, bitmap.getWidth(), bitmap.getHeight());
    paint(bitmap);
}

void Kv2DSurfaceBitmap::reloadContent() {
    if (memory == nullptr) {
        return;
    }
    KvBitmap bitmap(filename.c_str());
    paint(bitmap);
}

// With a transparent colour, the surface is first filled with it and the key is set, so parts the
// image leaves unpainted are skipped by later blits.
void Kv2DSurfaceBitmap::paint(const KvBitmap& bitmap) {
    KvULong key = 0;
    if (bitmap.getColorKey(key)) {
        erase(key);
        setColorKey(key);
    }
    HDC dc = getDC();
    bitmap.toDevice(dc, 0, 0);
    releaseDC();
}

/*
 * Palettes are kept as entry vectors in a handle table. CreatePalette copies a LOGPALETTE in, the
 * Set and Get calls copy ranges in and out, and paletteColors turns the entries into Qt colours.
 * The table's mutex is held from each lookup through the copy that uses it.
 */
#include "kvbase/gui/platform/KvwPalette.h"

#include <QList>
#include <QRgb>

#include <algorithm>
#include <memory>
#include <vector>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwImage.h"

namespace kvw {

namespace {

struct PaletteObject {
    std::vector<PALETTEENTRY> entries;
};

HandleTable<PaletteObject>& palettes() {
    // Never freed: static owners may close their handles at exit.
    static auto* t = new HandleTable<PaletteObject>(KIND_PALETTE);
    return *t;
}

} // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries > 256) {
        return nullptr;
    }
    auto o = std::make_unique<PaletteObject>();
    // The entries are copied, so the caller's record may be freed after this call.
    o->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return makeHandle<HPALETTE>(palettes().add(std::move(o)));
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    std::lock_guard<std::mutex> lock(palettes().getMutex());
    PaletteObject* o = palettes().findLocked(handleValue(palette));
    // Checking start first keeps the size minus start below from wrapping. Example: 16 entries,
    // start 10 and count 20 give min(20, 6) = 6 entries.
    if (o == nullptr || entries == nullptr || start >= o->entries.size()) {
        return 0;
    }
    UINT n = std::min<UINT>(count, static_cast<UINT>(o->entries.size()) - start);
    std::copy(entries, entries + n, o->entries.begin() + start);
    return n;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard<std::mutex> lock(palettes().getMutex());
    PaletteObject* o = palettes().findLocked(handleValue(palette));
    if (o == nullptr || entries == nullptr || start >= o->entries.size()) {
        return 0;
    }
    UINT n = std::min<UINT>(count, static_cast<UINT>(o->entries.size()) - start);
    std::copy(o->entries.begin() + start, o->entries.begin() + start + n, entries);
    return n;
}

BOOL DeleteObject(HPALETTE palette) {
    return palettes().remove(handleValue(palette)) ? TRUE : FALSE;
}

bool paletteColors(HPALETTE palette, QList<QRgb>& out) {
    std::lock_guard<std::mutex> lock(palettes().getMutex());
    PaletteObject* o = palettes().findLocked(handleValue(palette));
    if (o == nullptr) {
        return false;
    }
    // out is cleared only for a live palette. Each entry's flags are dropped; only red, green and
    // blue go in.
    out.clear();
    out.reserve(static_cast<qsizetype>(o->entries.size()));
    for (const PALETTEENTRY& e : o->entries) {
        out.append(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    return true;
}

} // namespace kvw

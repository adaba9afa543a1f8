/*
 * Keeps a logical palette block and the palette handle made from it in step. Create, copy and
 * assignment all go through alloc, which checks depth and count and builds the zeroed block, then
 * makeHandle, which makes the handle and undoes everything when that fails. close releases both
 * and resets the fields, so each create starts from an empty palette. setColor and getColor go
 * through the handle, and setColor copies into the block only what the handle accepted.
 */
#include "kvbase/graphics/base/KvPalette.h"

#include <cstddef>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvMemory.h"
#include "kvbase/gui/platform/KvwPalette.h"

KvPalette::KvPalette() {
    initialize();
}

// The fields must be null before duplicate runs, since it may call close, which frees whatever
// they point at.
KvPalette::KvPalette(const KvPalette& other) {
    initialize();
    duplicate(other);
}

KvPalette& KvPalette::operator=(const KvPalette& other) {
    if (this != &other) {
        duplicate(other);
    }
    return *this;
}

// Any exception from close is swallowed, so none leaves the destructor.
KvPalette::~KvPalette() {
    try {
        close();
    } catch (...) {
    }
}

// close comes first, so a count over 256 or a depth over 8 leaves the palette empty rather than as
// it was.
void KvPalette::create(KvULong count, KvULong bits) {
    close();
    alloc(count, bits);
    makeHandle();
}

void KvPalette::create(const RGBQUAD* colors, KvULong count, KvULong bits) {
    close();
    alloc(count, bits);
    // A null colors leaves the entries as alloc zeroed them, that is black.
    for (KvULong i = 0; colors != nullptr && i < count; i++) {
        logPalette->palPalEntry[i] =
            PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    }
    makeHandle();
}

void KvPalette::setColor(KvULong index, const RGBQUAD& color) {
    // The index is checked against palNumEntries, so the spare entry past the end can never be
    // reached.
    if (handle == nullptr || index >= getColorCount()) {
        throw KvPaletteException("Invalid palette index.");
    }
    PALETTEENTRY entry{color.rgbRed, color.rgbGreen, color.rgbBlue, 0};
    // The block is updated only when the handle took the entry, so the two stay equal when the
    // call fails.
    if (kvw::SetPaletteEntries(handle, index, 1, &entry) == 1) {
        logPalette->palPalEntry[index] = entry;
    }
}

void KvPalette::getColor(KvULong index, RGBQUAD& color) {
    if (handle == nullptr || index >= getColorCount()) {
        throw KvPaletteException("Invalid palette index.");
    }
    PALETTEENTRY entry{0, 0, 0, 0};
    // When the call fails, color keeps the values it had.
    if (kvw::GetPaletteEntries(handle, index, 1, &entry) == 1) {
        color.rgbRed = entry.peRed;
        color.rgbGreen = entry.peGreen;
        color.rgbBlue = entry.peBlue;
    }
}

KvPalette::operator PALETTEENTRY*() const {
    return logPalette != nullptr ? logPalette->palPalEntry : nullptr;
}

void KvPalette::close() {
    if (handle != nullptr) {
        kvw::DeleteObject(handle);
    }
    if (logPalette != nullptr) {
        KvMemory::freeMemory(logPalette);
    }
    initialize();
}

void KvPalette::alloc(KvULong count, KvULong bits) {
    if (bits > 8) {
        throw KvPaletteException("Invalid color deept.");
    }
    if (count > 256) {
        throw KvPaletteException("To many colors.");
    }
    // One entry beyond count is allocated and zeroed; for 256 colours that is 4 + 257 * 4 bytes.
    size_t bytes = offsetof(LOGPALETTE, palPalEntry) + (count + 1) * sizeof(PALETTEENTRY);
    logPalette = static_cast<LOGPALETTE*>(KvMemory::allocMemory(static_cast<KvULong>(bytes)));
    std::memset(logPalette, 0, bytes);
    logPalette->palVersion = 0x300;
    logPalette->palNumEntries = static_cast<WORD>(count);
    bpp = bits;
}

void KvPalette::makeHandle() {
    handle = kvw::CreatePalette(logPalette);
    if (handle == nullptr) {
        // Frees the block too, so a failed create leaves nothing allocated.
        close();
        throw KvPaletteException("Cannot create palette.");
    }
}

void KvPalette::duplicate(const KvPalette& other) {
    if (other.logPalette == nullptr) {
        close();
        return;
    }
    KvULong count = other.getColorCount();
    // Room for the most that alloc accepts; count comes from a palette that passed that check, so
    // it is at most 256.
    RGBQUAD colors[256];
    for (KvULong i = 0; i < count; i++) {
        const PALETTEENTRY& e = other.logPalette->palPalEntry[i];
        // RGBQUAD holds blue first, so the channels are reversed here to land where create reads
        // them.
        colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    create(colors, count, other.bpp);
}

void KvPalette::initialize() {
    bpp = 0;
    logPalette = nullptr;
    handle = nullptr;
}

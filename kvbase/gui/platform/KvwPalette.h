#ifndef KVBASE_GUI_PLATFORM_KVWPALETTE_H
#define KVBASE_GUI_PLATFORM_KVWPALETTE_H

#include "kvbase/gui/KvWinTypes.h"

// Logical palettes: a colour table behind a handle. Any thread; one palette is changed by one
// thread at a time.
namespace kvw {

// A palette of palNumEntries (at most 256) colours; null for a null record, a version other
// than 0x300 or more than 256 entries.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Entries from start on, cut at the palette's end; the number set or read (0 for a stale handle
// or a start past the end). Flags are kept as given.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
BOOL DeleteObject(HPALETTE palette);

} // namespace kvw

#endif

/*
 * Checks KvPalette's argument checks and the order they run in, the memory laid out behind its
 * PALETTEENTRY pointer, conversion between RGBQUAD and palette entries, and copying. It also
 * checks the kvw palette handle calls directly. KvPalette is driven through create, setColor,
 * getColor and close, and through its conversions to HPALETTE and to PALETTEENTRY pointers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvPalette.h"
#include "kvbase/gui/platform/KvwPalette.h"

namespace {

// Expects a KvPaletteException with this exact message and id -1; returning normally records a
// failure.
void expectPaletteError(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (const KvPaletteException& e) {
        EXPECT_STREQ(message, e.getMessage().c_str());
        EXPECT_EQ(-1, e.getId());
    }
}

} // namespace

TEST(Palette, ChecksDepthThenCountThenIndex) {
    KvPalette p;
    p.create(4, 8);
    // Depth 8 is valid, so 300 colours fail on the count.
    expectPaletteError([&] { p.create(300, 8); }, "To many colors.");
    // The old palette went before the checks.
    EXPECT_EQ(0u, p.getColorCount());
    EXPECT_EQ(nullptr, static_cast<HPALETTE>(p));
    expectPaletteError([&] { p.create(16, 16); }, "Invalid color deept.");
    // Both depth and count are wrong here, and the depth message wins, so depth is checked first.
    expectPaletteError([&] { p.create(300, 9); }, "Invalid color deept.");
    expectPaletteError([&] { p.create(257, 8); }, "To many colors.");

    p.create(16, 4);
    RGBQUAD c{1, 2, 3, 0};
    // 16 colours give indices 0 to 15, so 16 is the first invalid index, for setColor and getColor
    // alike.
    expectPaletteError([&] { p.setColor(16, c); }, "Invalid palette index.");
    expectPaletteError([&] { p.getColor(16, c); }, "Invalid palette index.");
    KvPalette empty;
    // An empty palette has no valid index, not even 0.
    expectPaletteError([&] { empty.setColor(0, c); }, "Invalid palette index.");

    // 256 at depth 8 is accepted, while 257 was refused.
    p.create(256, 8);
    EXPECT_EQ(256u, p.getColorCount());
    EXPECT_EQ(8u, p.getBPP());
}

TEST(Palette, LayoutAndColours) {
    const RGBQUAD colors[] = {{10, 20, 30, 99}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    KvPalette p;
    // RGBQUAD holds blue, green, red, reserved, so entry 0 is blue 10, green 20, red 30.
    p.create(colors, 3, 2);
    const PALETTEENTRY* entries = p;
    ASSERT_NE(nullptr, entries);
    // Version and count sit right before the entries; one zeroed spare entry follows them.
    const WORD* head = reinterpret_cast<const WORD*>(entries) - 2;
    // 0x300 is the LOGPALETTE version; HandleCalls shows 0x200 being refused.
    EXPECT_EQ(0x300, head[0]);
    EXPECT_EQ(3, head[1]);
    EXPECT_EQ(30, entries[0].peRed);
    EXPECT_EQ(20, entries[0].peGreen);
    EXPECT_EQ(10, entries[0].peBlue);
    // The reserved byte 99 is not carried into peFlags.
    EXPECT_EQ(0, entries[0].peFlags);
    EXPECT_EQ(0, entries[3].peRed | entries[3].peGreen | entries[3].peBlue | entries[3].peFlags);

    RGBQUAD read{0, 0, 0, 77};
    p.getColor(1, read);
    EXPECT_EQ(40, read.rgbBlue);
    EXPECT_EQ(50, read.rgbGreen);
    EXPECT_EQ(60, read.rgbRed);
    // getColor leaves rgbReserved as the caller set it.
    EXPECT_EQ(77, read.rgbReserved);

    p.setColor(2, RGBQUAD{1, 2, 3, 4});
    p.getColor(2, read);
    EXPECT_EQ(3, read.rgbRed);
    EXPECT_EQ(1, read.rgbBlue);
    // The pointer taken before setColor sees the change, so it points at the palette's live
    // entries.
    EXPECT_EQ(3, entries[2].peRed);

    PALETTEENTRY fromHandle[3];
    ASSERT_EQ(3u, kvw::GetPaletteEntries(p, 0, 3, fromHandle));
    // The handle holds the colours given to create.
    EXPECT_EQ(60, fromHandle[1].peRed);

    p.close();
    EXPECT_EQ(nullptr, static_cast<PALETTEENTRY*>(p));
    EXPECT_EQ(0u, p.getColorCount());
    EXPECT_EQ(0u, p.getBPP());
}

TEST(Palette, CopiesAreIndependent) {
    KvPalette original;
    original.create(2, 1);
    original.setColor(0, RGBQUAD{0, 0, 255, 0});
    KvPalette copy(original);
    // The copy gets its own handle, and writing to it leaves the original's red entry alone.
    EXPECT_NE(static_cast<HPALETTE>(original), static_cast<HPALETTE>(copy));
    EXPECT_EQ(1u, copy.getBPP());
    copy.setColor(0, RGBQUAD{0, 255, 0, 0});
    RGBQUAD c{};
    original.getColor(0, c);
    EXPECT_EQ(255, c.rgbRed);
    EXPECT_EQ(0, c.rgbGreen);

    KvPalette assigned;
    assigned.create(5, 8);
    assigned = original;
    EXPECT_EQ(2u, assigned.getColorCount());
    // The assigned palette keeps its colours after the original is closed.
    original.close();
    assigned.getColor(0, c);
    EXPECT_EQ(255, c.rgbRed);
    KvPalette& same = assigned;
    // Self-assignment through a reference keeps both colours.
    assigned = same;
    EXPECT_EQ(2u, assigned.getColorCount());
    // Assigning an empty palette empties the target.
    assigned = KvPalette();
    EXPECT_EQ(0u, assigned.getColorCount());
}

TEST(Palette, HandleCalls) {
    PALETTEENTRY entries[4] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}};
    // LOGPALETTE carries one entry of its own, so three more make room for four; alignas keeps the
    // cast buffer aligned for LOGPALETTE.
    alignas(LOGPALETTE) unsigned char block[sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY)];
    auto* log = reinterpret_cast<LOGPALETTE*>(block);
    log->palVersion = 0x300;
    log->palNumEntries = 4;
    std::copy(entries, entries + 4, log->palPalEntry);
    HPALETTE h = kvw::CreatePalette(log);
    ASSERT_NE(nullptr, h);

    PALETTEENTRY change[3] = {{9, 9, 9, 0}, {8, 8, 8, 0}, {7, 7, 7, 0}};
    // Cut at the end: only two of three fit from index 2.
    EXPECT_EQ(2u, kvw::SetPaletteEntries(h, 2, 3, change));
    // Starting at index 4 of a 4-entry palette sets nothing.
    EXPECT_EQ(0u, kvw::SetPaletteEntries(h, 4, 1, change));
    PALETTEENTRY out[4] = {};
    // Asking for 10 from index 0 returns only the 4 that exist, so out's four slots suffice.
    EXPECT_EQ(4u, kvw::GetPaletteEntries(h, 0, 10, out));
    EXPECT_EQ(2, out[1].peRed);
    EXPECT_EQ(9, out[2].peRed);
    EXPECT_EQ(8, out[3].peRed);

    log->palVersion = 0x200;
    // Version 0x200 and a null pointer both fail.
    EXPECT_EQ(nullptr, kvw::CreatePalette(log));
    EXPECT_EQ(nullptr, kvw::CreatePalette(nullptr));

    EXPECT_EQ(TRUE, kvw::DeleteObject(h));
    // A second delete of the same handle fails, and calls on the deleted handle return 0.
    EXPECT_EQ(FALSE, kvw::DeleteObject(h));
    EXPECT_EQ(0u, kvw::SetPaletteEntries(h, 0, 1, change));
    EXPECT_EQ(0u, kvw::GetPaletteEntries(h, 0, 1, out));
}

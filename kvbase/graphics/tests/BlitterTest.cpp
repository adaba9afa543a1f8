/*
 * Tests Kv2DBlitter::blit on small RGB32 QImages whose pixels stand for letters, so each expected
 * result reads as a picture of which source pixel landed where. Every table case starts from a
 * fresh 6 x 6 background and blits the 4 x 4 letter source with unbounded bounds. It then compares
 * the rows of letters. Separate tests cover the bounds rectangle, an image blitted onto itself,
 * how the key compares colours, and a target format the blit leaves alone.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvbase/graphics/Kv2DBlitter.h"

namespace {

// Tiny images as letters: source pixel (x, y) of a 4 x 4 source is 'a' + 4y + x; '.' is the
// destination's untouched background.
uint32_t colourOf(char c) {
    // The letter is stored in the red byte, with green and blue both 1, so picture() reads it back
    // from red. RGB('f', 1, 1) therefore matches exactly the 'f' pixel.
    return c == '.' ? 0xFF0E0E0Eu : 0xFF000000u | (static_cast<uint32_t>(c) << 16) | 0x0101u;
}

QImage letters(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            img.setPixel(x, y, colourOf(static_cast<char>('a' + 4 * y + x)));
        }
    }
    return img;
}

QImage background(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colourOf('.'));
    return img;
}

std::vector<std::string> picture(const QImage& img) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); y++) {
        std::string row;
        for (int x = 0; x < img.width(); x++) {
            uint32_t p = img.pixel(x, y);
            // Red byte back to the letter; the background grey maps to '.'.
            row += p == colourOf('.') ? '.' : static_cast<char>((p >> 16) & 0xFF);
        }
        rows.push_back(row);
    }
    return rows;
}

// Bounds so wide they never limit the destination.
const RECT Unbounded{-100000, -100000, 100000, 100000};

struct BlitCase {
    const char* name;
    RECT source;
    RECT target;
    std::vector<RECT> clip;
    bool useKey;
    std::vector<std::string> expected;
};

} // namespace

// Shrinking samples each target pixel's centre: target column 1 maps to source 0.5 x 2 = 1 ('f' in
// row 1), and column 2 maps to 3 ('h'). Parts of the source beyond its image are skipped, and the
// rest lands where it would have gone. Inverted source or destination rectangles draw nothing. Two
// clip rectangles let through only the pixels inside either one.
TEST(Blitter, CopiesStretchesKeysAndClips) {
    // 'f' is the key colour in the keyed cases.
    const std::vector<BlitCase> cases = {
        {"same size",
         {0, 0, 4, 4},
         {2, 2, 6, 6},
         {},
         false,
         {"......", "......", "..abcd", "..efgh", "..ijkl", "..mnop"}},
        {"twice the size",
         {0, 0, 4, 4},
         {0, 0, 8, 8},
         {},
         false,
         {"aabbcc", "aabbcc", "eeffgg", "eeffgg", "iijjkk", "iijjkk"}},
        {"half the size, pixel centres",
         {0, 0, 4, 4},
         {1, 1, 3, 3},
         {},
         false,
         {"......", ".fh...", ".np...", "......", "......", "......"}},
        {"key skips its pixels",
         {0, 0, 4, 4},
         {0, 0, 4, 4},
         {},
         true,
         {"abcd..", "e.gh..", "ijkl..", "mnop..", "......", "......"}},
        {"key while stretching",
         {0, 0, 2, 2},
         {0, 0, 4, 4},
         {},
         true,
         {"aabb..", "aabb..", "ee....", "ee....", "......", "......"}},
        {"no key copies the key's pixels",
         {0, 0, 2, 2},
         {0, 0, 2, 2},
         {},
         false,
         {"ab....", "ef....", "......", "......", "......", "......"}},
        {"two clip rectangles",
         {0, 0, 3, 3},
         {0, 0, 6, 6},
         {{0, 0, 2, 6}, {4, 1, 6, 3}},
         false,
         {"aa....", "aa..cc", "ee..gg", "ee....", "ii....", "ii...."}},
        {"source partly outside its image",
         {-2, -1, 2, 3},
         {0, 0, 4, 4},
         {},
         false,
         {"......", "..ab..", "..ef..", "..ij..", "......", "......"}},
        {"stretched source partly outside",
         {2, 0, 6, 2},
         {0, 0, 8, 4},
         {},
         false,
         {"ccdd..", "ccdd..", "gghh..", "gghh..", "......", "......"}},
        {"destination partly outside",
         {0, 0, 4, 4},
         {-1, 4, 3, 8},
         {},
         false,
         {"......", "......", "......", "......", "bcd...", "fgh..."}},
        {"empty destination",
         {0, 0, 4, 4},
         {3, 3, 3, 5},
         {},
         false,
         {"......", "......", "......", "......", "......", "......"}},
        {"inverted destination",
         {0, 0, 4, 4},
         {5, 5, 1, 1},
         {},
         false,
         {"......", "......", "......", "......", "......", "......"}},
        {"inverted source",
         {4, 4, 0, 0},
         {0, 0, 4, 4},
         {},
         false,
         {"......", "......", "......", "......", "......", "......"}},
        {"everything outside",
         {0, 0, 4, 4},
         {6, 0, 10, 4},
         {},
         false,
         {"......", "......", "......", "......", "......", "......"}},
    };
    const QImage source = letters(4, 4);
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage target = background(6, 6);
        // With no clip rectangles, the clip pointer is null and the count is 0.
        Kv2DBlitter::blit(target, c.target, source, c.source, Unbounded,
                          c.clip.empty() ? nullptr : c.clip.data(), c.clip.size(), c.useKey,
                          RGB('f', 0x01, 0x01));
        EXPECT_EQ(c.expected, picture(target));
    }
}

TEST(Blitter, BoundsLimitTheDestination) {
    QImage target = background(6, 6);
    // The bounds leave only columns 1 and 2, and rows 1 to 3 of the 4 x 4 destination, so the blit
    // shows f g, j k and n o.
    Kv2DBlitter::blit(target, RECT{0, 0, 4, 4}, letters(4, 4), RECT{0, 0, 4, 4}, RECT{1, 1, 3, 6},
                      nullptr, 0, false, 0);
    EXPECT_EQ(
        (std::vector<std::string>{"......", ".fg...", ".jk...", ".no...", "......", "......"}),
        picture(target));
}

TEST(Blitter, AnImageOntoItselfReadsTheOldPixels) {
    QImage img = letters(4, 4);
    // Each column moves right by one within the same image. Each pixel reads the old values, so
    // row 0 becomes a a b c, not a a a a.
    Kv2DBlitter::blit(img, RECT{1, 0, 4, 4}, img, RECT{0, 0, 3, 4}, Unbounded, nullptr, 0, false,
                      0);
    EXPECT_EQ((std::vector<std::string>{"aabc", "eefg", "iijk", "mmno"}), picture(img));
}

TEST(Blitter, KeyIgnoresAlphaAndComparesRedGreenBlue) {
    QImage source(3, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, 0xFF112233u);
    source.setPixel(1, 0, 0xFF332211u);
    source.setPixel(2, 0, 0xFF112234u);
    QImage target(3, 1, QImage::Format_RGB32);
    target.fill(0xFF000000u);
    // COLORREF 0x00BBGGRR: red 0x11, green 0x22, blue 0x33.
    Kv2DBlitter::blit(target, RECT{0, 0, 3, 1}, source, RECT{0, 0, 3, 1}, Unbounded, nullptr, 0,
                      true, 0x00332211u);
    // Pixel 0 has red 0x11, green 0x22 and blue 0x33, matching the key, so it is skipped despite
    // its 0xFF alpha. Pixel 2 differs only in blue and is copied.
    EXPECT_EQ(0xFF000000u, target.pixel(0, 0));
    EXPECT_EQ(0xFF332211u, target.pixel(1, 0));
    EXPECT_EQ(0xFF112234u, target.pixel(2, 0));
}

TEST(Blitter, OtherFormatsAreLeftAlone) {
    QImage target(2, 2, QImage::Format_ARGB32);
    target.fill(0u);
    // The target is ARGB32, not RGB32, so the blit leaves it unchanged.
    Kv2DBlitter::blit(target, RECT{0, 0, 2, 2}, letters(4, 4), RECT{0, 0, 2, 2}, Unbounded, nullptr,
                      0, false, 0);
    EXPECT_EQ(0u, target.pixel(0, 0));
}

/*
 * Tests for font creation and mapping to Qt. Pixel heights are checked at 96 and 120 dpi, each
 * test skipping unless QT_FONT_DPI matches its own run. Further tests cover the default system
 * font, style flags, copies, assignment and close, and how long names and oversized sizes are
 * handled. kvw::fontOf is used to check whether a handle still maps to a live Qt font.
 */
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvSystem.h"

namespace {

int screenDpi() {
    // The logical DPI is rounded to an integer, so the tests can compare it with 96 and 120
    // exactly.
    return static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
}

} // namespace

// 96 dpi is the offscreen screen's; the dpi120 variant runs with QT_FONT_DPI=120.
TEST(Font, PixelHeightsAt96Dpi) {
    if (std::getenv("QT_FONT_DPI") != nullptr) {
        GTEST_SKIP() << "the screen's resolution is set";
    }
    ASSERT_EQ(96, screenDpi());
    struct Case {
        KvULong size;
        KvULong trueHeight;
    };
    // 10 × 96 / 72 = 13.33 → 13; 8 → 10.67 → 11; 9 → 12; 0 → the default height.
    for (const Case& c : {Case{8, 11}, Case{9, 12}, Case{10, 13}, Case{24, 32}, Case{0, 0}}) {
        SCOPED_TRACE(c.size);
        KvFont f("Arial", c.size, 0, 400, 0);
        EXPECT_EQ(c.trueHeight, f.getTrueHeight());
        // getHeight returns the size as given; only getTrueHeight is converted to pixels.
        EXPECT_EQ(c.size, f.getHeight());
        QFont q;
        ASSERT_TRUE(kvw::fontOf(f, q));
        // Size 0 has no pixel size to compare; its true height is expected to be 0.
        if (c.size != 0) {
            EXPECT_EQ(static_cast<int>(c.trueHeight), q.pixelSize());
        }
    }
}

// Its own CTest run sets QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=120.
TEST(FontDpi120, PixelHeightsAt120Dpi) {
    const char* dpi = std::getenv("QT_FONT_DPI");
    if (dpi == nullptr || std::string(dpi) != "120") {
        GTEST_SKIP() << "runs with QT_FONT_DPI=120";
    }
    ASSERT_EQ(120, screenDpi());
    KvFont f("Arial", 10, 0, 400, 0);
    // 10 × 120 / 72 = 16.67, rounded to 17; for 8 points, 13.33 rounds to 13.
    EXPECT_EQ(17u, f.getTrueHeight());
    KvFont small("Arial", 8, 0, 400, 0);
    EXPECT_EQ(13u, small.getTrueHeight());
}

TEST(Font, DefaultFontIsDejaVu) {
    const KvFont& d = KvSystem::getSystemInfo().getDefaultFont();
    EXPECT_STREQ("MS Sans Serif", d.getName());
    EXPECT_EQ(8u, d.getHeight());
    EXPECT_EQ(400u, d.getWeight());
    EXPECT_EQ(0u, d.getColor());
    QFont q;
    ASSERT_TRUE(kvw::fontOf(d, q));
    // The same face on every machine: fonts-dejavu-core.
    EXPECT_EQ("DejaVu Sans", QFontInfo(q).family());
    // The true height equals MulDiv(8, dpi, 72), about 10.67 rounded to 11 at 96 dpi.
    EXPECT_EQ(static_cast<KvULong>(kvw::MulDiv(8, screenDpi(), 72)), d.getTrueHeight());
}

TEST(Font, StyleCopiesAndClose) {
    KvFont f("MS Shell Dlg", 12, KvFont::STYLE_ITALIC | KvFont::STYLE_STRIKEOUT, 700, RGB(1, 2, 3));
    QFont q;
    ASSERT_TRUE(kvw::fontOf(f, q));
    EXPECT_TRUE(q.italic());
    EXPECT_FALSE(q.underline());
    EXPECT_TRUE(q.strikeOut());
    EXPECT_EQ(QFont::Bold, q.weight());
    EXPECT_EQ(RGB(1, 2, 3), f.getColor());

    // Copies make a font of their own.
    KvFont copy(f);
    // Copy construction and assignment each produce a new handle rather than sharing one.
    EXPECT_NE(static_cast<HFONT>(copy), static_cast<HFONT>(f));
    EXPECT_EQ(f.getTrueHeight(), copy.getTrueHeight());
    EXPECT_EQ(f.getStyle(), copy.getStyle());
    KvFont assigned;
    assigned = f;
    EXPECT_NE(static_cast<HFONT>(assigned), static_cast<HFONT>(f));
    HFONT old = copy;
    copy.close();
    // Once closed, the old handle no longer maps to a Qt font; the name is kept, while height,
    // weight and colour return to 0, 400 and 0.
    EXPECT_FALSE(kvw::fontOf(old, q));
    EXPECT_STREQ("MS Shell Dlg", copy.getName());
    EXPECT_EQ(0u, copy.getHeight());
    EXPECT_EQ(400u, copy.getWeight());
    EXPECT_EQ(0u, copy.getColor());

    // A copy of a font without one has none either.
    KvFont empty;
    KvFont target("Arial", 10, 0, 400, 0);
    // duplicate from a font with no handle leaves target with none, dropping the Arial handle it
    // had.
    target.duplicate(empty);
    EXPECT_EQ(nullptr, static_cast<HFONT>(target));
    // Self-assignment must keep the handle alive.
    f = f;
    EXPECT_TRUE(kvw::fontOf(f, q));
}

TEST(Font, NamesAndFailures) {
    // Over 31 bytes: cut at a character boundary ("é" is two bytes and would straddle 31).
    std::string name = std::string(30, 'a') + "\xC3\xA9" + "tail";
    KvFont f(name.c_str(), 10, 0, 400, 0);
    QFont q;
    ASSERT_TRUE(kvw::fontOf(f, q));
    // The Qt family keeps 30 bytes, since cutting at 31 would split the two-byte character;
    // getName keeps the full name.
    EXPECT_EQ(QString::fromStdString(std::string(30, 'a')), q.family());
    EXPECT_EQ(name, f.getName().c_str());

    for (KvULong size : {KvULong{0x7FFFFFFF}, KvULong{0xFFFFFFFF}}) {
        SCOPED_TRACE(size);
        KvFont g("Arial", 10, 0, 400, 0);
        try {
            // Both sizes make create throw, with id −1 and the message that names the face and
            // size; afterwards g holds no handle, not even its earlier Arial font.
            g.create("Arial", size, 0, 400, 0);
            ADD_FAILURE() << "no exception";
        } catch (const KvFontException& e) {
            EXPECT_EQ(-1, e.getId());
            char text[64];
            std::snprintf(text, sizeof text, "Cannot create font 'Arial' %upt", size);
            EXPECT_STREQ(text, e.getMessage().c_str());
        }
        EXPECT_EQ(nullptr, static_cast<HFONT>(g));
    }
}

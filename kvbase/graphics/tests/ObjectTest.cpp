/*
 * Tests for the text and button objects built on a test window whose drawing offsets are (3, 4). A
 * fixture makes the window and a 200 x 120 white offscreen surface. `image` writes solid PNG files
 * that the button texts refer to. `pixels` copies what the surface holds, so drawn results can be
 * checked pixel by pixel. Expected rectangles are the object's own coordinates plus the offsets,
 * and text sizes come from Qt's metrics for the same font.
 */
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DObjectButton.h"
#include "kvbase/graphics/Kv2DObjectText.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/tests/GraphicsWindowSupport.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/tests/CanvasSupport.h"
#include "kvbase/system/KvSystem.h"

using graphicstest::TestWindow;

namespace {

// A context to make objects on, with offsets (3, 4), and a 200 x 120 surface to draw them into.
class ObjectTest : public ::testing::Test {
protected:
    // The window must exist before the surface, because the surface is created against it. Erasing
    // to white gives the ink searches a known background.
    void SetUp() override {
        window = std::make_unique<TestWindow>(Kv2DGraphicsWindow::TYPE_WINDOW);
        window->create(nullptr, 1, 1, 0, 0, 200, 120,
                       KvSystem::getSystemInfo().getPrimaryDisplayDevice(), 3, 4);
        ASSERT_NE(nullptr, window->getWindowHandle());
        surface.create(*window, 200, 120);
        surface.erase(RGB(255, 255, 255));
    }
    // The surface is closed before the window it was created on is destroyed.
    void TearDown() override {
        surface.close();
        window.reset();
    }

    // The file name holds the size and the colour as eight hex digits. Images that differ in
    // either get their own file, and a repeated call rewrites the same file. The files live in
    // `dir`, which belongs to the fixture.
    std::string image(int w, int h, QRgb colour) {
        QString name = QStringLiteral("%1/%2x%3-%4.png").arg(dir.path()).arg(w).arg(h).arg(colour, 8, 16, QLatin1Char('0'));
        QImage i(w, h, QImage::Format_RGB32);
        i.fill(colour);
        i.save(name);
        return name.toStdString();
    }
    // The surface's QImage is reached through the DC's painter. It is copied before `releaseDC`,
    // so the copy stays usable after the DC is given back. Converting to RGB32 lets `pixel`
    // results be compared directly with `qRgb` values.
    QImage pixels() {
        HDC dc = surface.getDC();
        QImage copy = static_cast<QImage*>(kvw::painterOf(dc)->device())->copy();
        surface.releaseDC();
        return copy.convertToFormat(QImage::Format_RGB32);
    }
    // This cast holds only for objects whose region is a `Kv2DRegionRectangle`, as the text
    // objects here are.
    static RECT rectOf(const Kv2DObject& o) {
        return static_cast<const Kv2DRegionRectangle&>(o.getRegion()).getRectangle();
    }

    QTemporaryDir dir;
    std::unique_ptr<TestWindow> window;
    Kv2DSurfaceOffscreen surface;
};

// The test font is turned into a QFont the same way the library does, so the expected widths and
// heights match what the text object measures.
QFontMetrics metricsOf(const KvFont& font) {
    QFont f;
    EXPECT_TRUE(kvw::fontOf(font, f));
    return QFontMetrics(f);
}

} // namespace

TEST_F(ObjectTest, TextAreas) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    const QFontMetrics m = metricsOf(font);
    // A text given a rectangle keeps that rectangle when its text grows. The stored rectangle is
    // shifted by the window offsets: {10, 20, 110, 50} becomes {13, 24, 113, 54}.
    Kv2DObjectText fixed(*window, RECT{10, 20, 110, 50}, font, "short", Kv2DObjectText::ALIGN_LEFT, 0);
    fixed.setText("a much longer text than before");
    RECT r = rectOf(fixed);
    EXPECT_EQ((std::vector<LONG>{13, 24, 113, 54}), (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));

    // A text given only a position takes its size from the font: the width of "short" and one line
    // height, starting at (10 + 3, 20 + 4).
    Kv2DObjectText follows(*window, 10, 20, font, "short", 0);
    r = rectOf(follows);
    EXPECT_EQ((std::vector<LONG>{13, 24, 13 + m.horizontalAdvance("short"), 24 + m.height()}),
              (std::vector<LONG>{r.left, r.top, r.right, r.bottom}));
    follows.setText("much longer");
    EXPECT_EQ(13 + m.horizontalAdvance("much longer"), rectOf(follows).right);
    // A moved text is measured where it now is.
    follows.setPosition(50, 60);
    r = rectOf(follows);
    EXPECT_EQ(53, r.left);
    EXPECT_EQ(64, r.top);
    follows.setText("x");
    r = rectOf(follows);
    EXPECT_EQ(53, r.left);
    EXPECT_EQ(53 + m.horizontalAdvance("x"), r.right);
    // Entering a text object is not taken as handled.
    EXPECT_FALSE(follows.onNotification(Kv2DObject::NOTIFY_ENTER, 0));
}

TEST_F(ObjectTest, TextDrawsAlignedAndClipped) {
    KvFont font("MS Sans Serif", 12, 0, 400, 0);
    // The rectangle runs from x 7 to 187, so with the offset of 3 its right edge on the surface is
    // 190. Right alignment should put the ink's exclusive right edge within 3 pixels of it, well
    // to the right of x 150.
    Kv2DObjectText right(*window, RECT{7, 6, 187, 36}, font, "Ink", Kv2DObjectText::ALIGN_RIGHT, RGB(0, 0, 0));
    right.drawContent(surface);
    QRect box = guitest::ink(pixels());
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(190, box.right() + 1, 3);
    EXPECT_GT(box.left(), 150);
}

TEST_F(ObjectTest, ButtonTexts) {
    const std::string a = image(40, 20, qRgb(255, 0, 0));
    const std::string b = image(40, 20, qRgb(0, 255, 0));
    Kv2DObjectButton::Cfg cfg;
    cfg.defaultWidth = 80;
    cfg.defaultHeight = 30;
    // Each case lists which of the first two bitmaps the text yields and the scales it parses.
    // From the table: "$" names one image, or two images split by a comma; "!" starts a scale.
    // "sx:sy" sets both scales, a single number sets only x, and text that does not parse leaves
    // 1. The text is kept exactly as given.
    struct Case {
        std::string text;
        bool normal, hover;
        float sx, sy;
    };
    const Case cases[] = {
        {"plain", false, false, 1, 1},
        {"$" + a, true, false, 1, 1},
        {"$" + a + " , " + b, true, true, 1, 1},
        {"!0:0, " + a, true, false, 0, 0},
        {"!2:2," + a + "," + b, true, true, 2, 2},
        {"!0.5, " + a, true, false, 0.5f, 1},
        {"!junk, " + a, true, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Width and height 0 make the button take the cfg defaults of 80 x 30, whatever its text
        // holds.
        Kv2DObjectButton button(*window, 1, 2, cfg, c.text.c_str(), 0, 0);
        EXPECT_STREQ(c.text.c_str(), button.getText().c_str());
        EXPECT_EQ(c.normal, button.getBitmap(0) != nullptr);
        EXPECT_EQ(c.hover, button.getBitmap(1) != nullptr);
        EXPECT_EQ(nullptr, button.getBitmap(2));
        EXPECT_FLOAT_EQ(c.sx, button.getScaleX());
        EXPECT_FLOAT_EQ(c.sy, button.getScaleY());
        EXPECT_EQ(80u, button.getWidth());
        EXPECT_EQ(30u, button.getHeight());
    }

    // A failing image leaves the button as it was.
    Kv2DObjectButton button(*window, 0, 0, cfg, ("!2:2," + a).c_str(), 10, 10);
    // The new text names a file that does not exist. The throw must leave the earlier text, bitmap
    // and scale of 2 in place.
    EXPECT_THROW(button.setText(("!0:0," + a + ", /no/such.png").c_str()), KvException);
    EXPECT_STREQ(("!2:2," + a).c_str(), button.getText().c_str());
    EXPECT_NE(nullptr, button.getBitmap(0));
    EXPECT_FLOAT_EQ(2.0f, button.getScaleX());

    // Entering and leaving return true and set or clear hover. A click returns false and leaves
    // hover as it was.
    EXPECT_TRUE(button.onNotification(Kv2DObject::NOTIFY_ENTER, 1));
    EXPECT_TRUE(button.isHover());
    EXPECT_FALSE(button.onNotification(Kv2DObject::NOTIFY_CLICK, 1));
    EXPECT_TRUE(button.isHover());
    EXPECT_TRUE(button.onNotification(Kv2DObject::NOTIFY_LEAVE, 1));
    EXPECT_FALSE(button.isHover());
}

TEST_F(ObjectTest, ButtonScalesReadInTheCLocale) {
    // A locale that writes one half as "0,5": built here when the machine has none.
    static QTemporaryDir locales;
    const char* name = "de_DE.UTF-8";
    // If the system lacks the locale, `localedef` builds it into the directory and `LOCPATH`
    // points the C library there. If even that fails, the C locale is restored before skipping.
    if (std::setlocale(LC_ALL, name) == nullptr) {
        const QString out = locales.path() + "/" + name;
        QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", out});
        if (!QFile::exists(out)) {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << "no locale with a decimal comma can be made here";
        }
        setenv("LOCPATH", locales.path().toUtf8().constData(), 1);
    }
    KvSystem::setLocale(name);
    const std::string a = image(10, 10, qRgb(255, 0, 0));
    Kv2DObjectButton::Cfg cfg;
    // The scale text is parsed while the decimal comma is in force. The result must still be 0.5
    // and 1.5.
    Kv2DObjectButton button(*window, 0, 0, cfg, ("!0.5:1.5, " + a).c_str(), 10, 10);
    // The locale and `LOCPATH` are put back before any expectation can fail, so later tests run in
    // the C locale.
    KvSystem::setLocale("C");
    unsetenv("LOCPATH");
    EXPECT_FLOAT_EQ(0.5f, button.getScaleX());
    EXPECT_FLOAT_EQ(1.5f, button.getScaleY());
}

TEST_F(ObjectTest, ButtonDrawing) {
    const std::string wide = image(40, 20, qRgb(255, 0, 0));
    // The cfg only holds these handles. They are deleted at the end, after every button that uses
    // them has gone out of scope.
    HPEN pen = kvw::CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HPEN hoverPen = kvw::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HBRUSH brush = kvw::CreateSolidBrush(RGB(255, 255, 0));
    Kv2DObjectButton::Cfg cfg;
    cfg.font.create("MS Sans Serif", 10, 0, 400, 0);
    cfg.shape = Kv2DObjectButton::SHAPE_ROUND_RECTANGLE;
    cfg.pen = pen;
    cfg.hoverPen = hoverPen;
    cfg.brush = brush;
    cfg.textColour = RGB(0, 0, 0);
    {
        // A rounded frame, then the text in its middle.
        Kv2DObjectButton button(*window, 7, 6, cfg, "OK", 100, 40);
        button.drawContent(surface);
        QImage p = pixels();
        EXPECT_EQ(qRgb(255, 255, 255), p.pixel(10, 10));
        EXPECT_EQ(qRgb(0, 0, 255), p.pixel(60, 10));
        EXPECT_EQ(qRgb(255, 255, 0), p.pixel(15, 20));
        QRect text = guitest::ink(p, qRgb(255, 255, 0), QRect(12, 12, 90, 30));
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NEAR(60, text.center().x(), 3);
        EXPECT_NEAR(30, text.center().y(), 3);
        // Once hovered, the same edge is drawn with the green hover pen.
        button.onNotification(Kv2DObject::NOTIFY_ENTER, 0);
        button.drawContent(surface);
        EXPECT_EQ(qRgb(0, 255, 0), pixels().pixel(60, 10));
    }
    surface.erase(RGB(255, 255, 255));
    {
        // Only the image, fitted into 100 x 40 keeping its aspect: 80 x 40, centred.
        Kv2DObjectButton button(*window, 7, 6, cfg, ("!0:0," + wide).c_str(), 100, 40);
        button.setOnlyText(true);
        button.drawContent(surface);
        EXPECT_FLOAT_EQ(2.0f, button.getScaleX());
        EXPECT_FLOAT_EQ(2.0f, button.getScaleY());
        EXPECT_EQ(QRect(20, 10, 80, 40), guitest::ink(pixels()));
    }
    surface.erase(RGB(255, 255, 255));
    {
        // Twice the image's size, centred on the area.
        Kv2DObjectButton button(*window, 47, 26, cfg, ("!2:2," + wide).c_str(), 20, 20);
        button.setOnlyText(true);
        button.drawContent(surface);
        EXPECT_EQ(QRect(20, 20, 80, 40), guitest::ink(pixels()));
    }
    surface.erase(RGB(255, 255, 255));
    {
        // Nothing to fit into: nothing drawn, nothing divided.
        Kv2DObjectButton button(*window, 7, 6, cfg, ("!0:0," + wide).c_str(), 0, 0);
        button.setOnlyText(true);
        button.drawContent(surface);
        EXPECT_TRUE(guitest::ink(pixels()).isEmpty());
        EXPECT_FLOAT_EQ(0.0f, button.getScaleX());
    }
    kvw::DeleteObject(pen);
    kvw::DeleteObject(hoverPen);
    kvw::DeleteObject(brush);
}

#include <QIcon>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/graphics/base/tests/GifFixture.h"
#include "kvbase/gui/KvImageList.h"
#include "kvbase/gui/KvMenu.h"
#include "kvbase/gui/platform/KvwImageList.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "testing/TempFolder.h"

// Image lists and menus take loaded bitmaps as they are: the handle a KvBitmap hands out.
namespace {

const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
const QRgb Blue = qRgb(0, 0, 255);

} // namespace

// A two-image strip from a GIF with a transparent entry: masked by the bitmap's own colour
// key, the transparent half stays transparent in the list and the colours arrive unchanged.
TEST(BitmapFeed, ImageListTakesGifStripWithItsColourKey) {
    TempFolder dir("feed");
    giftest::Frame frame;
    frame.rect = QRect(0, 0, 32, 16);
    frame.transparent = 2;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 32; x++) {
            frame.pixels.push_back(x < 16 ? 0 : (x == 20 && y == 5) ? 1 : 2);
        }
    }
    const std::string gif = (dir.path / "strip.gif").string();
    giftest::writeFile(gif, giftest::encode(32, 16, {Red, Green, Blue}, {frame}));

    KvBitmap bitmap(gif.c_str());
    KvULong key = 0;
    ASSERT_TRUE(bitmap.getColorKey(key));
    EXPECT_EQ(RGB(0, 0, 255), key);

    KvImageList list;
    list.create(16, 16, 2);
    list.addImage(bitmap, key);
    ASSERT_EQ(2u, list.size());
    QImage first, second;
    ASSERT_TRUE(kvw::imageListImage(list.getImageListHandle(), 0, first));
    ASSERT_TRUE(kvw::imageListImage(list.getImageListHandle(), 1, second));
    EXPECT_EQ(Red, first.pixel(3, 9));
    EXPECT_EQ(0, qAlpha(second.pixel(0, 0)));
    EXPECT_EQ(0, qAlpha(second.pixel(15, 15)));
    EXPECT_EQ(Green, second.pixel(4, 5));

    // A PNG without a key goes in unmasked, pixel for pixel.
    QImage png(16, 16, QImage::Format_RGB32);
    png.fill(Blue);
    png.setPixel(7, 8, Red);
    giftest::writeImage(dir.path / "one.png", png, "png");
    KvBitmap plain((dir.path / "one.png").c_str());
    list.addImage(plain);
    QImage third;
    ASSERT_TRUE(kvw::imageListImage(list.getImageListHandle(), 2, third));
    EXPECT_EQ(Red, third.pixel(7, 8));
    EXPECT_EQ(Blue, third.pixel(0, 0));
}

// Check-mark bitmaps of a menu item from files: the item shows the loaded picture.
TEST(BitmapFeed, MenuCheckMarksFromLoadedBitmaps) {
    TempFolder dir("feed");
    QImage mark(8, 8, QImage::Format_RGB32);
    mark.fill(Green);
    giftest::writeImage(dir.path / "mark.png", mark, "png");
    KvBitmap checked((dir.path / "mark.png").c_str());

    KvMenu menu;
    menu.create();
    menu.addItem(5, "marked", checked, nullptr);
    menu.setItemChecked(5, true);
    std::unique_ptr<QMenu> q(kvw::buildMenu(menu.getMenuHandle(), nullptr));
    ASSERT_EQ(1, q->actions().size());
    const QIcon icon = q->actions()[0]->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage shown = icon.pixmap(8, 8).toImage();
    EXPECT_EQ(Green, shown.pixel(4, 4) | 0xFF000000);
    menu.destroy();
}

/*
 * Tests for KvImageList on top of the kvw image-list functions. Every image comes from strip,
 * which makes a bitmap of equal cells, each filled with its own red level, so a pixel read back
 * through imageListImage shows which cell landed where. The tests cover adding, replacing,
 * masking, resizing and the exception ids of each failing call, then copy, assignment and copy
 * construction, which must make independent duplicates and free the list a target held before.
 */
#include <QImage>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvImageList.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwImageList.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace {

// A strip of count images of w × h, image i filled with colour i (red rising).
HBITMAP strip(int w, int h, int count) {
    QImage image(w * count, h, QImage::Format_ARGB32);
    for (int i = 0; i < count; i++) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                // Image i has red 10 × (i + 1): 10, 20, 30 and so on.
                image.setPixel(i * w + x, y, qRgb(10 * (i + 1), 0, 0));
            }
        }
    }
    return kvw::createBitmap(image);
}

template <class E>
void expectThrow(const std::function<void()>& f, const char* message, int id) {
    try {
        f();
        ADD_FAILURE() << "no exception: " << message;
    } catch (const E& e) {
        EXPECT_STREQ(message, e.getMessage().c_str());
        EXPECT_EQ(id, e.getId());
    }
}

} // namespace

TEST(ImageList, AddSetAndMask) {
    KvImageList list;
    list.create(16, 16, 4);
    HIMAGELIST first = list.getImageListHandle();
    // A second create on a list that already exists keeps the same handle.
    list.create(32, 32, 4);
    EXPECT_EQ(first, list.getImageListHandle());

    HBITMAP three = strip(16, 16, 3);
    list.addImage(three);
    EXPECT_EQ(3u, list.size());
    QImage img;
    ASSERT_TRUE(kvw::imageListImage(first, 2, img));
    // A three-image strip adds three images; index 2 is the strip's third cell, red 30.
    EXPECT_EQ(qRgb(30, 0, 0), img.pixel(5, 5));

    HBITMAP one = strip(16, 16, 1);
    list.setImage(0, strip(16, 16, 2));
    ASSERT_TRUE(kvw::imageListImage(first, 0, img));
    EXPECT_EQ(qRgb(10, 0, 0), img.pixel(0, 0));

    // The mask colour becomes transparent.
    list.addImage(one, RGB(10, 0, 0));
    ASSERT_TRUE(kvw::imageListImage(first, 3, img));
    EXPECT_EQ(0, qAlpha(img.pixel(3, 3)));

    HBITMAP narrow = strip(8, 16, 1);
    HBITMAP dead = strip(16, 16, 1);
    kvw::DeleteObject(dead);
    // An 8-pixel-wide image in a 16-pixel list, a deleted bitmap and null all fail with id −2; the
    // ids are −1 for create, −2 for add, −3 for set and −4 for resize.
    expectThrow<KvImageListException>([&] { list.addImage(narrow); }, "Cannot add image.", -2);
    expectThrow<KvImageListException>([&] { list.addImage(dead); }, "Cannot add image.", -2);
    expectThrow<KvImageListException>([&] { list.addImage(nullptr); }, "Cannot add image.", -2);
    expectThrow<KvImageListException>([&] { list.addImage(dead, 0); }, "Cannot add masked image.",
                                      -2);
    expectThrow<KvImageListException>([&] { list.setImage(9, one); }, "Cannot set image.", -3);
    expectThrow<KvImageListException>([&] { list.resize(0, 16, 1); }, "Cannot resize image list.",
                                      -4);
    // The failed calls added nothing, so the count is still the four images from before.
    EXPECT_EQ(4u, list.size());

    list.resize(24, 24, 2);
    // Resizing to 24 × 24 with a count of 2 leaves two images and keeps the handle first.
    EXPECT_EQ(2u, list.size());
    int w = 0, h = 0;
    kvw::ImageList_GetIconSize(first, &w, &h);
    EXPECT_EQ(24, w);

    KvImageList none;
    expectThrow<KvImageListException>([&] { none.create(0, 16, 1); }, "Cannot create image list.",
                                      -1);
    // Adding to a list that was never created throws the same add error.
    expectThrow<KvImageListException>([&] { none.addImage(one); }, "Cannot add image.", -2);
    for (HBITMAP b : {three, one, narrow}) {
        kvw::DeleteObject(b);
    }
}

// Copies are duplicates, and the list a target held before is freed.
TEST(ImageList, CopiesFreeTheOldList) {
    KvImageList a, b;
    a.create(8, 8, 1);
    HBITMAP two = strip(8, 8, 2);
    a.addImage(two);
    b.create(8, 8, 1);
    HIMAGELIST old = b.getImageListHandle();
    a.copyTo(b);
    EXPECT_NE(a.getImageListHandle(), b.getImageListHandle());
    EXPECT_EQ(2u, b.size());
    // copyTo gives b a new handle, and the one b held before is left empty and no longer valid.
    EXPECT_EQ(0, kvw::ImageList_GetImageCount(old));
    EXPECT_FALSE(kvw::ImageList_Destroy(old));

    KvImageList c;
    c = a;
    EXPECT_EQ(2u, c.size());
    a.destroy();
    // c holds its own duplicate, so destroying a does not affect it.
    EXPECT_EQ(2u, c.size());
    c = c;
    EXPECT_EQ(2u, c.size());
    kvw::DeleteObject(two);
}

// A list made as a copy holds a duplicate of its own: the same images, separate from then on.
TEST(ImageList, CopyConstructionDuplicates) {
    KvImageList a;
    a.create(8, 8, 1);
    HBITMAP two = strip(8, 8, 2);
    a.addImage(two);
    const KvImageList& original = a;
    KvImageList b(original);
    ASSERT_NE(nullptr, b.getImageListHandle());
    EXPECT_NE(a.getImageListHandle(), b.getImageListHandle());
    EXPECT_EQ(2u, b.size());
    QImage img;
    ASSERT_TRUE(kvw::imageListImage(b.getImageListHandle(), 1, img));
    EXPECT_EQ(qRgb(20, 0, 0), img.pixel(4, 4));
    b.addImage(two);
    // Adding to the copy does not change a, and destroying a then leaves b's four images in place.
    EXPECT_EQ(2u, a.size());
    a.destroy();
    EXPECT_EQ(4u, b.size());

    KvImageList none;
    // Copying a list that was never created gives a list with no handle.
    KvImageList copy(none);
    EXPECT_EQ(nullptr, copy.getImageListHandle());
    kvw::DeleteObject(two);
}

/*
 * Tests for offscreen and primary surfaces: their initial content and size, refused sizes, closed
 * surfaces, colour keys, and recovery from lost surfaces through `Kv2DLossHook`. They also cover
 * back-buffer chains. A draw onto a lost destination restores it, calls the source's reloader, and
 * retries once. A lost source is left for its reloader to restore and repaint. `CountingReloader`
 * records how often reloading was asked for and can run extra work each time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DContentReloader.h"
#include "kvbase/graphics/Kv2DLossHook.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/tests/GraphicsTestSupport.h"

using graphicstest::fill;
using graphicstest::pixelAt;
using graphicstest::pixelOf;

namespace {

// `onReload` lets a test act inside the reload, for example marking a surface lost again or
// repainting it.
struct CountingReloader : Kv2DContentReloader {
    int calls = 0;
    std::function<void()> onReload;
    void reloadContent() override {
        calls++;
        if (onReload) {
            onReload();
        }
    }
};

class Surfaces : public ::testing::Test {
protected:
    // A context with no back buffers, so its primary surface has no chain.
    graphicstest::ShownContext shown{0};
    Kv2DContextWindow& context = shown.context;
};

} // namespace

TEST_F(Surfaces, OffscreenSurfacesStartBlackWithTheirSize) {
    Kv2DSurfaceOffscreen s;
    s.create(context, 7, 3);
    EXPECT_EQ(7u, s.getWidth());
    EXPECT_EQ(3u, s.getHeight());
    RECT area{};
    s.getArea(area);
    EXPECT_EQ(7, area.right);
    EXPECT_EQ(3, area.bottom);
    ASSERT_NE(nullptr, s.getImage());
    EXPECT_EQ(QSize(7, 3), s.getImage()->size());
    EXPECT_EQ(QImage::Format_RGB32, s.getImage()->format());
    // A new surface is filled with opaque black, 0xFF000000 in RGB32.
    EXPECT_EQ(0xFF000000u, pixelAt(s, 6, 2));
    EXPECT_EQ(&context, s.getContext());
}

TEST_F(Surfaces, BadSizesAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        KvULong width, height;
        int32_t result;
    };
    // Zero sides are invalid arguments. Larger sizes fail as out of memory, down to 32768 x 1 and
    // 1 x 40000, as does 9000 x 9000. The last case has both sides at the top of the unsigned
    // range.
    const std::vector<Case> cases = {
        {0, 5, Kv2DResult::INVALID_ARGUMENTS},
        {5, 0, Kv2DResult::INVALID_ARGUMENTS},
        {32768, 1, Kv2DResult::OUT_OF_MEMORY},
        {1, 40000, Kv2DResult::OUT_OF_MEMORY},
        {9000, 9000, Kv2DResult::OUT_OF_MEMORY},
        {0xFFFFFFFFu, 0xFFFFFFFFu, Kv2DResult::OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Kv2DSurfaceOffscreen s;
        try {
            s.create(context, c.width, c.height);
            ADD_FAILURE() << "made";
        } catch (const KvDirectXException& e) {
            EXPECT_STREQ("Cannot create offscreen surface.", e.getMessage().c_str());
            EXPECT_EQ(static_cast<KvULong>(c.result), e.getSysErrCode());
            EXPECT_EQ(-1, e.getId());
        }
        // A refused create leaves the surface empty, with no image and width 0.
        EXPECT_EQ(nullptr, s.getImage());
        EXPECT_EQ(0u, s.getWidth());
    }
    // The largest side that fits in the byte limit is made.
    Kv2DSurfaceOffscreen wide;
    wide.create(context, 32767, 2);
    EXPECT_EQ(32767u, wide.getWidth());
}

TEST_F(Surfaces, ClosedSurfacesDoNothing) {
    Kv2DSurfaceOffscreen open, closed;
    open.create(context, 4, 4);
    fill(open, RGB(1, 2, 3));
    // The key is set on a surface that was never created, and close must keep it.
    closed.setColorKey(RGB(9, 9, 9));
    closed.close();
    // Drawing from a closed surface, drawing into one and restoring one each return without
    // throwing and change nothing. Setting a clip window on a closed surface does throw.
    open.draw(closed, 0, 0);
    closed.draw(open, 0, 0);
    closed.restore();
    EXPECT_FALSE(closed.isLost());
    EXPECT_EQ(nullptr, closed.getImage());
    EXPECT_EQ(nullptr, closed.getContext());
    EXPECT_EQ(pixelOf(RGB(1, 2, 3)), pixelAt(open, 0, 0));
    // Closing keeps the key.
    EXPECT_TRUE(closed.isColorKey());
    EXPECT_EQ(RGB(9, 9, 9), closed.getColorKey());
    EXPECT_THROW(closed.setClipWindow(shown.window), KvDirectXException);

    Kv2DSurfaceOffscreen target;
    Kv2DSurfacePrimary& primary = context.getSurfacePrimary();
    // A closed primary surface gives no back buffer. A flip on it does nothing, and its width
    // reads 0.
    primary.close();
    try {
        primary.getBackBuffer(target);
        ADD_FAILURE() << "no exception";
    } catch (const KvDirectXException& e) {
        EXPECT_STREQ("Cannot get attached surface", e.getMessage().c_str());
    }
    primary.flip();
    EXPECT_EQ(0u, primary.getWidth());
}

TEST_F(Surfaces, ColourKeyIsHonouredUntilSwitchedOff) {
    Kv2DSurfaceOffscreen source, target;
    source.create(context, 2, 1);
    target.create(context, 2, 1);
    {
        // Pixels are written straight into the image while holding the surface memory's mutex.
        std::lock_guard<std::recursive_mutex> lock(source.getMemory()->getMutex());
        source.getImage()->setPixel(0, 0, pixelOf(RGB(255, 0, 255)));
        source.getImage()->setPixel(1, 0, pixelOf(RGB(0, 255, 0)));
    }
    fill(target, RGB(0, 0, 255));
    source.setColorKey(RGB(255, 0, 255));
    EXPECT_TRUE(source.isColorKey());
    // With the key on, the magenta pixel is skipped and the target's blue shows, while the green
    // pixel is copied. With the key off, magenta is copied as well.
    target.draw(source, 0, 0);
    EXPECT_EQ(pixelOf(RGB(0, 0, 255)), pixelAt(target, 0, 0));
    EXPECT_EQ(pixelOf(RGB(0, 255, 0)), pixelAt(target, 1, 0));
    source.setUseColorKey(false);
    target.draw(source, 0, 0);
    EXPECT_EQ(pixelOf(RGB(255, 0, 255)), pixelAt(target, 0, 0));
}

TEST_F(Surfaces, LostDestinationIsRestoredReloadedAndRetriedOnce) {
    Kv2DSurfaceOffscreen source, target;
    source.create(context, 2, 2);
    target.create(context, 2, 2);
    fill(source, RGB(200, 0, 0));
    CountingReloader reloader;
    // The reloader belongs to the source, yet it is called when the destination is lost.
    source.setReloader(&reloader);

    Kv2DLossHook::markLost(target);
    EXPECT_TRUE(target.isLost());
    // Restoring the target makes the restore count 1 and the reload count 1. The retry then copies
    // red.
    target.draw(source, 0, 0);
    EXPECT_EQ(1u, Kv2DLossHook::getRestoreCount(target));
    EXPECT_EQ(1, reloader.calls);
    EXPECT_FALSE(target.isLost());
    EXPECT_EQ(pixelOf(RGB(200, 0, 0)), pixelAt(target, 1, 1));

    // Lost again while reloading: the one retry fails, and nothing more is tried.
    fill(target, RGB(0, 0, 0));
    // The reload marks the target lost again. The single retry fails, and the target stays lost
    // with two restores and two reloads.
    reloader.onReload = [&] { Kv2DLossHook::markLost(target); };
    Kv2DLossHook::markLost(target);
    target.draw(source, 0, 0);
    EXPECT_EQ(2u, Kv2DLossHook::getRestoreCount(target));
    EXPECT_EQ(2, reloader.calls);
    EXPECT_TRUE(target.isLost());

    // A restore that fails: no reload, no retry.
    reloader.onReload = nullptr;
    // The next restore fails, so neither a reload nor a retry follows. The restore count rises to
    // 3 while reloads stay at 2.
    Kv2DLossHook::failRestores(target, 1);
    target.draw(source, 0, 0);
    EXPECT_EQ(3u, Kv2DLossHook::getRestoreCount(target));
    EXPECT_EQ(2, reloader.calls);
    EXPECT_TRUE(target.isLost());
    // The next one works and leaves the surface black for its owner to paint.
    target.restore();
    EXPECT_FALSE(target.isLost());
    EXPECT_EQ(0xFF000000u, pixelAt(target, 0, 0));
}

TEST_F(Surfaces, LostSourceIsPaintedByItsReloaderBeforeTheRetry) {
    Kv2DSurfaceOffscreen source, target;
    source.create(context, 2, 2);
    target.create(context, 2, 2);
    CountingReloader reloader;
    // The reloader restores the source and paints it green. The retried draw then copies that
    // green into the target.
    reloader.onReload = [&] {
        source.restore();
        fill(source, RGB(0, 90, 0));
    };
    source.setReloader(&reloader);
    Kv2DLossHook::markLost(source);
    target.draw(source, 0, 0);
    EXPECT_EQ(1, reloader.calls);
    EXPECT_EQ(pixelOf(RGB(0, 90, 0)), pixelAt(target, 0, 0));
}

TEST_F(Surfaces, BackBufferNeedsOneAndFollowsTheChain) {
    Kv2DSurfaceOffscreen back;
    try {
        context.getSurfacePrimary().getBackBuffer(back);
        ADD_FAILURE() << "a back buffer of a surface without any";
    } catch (const KvDirectXException& e) {
        EXPECT_STREQ("Cannot get attached surface", e.getMessage().c_str());
        // A primary surface with no back buffers refuses with NO_BACK_BUFFER, and the target keeps
        // no image.
        EXPECT_EQ(static_cast<KvULong>(Kv2DResult::NO_BACK_BUFFER), e.getSysErrCode());
    }
    EXPECT_EQ(nullptr, back.getImage());

    // Two back buffers plus the front make three buffers in the chain.
    graphicstest::ShownContext two(2);
    Kv2DSurfacePrimary& primary = two.context.getSurfacePrimary();
    // A surface made before takes the back buffer's size.
    back.create(two.context, 7, 3);
    primary.getBackBuffer(back);
    // The back buffer has the window's size although create never set one.
    EXPECT_EQ(40u, back.getWidth());
    EXPECT_EQ(30u, back.getHeight());
    const COLORREF colours[] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0)};
    std::vector<uint32_t> fronts;
    for (COLORREF c : colours) {
        fill(back, c);
        primary.flip();
        // After each flip the front shows the colour just filled into the back.
        fronts.push_back(pixelAt(primary, 5, 5));
    }
    EXPECT_EQ(
        (std::vector<uint32_t>{pixelOf(colours[0]), pixelOf(colours[1]), pixelOf(colours[2])}),
        fronts);
    // Three buffers rotate: after three flips the first buffer filled is the back again.
    EXPECT_EQ(pixelOf(colours[0]), pixelAt(back, 5, 5));

    // A lost chain is restored while fetching; a restore that fails throws its result.
    Kv2DLossHook::markLost(primary);
    Kv2DSurfaceOffscreen again;
    primary.getBackBuffer(again);
    EXPECT_FALSE(primary.isLost());
    Kv2DLossHook::markLost(primary);
    Kv2DLossHook::failRestores(primary, 1);
    try {
        primary.getBackBuffer(again);
        ADD_FAILURE() << "no exception";
    } catch (const KvDirectXException& e) {
        EXPECT_STREQ("Cannot get attached surface", e.getMessage().c_str());
        EXPECT_EQ(static_cast<KvULong>(Kv2DResult::FAILED), e.getSysErrCode());
    }
    back.close();
    again.close();
}

/*
 * Test doubles for the graphics window tests. TestWindow derives from Kv2DGraphicsWindow and logs
 * each callback as a string in calls. It runs optional hooks on create and on timer, so tests can
 * act at those points. tick calls the timer handler directly, and switchTo waits until the
 * window's thread has logged something. Probe is a Kv2DObject with a rectangular region: it logs
 * notifications, counts draws, returns a settable answer and bumps an outside counter when it is
 * deleted, so tests can see when the window frees it.
 */
#ifndef KVBASE_GRAPHICS_TESTS_GRAPHICSWINDOWSUPPORT_H
#define KVBASE_GRAPHICS_TESTS_GRAPHICSWINDOWSUPPORT_H

#include <QApplication>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/graphics/Kv2DGraphicsWindow.h"
#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/Kv2DSurface.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace graphicstest {

// A graphics window that writes its callbacks into calls and lets tests tick its timer.
class TestWindow : public Kv2DGraphicsWindow {
public:
    // Entries read "slide N", "create", "destroy", "key N" or "timer N", in the order they arrive.
    std::vector<std::string> calls;
    std::function<void()> whenCreated;
    std::function<void(unsigned long)> whenTimer;

    explicit TestWindow(Type type) : Kv2DGraphicsWindow("test", type) {}
    // close runs in TestWindow's own destructor body, so a destroy callback still reaches
    // TestWindow's override.
    ~TestWindow() override { close(); }

    void tick() { onWindowTimerTick(); }
    bool sawCall(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Switches and waits until the window's thread has done it.
    bool switchTo(unsigned long slide) {
        // Clearing first means any entry ends the wait. The result is false if nothing arrives
        // within guitest::waitFor's limit.
        calls.clear();
        selectSlide(slide);
        return guitest::waitFor([&] { return !calls.empty(); });
    }

protected:
    void onGraphicsWindowSlide(unsigned long slide) override {
        calls.push_back("slide " + std::to_string(slide));
    }
    void onGraphicsWindowCreate() override {
        calls.push_back("create");
        if (whenCreated) {
            whenCreated();
        }
    }
    void onGraphicsWindowDestroy() override { calls.push_back("destroy"); }
    void onGraphicsWindowKeyPressed(int key) override { calls.push_back("key " + std::to_string(key)); }
    void onGraphicsWindowTimer(unsigned long id) override {
        calls.push_back("timer " + std::to_string(id));
        if (whenTimer) {
            whenTimer(id);
        }
    }
};

// A rectangle that records what it is told and counts its draws and its end; with a colour it
// fills its area.
class Probe : public Kv2DObject {
public:
    std::vector<std::string> events;
    int draws = 0;
    bool answer = false;
    bool animated = false;
    int* deaths = nullptr;
    // 0xFFFFFFFF means no colour: drawContent then only counts the draw.
    COLORREF colour = 0xFFFFFFFF;

    explicit Probe(const RECT& r, int* deaths = nullptr) : deaths(deaths) { area.create(r); }
    ~Probe() override {
        if (deaths != nullptr) {
            ++*deaths;
        }
    }
    void drawContent(Kv2DSurface& surface) override {
        draws++;
        if (colour == 0xFFFFFFFF) {
            return;
        }
        HDC dc = surface.getDC();
        HBRUSH brush = kvw::CreateSolidBrush(colour);
        kvw::FillRect(dc, &area.getRectangle(), brush);
        kvw::DeleteObject(brush);
        surface.releaseDC();
    }
    bool onNotification(Notify notify, unsigned long cursor) override {
        static const char* names[] = {"?", "?", "enter", "leave", "click"};
        // notify values 0, 1 and those above 4 print as "?". For example, notify 4 with cursor 2
        // logs "click 2".
        events.push_back(std::string(names[notify <= 4 ? notify : 0]) + " " + std::to_string(cursor));
        return answer;
    }
    const Kv2DRegion& getRegion() const override { return area; }
    bool isAnimationObject() const override { return animated; }
    void setPosition(int x, int y) override {
        const RECT& r = area.getRectangle();
        // Moves the top-left corner to (x, y) and keeps the width and height.
        area.create(RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)});
    }

private:
    Kv2DRegionRectangle area;
};

} // namespace graphicstest

#endif

#ifndef KVBASE_GRAPHICS_KV2DGRAPHICSWINDOW_H
#define KVBASE_GRAPHICS_KV2DGRAPHICSWINDOW_H

#include <atomic>
#include <memory>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvString.h"
#include "kvbase/graphics/Kv2DContextWindow.h"
#include "kvbase/graphics/Kv2DSurfaceBitmap.h"
#include "kvbase/graphics/Kv2DSurfaceOffscreen.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/system/KvDisplayDevice.h"
#include "kvbase/system/KvDisplayMode.h"
#include "kvbase/system/KvSystem.h"

class Kv2DObject;

// The base of presentation programs: slides of drawable objects, several independent sets of
// slides (apps), pointers called cursors (0 is the mouse; the program moves the others) and
// one-shot timers counted in seconds. A program derives from it, implements the callbacks and
// adds its objects in onGraphicsWindowCreate.
//
// Threads: the window is made, painted and destroyed on the GUI thread; renderFrame and the
// object, cursor, slide and timer operations may come from any thread. Two recursive locks:
// the objects lock (objects, slides, apps, cursors, drawing) and the timer lock. Under the
// objects lock nothing waits for the GUI thread: invalidation and slide switches are posted.
// The callbacks may call the window's operations. After onWindowDestroy the operations do
// nothing.
//
// Ownership: the window owns the objects added to it, in every app, and deletes them when they
// are replaced, removed or the window is destroyed; an object under several names goes with the
// last of them. Not copyable.
class Kv2DGraphicsWindow : public KvWindow,
                           public Kv2DContextWindow,
                           public KvWindow::EventHandler {
public:
    enum Type {
        // Painting draws the painted area's static objects and copies it to the screen.
        TYPE_WINDOW = 1,
        // Every paint and mouse move composes a whole frame.
        TYPE_WINDOW_COMPOSED = 2,
        // Exclusive, one back buffer, frames flipped by renderFrame; clicks wait for a frame.
        TYPE_FULLSCREEN = 3,
    };

    struct Timer {
        KvULong id;
        // 0: the slot is free.
        KvULong remaining;
    };

    static constexpr KvULong MAX_SLIDES = 20;
    static constexpr KvULong MAX_TIMERS = 10;

    Kv2DGraphicsWindow(const char* title, Type type);
    Kv2DGraphicsWindow(const Kv2DGraphicsWindow&) = delete;
    Kv2DGraphicsWindow& operator=(const Kv2DGraphicsWindow&) = delete;
    ~Kv2DGraphicsWindow() override;

    // slides outside 1..20 is 1, apps 0 is 1; a width or height of 0 is the device's current
    // resolution. x, y are relative to the parent's window area, or to the monitor.
    void create(KvWindowContext* parent, unsigned long apps, unsigned long slides, unsigned long x,
                unsigned long y, unsigned long width, unsigned long height,
                const KvDisplayDevice& device, int offsetX, int offsetY);
    // The whole monitor.
    void create(unsigned long apps, unsigned long slides, const KvDisplayDevice& device,
                int offsetX, int offsetY);
    void close();

    // 1-based; 0 repeats onGraphicsWindowSlide. Throws Kv2DGraphicsWindowException "Cannot
    // switch to slide %u" above the slide count. Takes effect on the GUI thread.
    void selectSlide(unsigned long slide);
    // 1-based; 0 and values above the app count are ignored. No callback, no redraw.
    void selectApp(unsigned long app);

    // slides: "2,3" (1-based; junk, 0 and numbers above the count are skipped); "" is every
    // slide. A name given again keeps its place in drawing and hit-test order on the slides it
    // stays on; the object it held is deleted unless another name holds it. Before create and
    // after the window's end the object is deleted at once: nobody else would free it.
    void addObject(const char* slides, const KvString& name, const Kv2DObject* object, bool show);
    void removeObject(const KvString& name);
    void removeAllObjects();
    // Names beginning with prefix (case matters).
    void removeAllObjects(const KvString& prefix);
    void showObject(const Kv2DObject* object);
    void showAllObjects();
    // The last object of the current slide under the cursor (visible or not); null for none or
    // an unknown cursor.
    Kv2DObject* getCursorObject(unsigned long cursor) const;
    bool isCursorOverObject(const Kv2DObject* object, unsigned long cursor) const;

    // hotSpot: "righttop", "rightbottom", "leftbottom", "center", "pos<x>:<y>"; otherwise the
    // image's top-left. The exceptions of loading the image pass through.
    void addCursor(unsigned long id, const KvString& filename, bool mainCursor,
                   const KvString& hotSpot);
    void removeCursor(unsigned long id);
    void showCursor(unsigned long id, bool show);
    void showAllCursors();
    void setCursorPos(unsigned long id, int x, int y, bool force);
    bool getCursorPos(unsigned long id, int& x, int& y) const;
    void clickCursor(unsigned long id);
    void connectCursorToObject(unsigned long id, Kv2DObject* object);
    void disconnectCursorObject(unsigned long id);
    Kv2DObject* getConnectedCursorObject(unsigned long id) const;

    // False for 0 seconds or when 10 timers run. Ids need not be unique.
    bool addTimer(unsigned long id, unsigned long seconds);
    bool getTimer(unsigned long id, unsigned long& remaining) const;
    void removeTimer(unsigned long id);
    void removeAllTimers();

    void renderFrame(const double& time);

    Type getType() const { return type; }
    unsigned long getSlideCount() const { return slideCount; }
    // 0-based.
    unsigned long getCurrentSlide() const { return currentSlide; }
    unsigned long getCurrentApp() const { return currentApp; }
    unsigned long getAppCount() const { return appCount; }

protected:
    // After a slide change, 1-based.
    virtual void onGraphicsWindowSlide(unsigned long slide) = 0;
    // The surfaces exist: add objects and cursors here.
    virtual void onGraphicsWindowCreate() = 0;
    // First thing when the window goes.
    virtual void onGraphicsWindowDestroy() = 0;
    // Virtual-key code; Escape, Return and the arrows too, even inside a loop that navigates
    // dialogs.
    virtual void onGraphicsWindowKeyPressed(int key) = 0;
    // Runs under the timer lock.
    virtual void onGraphicsWindowTimer(unsigned long id);

    void onWindowCreate() override;
    void onWindowMouseMove(int x, int y, void* source) override;
    void onWindowMouseLeftDown(int x, int y, void* source) override;
    void onWindowKeyPressed(int key) override;
    void onWindowRestore() override {}
    void onWindowRestore(HDC dc, const RECT& area) override;
    void onWindowClose() override {}
    void onWindowDestroy() override;
    void onWindowTimerTick() override;
    void onWindowUserMessage(void* first, void* second) override;
    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Cursor;
    struct Entry {
        KvString name;
        Kv2DObject* object;
    };
    struct Record {
        KvString name;
        Kv2DObject* object;
        std::vector<unsigned char> slides;
    };
    using Table = std::vector<Entry>;

    bool isLive() const { return live; }
    Table& slideTable(unsigned long app, unsigned long slide);
    const Table& currentTable() const;
    Cursor* findCursor(unsigned long id) const;
    static void eraseEntry(Table& table, const KvString& name);
    // The record's name leaves its slides of app; the object goes with its last record.
    void dropRecord(unsigned long app, const Record& record);
    // Deletes object, and clears the cursors' hold on it, unless a record still names it.
    void release(Kv2DObject* object);
    void invalidate(const Kv2DObject* object);
    void hitTest(Cursor& cursor, bool visibleOnly);
    void leaveAll(bool clearConnected);
    void updateObjects(bool click, unsigned long cursor);
    // Composes a frame; on the GUI thread it is shown at once, from others it is posted.
    void showScreen();
    // The composed frame onto the screen. GUI thread.
    void present();
    bool cursorPosition(unsigned long cursor, int& x, int& y) const;
    void freeTables();
    // Everything the window holds goes; operations do nothing from here on.
    void teardown();

    mutable KvCriticalSection objectsLock;
    mutable KvCriticalSection timerLock;
    unsigned long slideCount;
    unsigned long currentSlide;
    unsigned long appCount;
    unsigned long currentApp;
    KvDisplayMode displayMode;
    KvDisplayDevice displayDevice;
    Kv2DSurfaceOffscreen background;
    Kv2DSurfaceOffscreen composition;
    Kv2DRegionRectangle compositionClip;
    // The background's clip while a paint runs; a member, so the surface never points at a
    // region that is gone.
    Kv2DRegionRectangle paintClip;
    std::vector<std::unique_ptr<Cursor>> cursors;
    std::vector<std::vector<Record>> registries;
    std::vector<Table> slides;
    Cursor* mainCursor;
    Type type;
    KvString title;
    KvWindowContext* parentContext;
    RECT windowRect;
    // Where the window's client area starts on the screen, for the mouse cursor.
    std::atomic<int> screenX;
    std::atomic<int> screenY;
    std::atomic<bool> presentPending;
    Timer timers[MAX_TIMERS];
    KvULong timerCount;
    // Between a successful set-up and onWindowDestroy.
    bool live;
};

#endif

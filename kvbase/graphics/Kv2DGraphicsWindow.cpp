/*
 * Runs a presentation window. Each app has a registry that owns its objects by name and records
 * their slides, plus one table per slide at index app * slideCount + slide, which sets the drawing
 * and hit-test order. Cursors hit-test the current slide's table from last to first and count on
 * each object so that enter and leave fire once. Static objects are painted into the background
 * surface. showScreen composes background, animation objects and cursor images, then flips or
 * copies the result. Slide switches, clicks and refreshes are posted to the GUI thread, and every
 * operation checks live under the objects lock.
 */
#include "kvbase/graphics/Kv2DGraphicsWindow.h"

#include <QCursor>
#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kvbase/core/KvFormattedString.h"
#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/base/Kv2DRegion.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvWindowProc.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/net/KvMutexLocker.h"

namespace {

// User messages: the first pointer says what, the second carries the number.
constexpr uintptr_t MESSAGE_SLIDE = 1;
constexpr uintptr_t MESSAGE_CLICK = 2;
constexpr uintptr_t MESSAGE_REFRESH = 3;
// A frame composed on another thread waits to be copied onto the screen.
constexpr uintptr_t MESSAGE_PRESENT = 4;

// Message words are pointers, so small integers travel inside them. onWindowUserMessage turns them
// back with reinterpret_cast<uintptr_t>.
void* asPointer(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

} // namespace

// One pointer. hover is the object it rests on and adds to that object's hoverCount. connected is
// moved along with it. x and y are window coordinates, and hotX and hotY are added to them to
// place the image's top-left.
struct Kv2DGraphicsWindow::Cursor {
    unsigned long id = 0;
    Kv2DSurfaceBitmap image;
    Kv2DObject* hover = nullptr;
    Kv2DObject* connected = nullptr;
    bool main = false;
    bool shown = false;
    // Set by clickCursor in full screen. The next renderFrame delivers it.
    bool clickPending = false;
    // showScreen draws only cursors that loaded an image.
    bool hasImage = false;
    int x = 0;
    int y = 0;
    int hotX = 0;
    int hotY = 0;
};

// Sets up only the locks and empty state. create sizes apps and slides. live stays false until
// onWindowCreate succeeds, so earlier operations return at once, and addObject deletes its object.
Kv2DGraphicsWindow::Kv2DGraphicsWindow(const char* title, Type type)
    : slideCount(0), currentSlide(0), appCount(0), currentApp(0), mainCursor(nullptr),
      type(type), title(title != nullptr ? title : ""), parentContext(nullptr),
      windowRect{0, 0, 0, 0}, screenX(0), screenY(0), presentPending(false), timers{}, timerCount(0), live(false) {
    KvSystem::initMutex(objectsLock);
    KvSystem::initMutex(timerLock);
}

Kv2DGraphicsWindow::~Kv2DGraphicsWindow() {
    // The program's part of this object is gone: the window's end may not call back into it.
    // A program that wants onGraphicsWindowDestroy closes the window in its own destructor.
    if (HWND handle = getWindowHandle()) {
        unbindWindowHandler(handle);
    }
    // The handler is unbound, so onWindowDestroy will not run teardown. It runs here, freeing
    // objects and surfaces before the window is destroyed.
    teardown();
    KvWindow::destroy();
    // The locks go last, after everything that takes them.
    KvSystem::deleteMutex(objectsLock);
    KvSystem::deleteMutex(timerLock);
}

// live is cleared first, under the lock, so an operation waiting on another thread finds the
// window dead once it gets the lock. On a second call, from the destructor after onWindowDestroy,
// the tables are already empty.
void Kv2DGraphicsWindow::teardown() {
    KvMutexLocker lock(objectsLock);
    live = false;
    freeTables();
    background.close();
    composition.close();
    Kv2DContextWindow::close();
}

void Kv2DGraphicsWindow::create(KvWindowContext* parent, unsigned long apps,
                                unsigned long slideNumber, unsigned long x, unsigned long y,
                                unsigned long width, unsigned long height,
                                const KvDisplayDevice& device, int offsetX, int offsetY) {
    {
        KvMutexLocker lock(objectsLock);
        this->offsetX = offsetX;
        this->offsetY = offsetY;
        parentContext = parent;
        displayDevice = device;
        if (slideNumber == 0 || slideNumber > MAX_SLIDES) {
            slideNumber = 1;
        }
        // A repeated create frees the earlier tables' objects before resizing.
        freeTables();
        appCount = apps == 0 ? 1 : apps;
        slideCount = slideNumber;
        currentApp = 0;
        currentSlide = 0;
        // One registry per app and appCount × slideCount slide tables. For example, 2 apps and 3
        // slides give 6 tables, and app 1 slide 2 sits at 1*3+2 = 5.
        registries.assign(appCount, {});
        slides.assign(appCount * slideCount, {});
    }
    KvSystem::getCurrentDisplayMode(displayMode, device);
    if (width == 0) {
        width = displayMode.getXRes();
    }
    if (height == 0) {
        height = displayMode.getYRes();
    }
    // windowRect is relative to the origin below. Its size is width × height after the zero
    // defaults.
    windowRect = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                      static_cast<LONG>(y + height)};
    // The origin is the parent's window area, else the monitor's rectangle, else the screen's 0,0.
    RECT origin{0, 0, 0, 0};
    if (parent != nullptr) {
        parent->getWindowArea(origin);
    } else if (device.isMonitorInfo()) {
        const KvRect& m = device.getScreenRect();
        origin = RECT{m.left, m.top, m.right, m.bottom};
    }
    // cursorPosition subtracts these from the mouse position. A monitor at left 1920 with x 100
    // gives screenX 2020.
    screenX = origin.left + windowRect.left;
    screenY = origin.top + windowRect.top;
    KvWindow::create(parent, title, this, StylePopup, origin.left + windowRect.left,
                     origin.top + windowRect.top, width, height);
}

void Kv2DGraphicsWindow::create(unsigned long apps, unsigned long slideNumber,
                                const KvDisplayDevice& device, int offsetX, int offsetY) {
    // x, y 0 and size 0, so the window covers the device's resolution at the monitor's corner.
    create(nullptr, apps, slideNumber, 0, 0, 0, 0, device, offsetX, offsetY);
}

void Kv2DGraphicsWindow::close() {
    KvWindow::destroy();
}

// Order matters: surfaces exist and live is set before onGraphicsWindowCreate, so the objects
// added there are kept. A KvException anywhere shows a message and destroys the window, and live
// stays false if set-up had not finished.
void Kv2DGraphicsWindow::onWindowCreate() {
    try {
        setWindowPos(screenX, screenY, static_cast<KvULong>(windowRect.right - windowRect.left),
                     static_cast<KvULong>(windowRect.bottom - windowRect.top), false);
        const bool full = type == TYPE_FULLSCREEN;
        Kv2DContextWindow::create(*this, displayDevice, displayMode, full ? 1 : 0, full, offsetX,
                                  offsetY);
        KvMutexLocker lock(objectsLock);
        background.create(*this);
        background.erase(0);
        if (full) {
            // In full screen the composition is the primary surface's back buffer, so flip shows
            // it. The windowed types compose off screen and copy with present.
            getSurfacePrimary().getBackBuffer(composition);
        } else {
            composition.create(*this);
        }
        RECT area;
        getArea(area);
        // The clip is the client size at 0,0, in the composition's own coordinates.
        compositionClip.create(RECT{0, 0, area.right - area.left, area.bottom - area.top});
        composition.setClipRegion(compositionClip);
        composition.erase(0);
        live = true;
        onGraphicsWindowCreate();
        showWindow();
        // The ticks drive onWindowTimerTick, which counts the one-second timers.
        setTimer(1000);
    } catch (const KvException& e) {
        KvSystem::showMessage(this, e.toString(), "Error", true);
        KvWindow::destroy();
    }
}

// No bounds check: callers pass slides taken from records or currentSlide, both below slideCount.
Kv2DGraphicsWindow::Table& Kv2DGraphicsWindow::slideTable(unsigned long app, unsigned long slide) {
    return slides[app * slideCount + slide];
}

const Kv2DGraphicsWindow::Table& Kv2DGraphicsWindow::currentTable() const {
    return slides[currentApp * slideCount + currentSlide];
}

// A linear search. It returns null for an unknown id, so callers treat null as "no such cursor".
Kv2DGraphicsWindow::Cursor* Kv2DGraphicsWindow::findCursor(unsigned long id) const {
    for (const auto& c : cursors) {
        if (c->id == id) {
            return c.get();
        }
    }
    return nullptr;
}

// Only values above the count throw. 0 passes, and the posted handler then finds it differs from
// currentSlide + 1: every cursor lets go of its hover and connection, the slide stays, and the
// callback repeats.
void Kv2DGraphicsWindow::selectSlide(unsigned long slide) {
    if (slide > slideCount) {
        throw Kv2DGraphicsWindowException(
            KvFormattedString("Cannot switch to slide %u", static_cast<unsigned>(slide)));
    }
    createUserMessage(asPointer(MESSAGE_SLIDE), asPointer(slide));
}

// Each hovering cursor sends its own leave and the count is set to 0 outright, since all cursors
// let go together. Pending clicks are dropped so none reaches an object of another slide or app.
void Kv2DGraphicsWindow::leaveAll(bool clearConnected) {
    for (auto& c : cursors) {
        c->clickPending = false;
        if (c->hover != nullptr) {
            c->hover->onNotification(Kv2DObject::NOTIFY_LEAVE, c->id);
            c->hover->hoverCount = 0;
            c->hover = nullptr;
        }
        if (clearConnected) {
            c->connected = nullptr;
        }
    }
}

void Kv2DGraphicsWindow::selectApp(unsigned long app) {
    KvMutexLocker lock(objectsLock);
    if (!live || app == 0 || app > appCount) {
        return;
    }
    leaveAll(true);
    // 1-based to 0-based. The cursors have already let go, because the new app's tables hold other
    // objects.
    currentApp = app - 1;
}

// Removes every entry carrying the name, not just the first.
void Kv2DGraphicsWindow::eraseEntry(Table& table, const KvString& name) {
    table.erase(std::remove_if(table.begin(), table.end(),
                               [&name](const Entry& e) { return e.name.equals(name); }),
                table.end());
}

// The caller must take the record out of its registry first. Otherwise release still finds it and
// keeps the object.
void Kv2DGraphicsWindow::dropRecord(unsigned long app, const Record& record) {
    for (unsigned char s : record.slides) {
        eraseEntry(slideTable(app, s), record.name);
    }
    release(record.object);
}

// Scans every app's registry, so cost grows with the total number of records.
void Kv2DGraphicsWindow::release(Kv2DObject* object) {
    // The same object under a second name, or in another app, stays until its last record goes.
    for (const auto& registry : registries) {
        for (const Record& r : registry) {
            if (r.object == object) {
                return;
            }
        }
    }
    // No record names the object any more. Cursors drop it before deletion so none hovers over or
    // moves a deleted object.
    for (auto& c : cursors) {
        if (c->hover == object) {
            c->hover = nullptr;
        }
        if (c->connected == object) {
            c->connected = nullptr;
        }
    }
    delete object;
}

void Kv2DGraphicsWindow::invalidate(const Kv2DObject* object) {
    kvw::InvalidateRgn(getWindowHandle(), static_cast<const QRegion&>(object->getRegion()), FALSE);
}

void Kv2DGraphicsWindow::addObject(const char* slideList, const KvString& name,
                                   const Kv2DObject* constObject, bool show) {
    // The window takes ownership here and may delete the object, which needs the non-const
    // pointer.
    auto* object = const_cast<Kv2DObject*>(constObject);
    KvMutexLocker lock(objectsLock);
    if (object == nullptr) {
        return;
    }
    if (!live) {
        // Handed over to a window that is gone: nobody else would free it.
        delete object;
        return;
    }
    // Objects always go into the current app.
    std::vector<Record>& registry = registries[currentApp];
    Record record{name, object, {}};
    const char* p = slideList != nullptr ? slideList : "";
    // "2,x,9" with 3 slides: 2 gives index 1, kept. atol of "x,9" is 0, giving -1, skipped. 9
    // gives 8, skipped. taken caps the loop at slideCount numbers, so "1,2,3,4" with 3 slides
    // stops after the third.
    if (*p != 0) {
        unsigned long taken = 0;
        while (taken < slideCount) {
            const long s = std::atol(p) - 1;
            taken++;
            if (s >= 0 && static_cast<unsigned long>(s) < slideCount) {
                record.slides.push_back(static_cast<unsigned char>(s));
            }
            const char* comma = std::strchr(p, ',');
            // A trailing comma ends the list instead of yielding an empty number.
            if (comma == nullptr || comma[1] == 0) {
                break;
            }
            p = comma + 1;
        }
    } else {
        // No list means every slide.
        for (unsigned long s = 0; s < slideCount; s++) {
            record.slides.push_back(static_cast<unsigned char>(s));
        }
    }
    auto old = std::find_if(registry.begin(), registry.end(),
                            [&name](const Record& r) { return r.name.equals(name); });
    Kv2DObject* previous = nullptr;
    if (old != registry.end()) {
        previous = old->object;
        // Slides the old record had but the new one lacks lose the name. Slides in both keep their
        // entry, so the loop below updates it in place.
        for (unsigned char s : old->slides) {
            if (std::find(record.slides.begin(), record.slides.end(), s) == record.slides.end()) {
                eraseEntry(slideTable(currentApp, s), name);
            }
        }
    }
    // A name given again keeps its place in drawing and hit-test order.
    for (unsigned char s : record.slides) {
        Table& t = slideTable(currentApp, s);
        auto same = std::find_if(t.begin(), t.end(),
                                 [&name](const Entry& e) { return e.name.equals(name); });
        if (same != t.end()) {
            // Swapping the pointer in place keeps the entry's position, and so its drawing and
            // hit-test order.
            same->object = object;
        } else {
            t.push_back(Entry{name, object});
        }
    }
    // The record is replaced before previous is released, so release sees the new state. If
    // previous is still named elsewhere, it stays.
    if (old != registry.end()) {
        *old = std::move(record);
    } else {
        registry.push_back(std::move(record));
    }
    // Re-adding the same object under its own name must not delete it.
    if (previous != nullptr && previous != object) {
        release(previous);
    }
    // Animation objects are composed by showScreen on each frame, so only static ones ask for a
    // paint.
    if (show && !object->isAnimationObject()) {
        invalidate(object);
    }
}

void Kv2DGraphicsWindow::removeObject(const KvString& name) {
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    std::vector<Record>& registry = registries[currentApp];
    auto it = std::find_if(registry.begin(), registry.end(),
                           [&name](const Record& r) { return r.name.equals(name); });
    if (it == registry.end()) {
        return;
    }
    // Moved out and erased before dropRecord, so release no longer sees this record.
    const Record record = std::move(*it);
    registry.erase(it);
    dropRecord(currentApp, record);
}

void Kv2DGraphicsWindow::removeAllObjects() {
    removeAllObjects(KvString());
}

void Kv2DGraphicsWindow::removeAllObjects(const KvString& prefix) {
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    std::vector<Record>& registry = registries[currentApp];
    // i advances only past kept records, because erasing shifts the next record into slot i.
    for (size_t i = 0; i < registry.size();) {
        if (registry[i].name.startsWith(prefix.c_str())) {
            const Record record = std::move(registry[i]);
            registry.erase(registry.begin() + static_cast<long>(i));
            dropRecord(currentApp, record);
        } else {
            i++;
        }
    }
}

// Records are popped from the back, each one out of its registry before dropRecord. An object
// shared by several names or apps is deleted when its last record goes.
void Kv2DGraphicsWindow::freeTables() {
    // Every app's objects: each is deleted once, whatever names and apps share it.
    for (unsigned long a = 0; a < registries.size(); a++) {
        while (!registries[a].empty()) {
            const Record record = std::move(registries[a].back());
            registries[a].pop_back();
            dropRecord(a, record);
        }
    }
    registries.clear();
    slides.clear();
    // mainCursor pointed into cursors, so it is reset with them.
    cursors.clear();
    mainCursor = nullptr;
}

// Accepts null, which removeCursor and hitTest rely on when passing hovered objects.
void Kv2DGraphicsWindow::showObject(const Kv2DObject* object) {
    if (object != nullptr && !object->isAnimationObject()) {
        invalidate(object);
    }
}

void Kv2DGraphicsWindow::showAllObjects() {
    // A 32768-pixel square from the origin covers any client area, so the whole window is
    // repainted.
    kvw::InvalidateRgn(getWindowHandle(), QRegion(0, 0, 1 << 15, 1 << 15), FALSE);
}

bool Kv2DGraphicsWindow::cursorPosition(unsigned long cursor, int& x, int& y) const {
    // Cursor 0 is read from the system, not from a Cursor. A pointer at screen x 2100 with screenX
    // 2020 gives x 80.
    if (cursor == 0) {
        // The pointer against the window's own place on the screen, whichever monitor.
        const QPoint p = QCursor::pos();
        x = p.x() - screenX;
        y = p.y() - screenY;
        return true;
    }
    const Cursor* c = findCursor(cursor);
    if (c == nullptr) {
        return false;
    }
    x = c->x;
    y = c->y;
    return true;
}

// Walks from the last entry, the one drawn on top, with no interaction or visibility test, unlike
// hitTest.
Kv2DObject* Kv2DGraphicsWindow::getCursorObject(unsigned long cursor) const {
    KvMutexLocker lock(objectsLock);
    int x, y;
    if (!live || !cursorPosition(cursor, x, y)) {
        return nullptr;
    }
    const Table& t = currentTable();
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (it->object->isPointIn(x, y)) {
            return it->object;
        }
    }
    return nullptr;
}

bool Kv2DGraphicsWindow::isCursorOverObject(const Kv2DObject* object, unsigned long cursor) const {
    KvMutexLocker lock(objectsLock);
    int x, y;
    if (!live || object == nullptr || !cursorPosition(cursor, x, y)) {
        return false;
    }
    return object->isPointIn(x, y);
}

void Kv2DGraphicsWindow::addCursor(unsigned long id, const KvString& filename, bool isMain,
                                   const KvString& hotSpot) {
    KvMutexLocker lock(objectsLock);
    // A duplicate id is ignored, so an existing cursor is never replaced.
    if (!live || findCursor(id) != nullptr) {
        return;
    }
    auto c = std::make_unique<Cursor>();
    c->id = id;
    if (!filename.isEmpty()) {
        // A load failure throws out of here. The locker releases the lock, and nothing has been
        // added yet.
        c->image.create(*this, filename);
        c->hasImage = true;
    }
    const int w = static_cast<int>(c->image.getWidth());
    const int h = static_cast<int>(c->image.getHeight());
    // For a 32×32 image, "center" gives hotX = hotY = -16, so the image is drawn at x-16, y-16,
    // centred on the point.
    if (hotSpot.equals("righttop")) {
        c->hotX = -w;
    } else if (hotSpot.equals("rightbottom")) {
        c->hotX = -w;
        c->hotY = -h;
    } else if (hotSpot.equals("leftbottom")) {
        c->hotY = -h;
    } else if (hotSpot.equals("center")) {
        c->hotX = -w / 2;
        c->hotY = -h / 2;
    } else if (hotSpot.startsWith("pos")) {
        int px, py;
        // "pos5:7" gives hotX -5 and hotY -7. With %i, "0x10" is read as 16. If either number is
        // missing, the offsets stay at the top-left.
        if (std::sscanf(hotSpot.c_str(), "pos%i:%i", &px, &py) == 2) {
            c->hotX = -px;
            c->hotY = -py;
        }
    }
    Cursor* added = c.get();
    cursors.push_back(std::move(c));
    if (isMain) {
        if (mainCursor != nullptr) {
            // The lock is recursive, so this nested call may take it again. added stays valid
            // because erasing moves only the unique_ptrs, not the Cursor.
            removeCursor(mainCursor->id);
        }
        added->main = true;
        added->shown = true;
        mainCursor = added;
    }
}

void Kv2DGraphicsWindow::removeCursor(unsigned long id) {
    KvMutexLocker lock(objectsLock);
    auto it = std::find_if(cursors.begin(), cursors.end(),
                           [id](const std::unique_ptr<Cursor>& c) { return c->id == id; });
    if (!live || it == cursors.end()) {
        return;
    }
    Cursor* c = it->get();
    if (mainCursor == c) {
        mainCursor = nullptr;
    }
    if (Kv2DObject* o = c->hover) {
        // The object hears leave only if this cursor was the last one resting on it.
        if (o->hoverCount == 1 && o->onNotification(Kv2DObject::NOTIFY_LEAVE, id)) {
            showObject(o);
        }
        if (o->hoverCount > 0) {
            o->hoverCount--;
        }
    }
    cursors.erase(it);
}

void Kv2DGraphicsWindow::showCursor(unsigned long id, bool show) {
    KvMutexLocker lock(objectsLock);
    Cursor* c = live ? findCursor(id) : nullptr;
    if (c == nullptr) {
        return;
    }
    // Hiding lets go of the hover: the count drops first, and the leave fires when no cursor
    // remains.
    c->shown = show;
    if (!show && c->hover != nullptr) {
        Kv2DObject* o = c->hover;
        if (o->hoverCount > 0) {
            o->hoverCount--;
        }
        if (o->hoverCount == 0 && o->onNotification(Kv2DObject::NOTIFY_LEAVE, id)) {
            showObject(o);
        }
        c->hover = nullptr;
    }
    if (c->connected != nullptr) {
        // The connected object shows and hides with the cursor.
        c->connected->setVisible(show);
    }
    // Windowed types redraw at once. Full screen waits for the next renderFrame.
    if (type != TYPE_FULLSCREEN) {
        showScreen();
    }
}

void Kv2DGraphicsWindow::showAllCursors() {
    if (type != TYPE_FULLSCREEN) {
        // Posted, so the hit-test and redraw run on the GUI thread.
        createUserMessage(asPointer(MESSAGE_REFRESH), nullptr);
    }
}

void Kv2DGraphicsWindow::setCursorPos(unsigned long id, int x, int y, bool force) {
    KvMutexLocker lock(objectsLock);
    Cursor* c = live ? findCursor(id) : nullptr;
    // A hidden cursor ignores positions unless force is set, which also shows it.
    if (c == nullptr || (!c->shown && !force)) {
        return;
    }
    c->x = x;
    c->y = y;
    c->shown = true;
    if (Kv2DObject* o = c->connected) {
        o->setVisible(true);
        // The connected object is centred on the point: a 40×20 object at (100,50) goes to
        // (80,40). Mouse moves place it by the hot spot instead.
        o->setPosition(x - static_cast<int>(o->getWidth() / 2), y - static_cast<int>(o->getHeight() / 2));
    }
}

bool Kv2DGraphicsWindow::getCursorPos(unsigned long id, int& x, int& y) const {
    KvMutexLocker lock(objectsLock);
    const Cursor* c = live ? findCursor(id) : nullptr;
    // A hidden cursor reports no position.
    if (c == nullptr || !c->shown) {
        return false;
    }
    x = c->x;
    y = c->y;
    return true;
}

void Kv2DGraphicsWindow::clickCursor(unsigned long id) {
    // Windowed clicks are posted and handled at once. In full screen the click waits for
    // renderFrame.
    if (type != TYPE_FULLSCREEN) {
        createUserMessage(asPointer(MESSAGE_CLICK), asPointer(id));
        return;
    }
    KvMutexLocker lock(objectsLock);
    if (Cursor* c = live ? findCursor(id) : nullptr) {
        c->clickPending = true;
    }
}

void Kv2DGraphicsWindow::connectCursorToObject(unsigned long id, Kv2DObject* object) {
    KvMutexLocker lock(objectsLock);
    if (Cursor* c = live ? findCursor(id) : nullptr) {
        // Not owned through this link. release clears it if the object is deleted.
        c->connected = object;
    }
}

void Kv2DGraphicsWindow::disconnectCursorObject(unsigned long id) {
    connectCursorToObject(id, nullptr);
}

Kv2DObject* Kv2DGraphicsWindow::getConnectedCursorObject(unsigned long id) const {
    KvMutexLocker lock(objectsLock);
    const Cursor* c = live ? findCursor(id) : nullptr;
    return c != nullptr ? c->connected : nullptr;
}

bool Kv2DGraphicsWindow::addTimer(unsigned long id, unsigned long seconds) {
    KvMutexLocker lock(timerLock);
    // timerCount is checked first, so a full table fails without a scan.
    if (seconds == 0 || timerCount >= MAX_TIMERS) {
        return false;
    }
    for (Timer& t : timers) {
        // A remaining of 0 marks a free slot, which is why 0 seconds is refused.
        if (t.remaining == 0) {
            t = Timer{static_cast<KvULong>(id), static_cast<KvULong>(seconds)};
            timerCount++;
            return true;
        }
    }
    return false;
}

bool Kv2DGraphicsWindow::getTimer(unsigned long id, unsigned long& remaining) const {
    KvMutexLocker lock(timerLock);
    for (const Timer& t : timers) {
        // Ids may repeat. The first running match answers.
        if (t.remaining != 0 && t.id == id) {
            remaining = t.remaining;
            return true;
        }
    }
    return false;
}

void Kv2DGraphicsWindow::removeTimer(unsigned long id) {
    KvMutexLocker lock(timerLock);
    for (Timer& t : timers) {
        // Frees only the first running timer with this id.
        if (t.remaining != 0 && t.id == id) {
            t.remaining = 0;
            timerCount--;
            return;
        }
    }
}

void Kv2DGraphicsWindow::removeAllTimers() {
    KvMutexLocker lock(timerLock);
    for (Timer& t : timers) {
        t.remaining = 0;
    }
    timerCount = 0;
}

void Kv2DGraphicsWindow::onGraphicsWindowTimer(unsigned long) {}

// Each running timer loses one second. One that reaches 0 frees its slot and counts down
// timerCount before its callback, so the callback may add a timer again. The scan stops as soon as
// none run.
void Kv2DGraphicsWindow::onWindowTimerTick() {
    KvMutexLocker lock(timerLock);
    for (Timer& t : timers) {
        if (t.remaining == 0) {
            continue;
        }
        if (--t.remaining == 0) {
            timerCount--;
            onGraphicsWindowTimer(t.id);
            if (timerCount == 0) {
                return;
            }
        }
    }
}

// Finds the topmost interactive object under the cursor. Enter and leave fire only when hoverCount
// goes 0→1 or 1→0. With cursors A and B on one object: A enters (1, notified), B enters (2), A
// leaves (2→1, silent), B leaves (leave, 0).
void Kv2DGraphicsWindow::hitTest(Cursor& c, bool visibleOnly) {
    Kv2DObject* found = nullptr;
    const Table& t = currentTable();
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        Kv2DObject* o = it->object;
        if (o->isInteraction() && (!visibleOnly || o->isVisible()) && o->isPointIn(c.x, c.y)) {
            found = o;
            break;
        }
    }
    // The same object as before means no notifications and no count change.
    if (found == c.hover) {
        return;
    }
    if (Kv2DObject* old = c.hover) {
        if (old->hoverCount == 1 && old->onNotification(Kv2DObject::NOTIFY_LEAVE, c.id)) {
            showObject(old);
        }
        if (old->hoverCount > 0) {
            old->hoverCount--;
        }
    }
    if (found != nullptr) {
        if (found->hoverCount == 0 && found->onNotification(Kv2DObject::NOTIFY_ENTER, c.id)) {
            showObject(found);
        }
        found->hoverCount++;
    }
    c.hover = found;
}

// A click goes only to the cursor whose id matches, and only if its hovered object is visible.
// onWindowMouseLeftDown passes 0. Without a click, every shown cursor is re-tested against
// interactive objects, visible or not.
void Kv2DGraphicsWindow::updateObjects(bool click, unsigned long cursor) {
    for (size_t i = 0; i < cursors.size(); i++) {
        Cursor& c = *cursors[i];
        if (click) {
            if (c.id == cursor && c.hover != nullptr && c.hover->isVisible() &&
                c.hover->onNotification(Kv2DObject::NOTIFY_CLICK, cursor) &&
                !c.hover->isAnimationObject()) {
                invalidate(c.hover);
            }
        } else if (c.shown) {
            hitTest(c, false);
        }
    }
}

void Kv2DGraphicsWindow::onWindowMouseMove(int x, int y, void* source) {
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    // The event's source is read as a cursor id. An unknown source still re-tests the other
    // cursors below.
    if (Cursor* c = findCursor(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source)))) {
        c->x = x;
        c->y = y;
        c->shown = true;
        if (c->connected != nullptr) {
            // Here the connected object follows the hot spot, so it tracks the image.
            c->connected->setPosition(x + c->hotX, y + c->hotY);
        }
    }
    updateObjects(false, 0);
    // Only the composed type redraws on every move.
    if (type == TYPE_WINDOW_COMPOSED) {
        showScreen();
    }
}

void Kv2DGraphicsWindow::onWindowMouseLeftDown(int, int, void*) {
    KvMutexLocker lock(objectsLock);
    if (live) {
        updateObjects(true, 0);
    }
}

void Kv2DGraphicsWindow::onWindowKeyPressed(int key) {
    onGraphicsWindowKeyPressed(key);
}

void Kv2DGraphicsWindow::onWindowUserMessage(void* first, void* second) {
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    const auto value = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(second));
    switch (reinterpret_cast<uintptr_t>(first)) {
    case MESSAGE_SLIDE:
        // Already on that slide: cursors keep their hover, but the callback still runs.
        if (value != currentSlide + 1) {
            leaveAll(true);
            // Slides outside 1..slideCount leave currentSlide unchanged after the cursors have let
            // go.
            if (value >= 1 && value <= MAX_SLIDES && value <= slideCount) {
                currentSlide = value - 1;
            }
        }
        onGraphicsWindowSlide(currentSlide + 1);
        break;
    case MESSAGE_CLICK: updateObjects(true, value); break;
    case MESSAGE_PRESENT: present(); break;
    case MESSAGE_REFRESH:
        updateObjects(false, 0);
        if (type != TYPE_FULLSCREEN) {
            showScreen();
        }
        break;
    default: break;
    }
}

// Called under the objects lock. The layers are the background with its painted static objects,
// then visible animation objects in table order, then cursor images last, on top.
void Kv2DGraphicsWindow::showScreen() {
    if (composition.isLost()) {
        composition.restore();
    }
    composition.draw(background, 0, 0);
    for (const Entry& e : currentTable()) {
        if (e.object->isVisible() && e.object->isAnimationObject()) {
            e.object->drawContent(composition);
        }
    }
    for (const auto& c : cursors) {
        if (c->shown && c->hasImage) {
            composition.draw(c->image, c->x + c->hotX, c->y + c->hotY);
        }
    }
    if (type == TYPE_FULLSCREEN) {
        getSurfacePrimary().flip();
    } else if (kvw::isGuiThread()) {
        present();
    } else if (!presentPending.exchange(true)) {
        // The screen's place is the GUI thread's to read, and it may be waiting for this
        // lock: the copy onto the screen is posted, once for any number of frames.
        createUserMessage(asPointer(MESSAGE_PRESENT), nullptr);
    }
}

// The flag is cleared first, so a frame composed during or after this copy posts again.
void Kv2DGraphicsWindow::present() {
    presentPending = false;
    Kv2DSurfacePrimary& primary = getSurfacePrimary();
    if (primary.isLost()) {
        primary.restore();
    }
    RECT area;
    getArea(area);
    // The composed frame goes to the client area's place on the primary surface.
    primary.draw(composition, area.left, area.top);
}

void Kv2DGraphicsWindow::onWindowRestore(HDC, const RECT& area) {
    // An empty area has nothing to paint.
    if (area.right <= area.left) {
        return;
    }
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    // The clip keeps the background's drawing inside the painted area. It is a member so the
    // surface never points at a region that is gone.
    paintClip.create(area);
    background.setClipRegion(paintClip);
    for (const Entry& e : currentTable()) {
        Kv2DObject* o = e.object;
        if (!o->isVisible() || o->isAnimationObject() || !o->getRegion().isRectIn(area)) {
            continue;
        }
        // A child window paints itself, so it is invalidated instead of drawn.
        if (HWND child = o->getWindowHandle()) {
            kvw::InvalidateRect(child, nullptr, TRUE);
        } else {
            o->drawContent(background);
        }
    }
    // TYPE_WINDOW copies only the painted area, shifted by the client area's place. The composed
    // type recomposes the whole frame.
    if (type == TYPE_WINDOW) {
        Kv2DSurfacePrimary& primary = getSurfacePrimary();
        if (primary.isLost()) {
            primary.restore();
        }
        RECT where;
        getArea(where);
        primary.draw(background, area,
                     RECT{area.left + where.left, area.top + where.top, area.right + where.left,
                          area.bottom + where.top});
    } else if (type == TYPE_WINDOW_COMPOSED) {
        showScreen();
    }
}

// For each shown cursor, a pending click goes to its visible hovered object before the cursor is
// re-tested against visible objects. Hidden cursors keep their clicks. Animations then advance and
// the frame is composed.
void Kv2DGraphicsWindow::renderFrame(const double& time) {
    KvMutexLocker lock(objectsLock);
    if (!live) {
        return;
    }
    for (size_t i = 0; i < cursors.size(); i++) {
        Cursor& c = *cursors[i];
        if (!c.shown) {
            continue;
        }
        if (c.clickPending && c.hover != nullptr && c.hover->isVisible()) {
            c.clickPending = false;
            if (c.hover->onNotification(Kv2DObject::NOTIFY_CLICK, c.id) &&
                !c.hover->isAnimationObject()) {
                invalidate(c.hover);
            }
        }
        hitTest(c, true);
    }
    for (const Entry& e : currentTable()) {
        if (e.object->isVisible() && e.object->isAnimationObject()) {
            e.object->calcAnimation(time);
        }
    }
    showScreen();
}

LRESULT Kv2DGraphicsWindow::onWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) {
        // Escape, Return and the arrows are the program's, not a dialog's navigation.
        return DLGC_WANTALLKEYS;
    }
    if (message != WM_CTLCOLOREDIT) {
        // Every other message is answered with 0.
        return 0;
    }
    // An edit over the graphics paints on its own brush and colour.
    return KvControlEdit::answerColorRequest(reinterpret_cast<HDC>(wParam),
                                             reinterpret_cast<HWND>(lParam));
}

// The program's callback runs while its objects still exist, then everything is freed.
void Kv2DGraphicsWindow::onWindowDestroy() {
    onGraphicsWindowDestroy();
    teardown();
}

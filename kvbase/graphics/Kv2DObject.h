#ifndef KVBASE_GRAPHICS_KV2DOBJECT_H
#define KVBASE_GRAPHICS_KV2DOBJECT_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

class Kv2DContext;
class Kv2DRegion;
class Kv2DSurface;

// Something a graphics window shows: its region in window coordinates (plus the context's
// offsets), whether it is visible and whether it takes part in cursor hit tests. The graphics
// window owns the objects added to it and calls them under its objects lock, from whichever
// thread drives it; an object is touched by one thread at a time. The context is borrowed.
class Kv2DObject {
public:
    // What the window tells an object.
    enum Notify {
        NOTIFY_ENTER = 2,
        NOTIFY_LEAVE = 3,
        NOTIFY_CLICK = 4,
    };

    Kv2DObject();
    Kv2DObject(const Kv2DObject&) = default;
    Kv2DObject& operator=(const Kv2DObject&) = default;
    virtual ~Kv2DObject() = default;

    virtual void setPosition(int x, int y);
    virtual void drawContent(Kv2DSurface& surface) = 0;
    // True asks the window to draw the object again.
    virtual bool onNotification(Notify notify, unsigned long cursor) = 0;
    // The region's bounding box first: most points of a screen lie outside most objects.
    virtual bool isPointIn(int x, int y) const;
    virtual const Kv2DRegion& getRegion() const = 0;
    virtual unsigned long getWidth() const;
    virtual unsigned long getHeight() const;
    // False: painted into the window's background layer when its region is invalidated; true:
    // drawn anew on every composed frame.
    virtual bool isAnimationObject() const { return false; }
    // Once per rendered frame while visible.
    virtual void calcAnimation(const double&) {}
    // An object standing for a child window: painting invalidates that window instead.
    virtual HWND getWindowHandle() const { return nullptr; }

    void setVisible(bool visible) { this->visible = visible; }
    bool isVisible() const { return visible; }
    void setInteraction(bool interaction) { this->interaction = interaction; }
    bool isInteraction() const { return interaction; }
    const Kv2DContext* getContext() const { return context; }

    // Kept by the graphics window: how many cursors are over the object.
    KvULong hoverCount;

protected:
    bool visible;
    bool interaction;
    const Kv2DContext* context;
};

#endif

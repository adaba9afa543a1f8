#ifndef KVBASE_GUI_KVWINDOW_H
#define KVBASE_GUI_KVWINDOW_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/gui/KvWindowStyle.h"

// A window with creation and ownership. The object that creates a window owns it and destroys
// it in destroy() and in its destructor; a copy is a view that never destroys. The handler
// given to create is not owned and must outlive the window (a dialog or panel is usually its
// own handler). Created, used and destroyed on the GUI thread (the one that ran
// KvSystem::startup); createUserMessage may be called from any thread.
class KvWindow : public KvWindowContext {
public:
    // Unknown values are StyleFramed.
    enum Style {
        StyleOverlapped = 1,
        StylePopup = 2,
        StyleFramed = 3,
        StyleChild = 4,
    };

    // What happens to a window, called on the GUI thread by windowProc. Every operation has an
    // empty default. A handler is never deleted through this interface.
    class EventHandler {
    public:
        EventHandler() = default;
        EventHandler(const EventHandler&) = default;
        EventHandler& operator=(const EventHandler&) = default;

        // Bound to the window: after creation, or at WM_INITDIALOG.
        virtual void onWindowCreate() {}
        // First move after the mouse entered.
        virtual void onWindowMouseEnter() {}
        virtual void onWindowMouseLeave() {}
        // Client coordinates; source is the control forwarding the event, or null.
        virtual void onWindowMouseMove(int, int, void*) {}
        virtual void onWindowMouseLeftDown(int, int, void*) {}
        virtual void onWindowMouseLeftDoubleClick(int, int, void*) {}
        virtual void onWindowMouseLeftUp(int, int, void*) {}
        virtual void onWindowMouseRightDown(int, int, void*) {}
        virtual void onWindowMouseRightUp(int, int, void*) {}
        // Virtual-key code.
        virtual void onWindowKeyPressed(int) {}
        // Restored from minimised or maximised (and every plain resize).
        virtual void onWindowRestore() {}
        // Paint: the context and the rectangle to paint.
        virtual void onWindowRestore(HDC, const RECT&) {}
        // True when the background was erased here.
        virtual bool onWindowEraseBackground(HDC) { return false; }
        virtual void onWindowRestoreNoClient(HDC) {}
        // The window stays unless the handler destroys or hides it.
        virtual void onWindowClose() {}
        // The last call.
        virtual void onWindowDestroy() {}
        virtual void onWindowTimerTick() {}
        virtual void onWindowUserMessage(void*, void*) {}
        // Client width and height.
        virtual void onWindowResize(KvULong, KvULong) {}
        // Every message, before anything else; non-zero ends its processing with that result.
        virtual LRESULT onWindowMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

    protected:
        ~EventHandler() = default;
    };

    // No window; owns what it will create.
    KvWindow();
    // A view of other's window: never destroys it, no parent.
    KvWindow(const KvWindow& other);
    // Destroys a window this object owns, then becomes a view of other's.
    KvWindow& operator=(const KvWindow& other);
    // Destroys an owned window without calling back into this object's handler: derived parts
    // are gone by now.
    ~KvWindow() override;

    // Nothing when a window is held already. Throws KvSystemException "Cannot create
    // window." (-4) for an unknown class, a parent that is gone, or off the GUI thread.
    void create(KvWindowContext* parent, const char* title, EventHandler* handler,
                const KvWindowStyle& style, int x, int y, KvULong width, KvULong height);
    // A window of the application's class.
    void create(KvWindowContext* parent, const char* title, EventHandler* handler, Style style,
                int x, int y, KvULong width, KvULong height);
    // Destroys an owned window; the handle and parent become null either way.
    void destroy();

    KvWindowContext* getWindowContext() const { return parent; }
    void setWindowText(const char* text);
    void maximizeWindow();
    void minimizeWindow();
    void restoreWindow();
    // topmost keeps the window above others until setBackgroundWindow.
    void setForegroundWindow(bool topmost);
    void setBackgroundWindow();
    void setMenu(HMENU menu);
    void redrawMenu();
    // One timer per window; calling again restarts it. Periods under 10 ms run at 10 ms.
    void setTimer(KvULong milliseconds);
    // Posts the pointers to onWindowUserMessage; any thread. The pointers must stay valid
    // until the handler ran.
    void createUserMessage(void* first, void* second);
    // The program-registered icon resourceId as the window's icon.
    void setIcon(KvULong resourceId);

    static KvWindowStyle styleOf(Style style);

protected:
    KvWindowContext* parent;
    bool ownsWindow;
};

#endif

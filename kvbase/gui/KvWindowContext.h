#ifndef KVBASE_GUI_KVWINDOWCONTEXT_H
#define KVBASE_GUI_KVWINDOWCONTEXT_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

class KvControl;

// Anything that holds a window handle: top-level windows, dialogs, panels, controls. It does
// not own the window; copies share the handle. With a null or stale handle every operation
// does nothing (and answers 0 / false). Use on the GUI thread; from other threads the window
// operations wait for it.
class KvWindowContext {
public:
    KvWindowContext();
    KvWindowContext(const KvWindowContext& other);
    KvWindowContext& operator=(const KvWindowContext& other);
    virtual ~KvWindowContext();

    // Hooks for the controls that live in this context: true means handled. returnKey tells
    // Return (true) from Tab (false).
    virtual bool setFocusNextControl(KvControl& control, bool returnKey);
    virtual bool onControlKeyPressed(KvControl& control, int key);
    // Full-width parameters: they carry pointers.
    virtual bool onControlMessage(KvControl& control, UINT message, WPARAM wParam, LPARAM lParam);
    // Sets or clears bits of the extended window style.
    virtual void setExStyle(KvULong bits, bool set);

    HWND getWindowHandle() const { return window; }
    operator HWND() const { return window; }
    void setWindowHandle(HWND handle) { window = handle; }
    // The handle is not null (the window may have gone meanwhile).
    bool isWindowActive() const { return window != nullptr; }

    void setWindowPos(int x, int y, KvULong width, KvULong height, bool repaint);
    // New size, same top-left corner.
    void resizeWindow(KvULong width, KvULong height, bool repaint);
    KvULong getWindowWidth() const;
    KvULong getWindowHeight() const;
    // Screen coordinates.
    void getWindowArea(RECT& area) const;
    void getClientArea(RECT& area) const;
    // Focus to the window, or with next to its next sibling; selectAll selects the target's
    // whole text and scrolls the caret into view.
    void setFocusWindow(bool selectAll, bool next);
    void enableWindow(bool enable);
    bool isWindowEnabled() const;
    void showWindow();
    void hideWindow();
    // Repaints the whole window without erasing the background.
    void invalidateWindow();
    // In the dialog-window registry of KvSystem.
    bool isDialogWindow() const;

protected:
    HWND window;
};

#endif

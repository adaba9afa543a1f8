#ifndef KVBASE_GUI_KVCONTROL_H
#define KVBASE_GUI_KVCONTROL_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/gui/KvWindowStyle.h"

// The base of every control object. A control either creates its window or attaches to a
// dialog item; either way it registers: its window's procedure becomes controlProc (the class
// procedure stays as the previous one), the window's user data points back at the object, and
// KvControlManager maps the handle to it. From then until the window's WM_DESTROY, every
// message passes controlProc, and the context (not owned) has a say over Tab, Return, key
// presses and every message. A window destroyed by its parent leaves a stale handle in the
// object, which every operation then ignores.
//
// GUI thread only. Not copyable: the window points at exactly one object. The object must
// outlive its window or be destroyed first (its destructor destroys a window it still holds).
class KvControl : public KvWindowContext {
public:
    KvControl();
    KvControl(const KvControl&) = delete;
    KvControl& operator=(const KvControl&) = delete;
    ~KvControl() override;

    // Destroys a held window and forgets handle, id, previous procedure, context and arrange
    // handler.
    virtual void destroy();
    // Lets go of the window without destroying it: the window gets its previous procedure
    // back and leaves the map. For objects that only borrow a dialog's item.
    void release();
    // The text a text control shows after losing the focus; false: leave it.
    virtual bool formatText(KvString& text) const;
    virtual bool isTextControl() const;
    virtual void getControlArea(RECT& area);
    virtual KvULong getControlWidth() const;
    virtual KvULong getControlHeight() const;

    // A new window of style's class, with WS_TABSTOP added, registered with id 0. Nothing when
    // a window is held already. Throws KvControlException "Cannot create GUI control %s" (-1).
    void create(KvWindowContext* context, const char* name, const KvWindowStyle& style, int x,
                int y, KvULong width, KvULong height);
    // Attaches to dialog item id of the context's window; throws as above when there is none.
    void create(KvWindowContext* context, const char* name, KvULong id);

    const char* getName() const { return name; }
    // The number of a name made of # and decimal digits ("#1002": 1002), else 0.
    KvULong getNameId() const;
    KvULong getControlId() const { return controlId; }
    KvWindowContext* getWindowContext() const { return context; }
    WNDPROC getPrevWndProc() const { return prevWndProc; }
    // The arrange handler gets the control's mouse moves and left clicks in the parent's
    // coordinates instead of the control; not owned.
    void setArangeHandler(KvWindow::EventHandler* handler) { arrangeHandler = handler; }
    KvWindow::EventHandler* getArangeHandler() const { return arrangeHandler; }
    void setClientEdge(bool set);

    static LRESULT controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Binds the object to its window (see the class comment); a null window throws.
    void registerControl(KvWindowContext* context, const char* name, KvULong id);
    // WM_SETFONT with redraw.
    void sendFont(HFONT font);

    KvString name;
    KvULong controlId;
    WNDPROC prevWndProc;
    KvWindowContext* context;
    KvWindow::EventHandler* arrangeHandler;
};

#endif

#ifndef KVBASE_GUI_KVDIALOG_H
#define KVBASE_GUI_KVDIALOG_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvPanel.h"
#include "kvbase/gui/KvWindowProc.h"

// A panel made by the dialog manager from the program's registered template resourceId,
// modal or modeless. While its window lives it is in KvSystem's dialog-window registry, which
// gives it keyboard navigation in the message loop. Escape arrives as onPanelCommand(IDCANCEL);
// the close box as onDialogClose. GUI thread only; the object must outlive its window, and its
// destructor destroys a window that is still open.
class KvDialog : public KvPanel {
public:
    // Not modal, resource id 0, no parent.
    KvDialog();
    KvDialog(KvWindowContext* parent, KvULong resourceId);
    ~KvDialog() override;

    void init(KvWindowContext* parent, KvULong resourceId);
    // Modal: returns the value given to close once the dialog ended; throws KvDialogException
    // "Cannot create modal dialog." (-1). Modeless: 1 at once, the window stays with the
    // object; throws "Cannot create non modal dialog." (-1). Unknown templates and items of an
    // unknown class fail so.
    int show(bool modal);
    // Ends the dialog (modal) or destroys its window (modeless); nothing without a window.
    void close(int result);
    bool isModal() const { return modal; }

    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The window exists and is registered.
    virtual void onDialogCreate() = 0;
    // The user asked to close (the close box); the window stays unless this closes it.
    virtual void onDialogClose() = 0;

    void onWindowCreate() override;
    void onWindowClose() override;
    void onWindowDestroy() override;

protected:
    bool modal;
    KvULong resourceId;
    KvWindowContext* dialogParent;
    KvDialogInit initPair;
    // The window in the registry: a modal dialog's handle is cleared before its window goes.
    HWND registeredWindow;
};

#endif

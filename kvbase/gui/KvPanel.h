#ifndef KVBASE_GUI_KVPANEL_H
#define KVBASE_GUI_KVPANEL_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/gui/KvWindow.h"

class KvControl;

// A window that is its own event handler: the WM_COMMAND and WM_NOTIFY of its controls become
// onPanelCommand and onPanelNotify with the control already looked up (null for a window no
// control object registered). It erases its own background (a solid colour, light grey
// without one) and colours the static texts on it and the edit fields that have a brush of
// their own. GUI thread only; the brush is owned.
class KvPanel : public KvWindow, public KvWindow::EventHandler {
public:
    KvPanel();
    KvPanel(const KvPanel&) = delete;
    KvPanel& operator=(const KvPanel&) = delete;
    ~KvPanel() override;

    // Replaces the background brush by one of back; text is the static texts' colour.
    void setColor(COLORREF text, COLORREF back);

    // id: the low half of wParam, or the control's "#<number>" name; code: the high half.
    virtual void onPanelCommand(KvULong id, KvULong code, KvControl* control);
    virtual long onPanelNotify(KvULong id, KvULong code, KvControl* control, const NMHDR* header);

    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    HBRUSH brush;
    COLORREF textColor;
    bool eraseBackground;
};

#endif

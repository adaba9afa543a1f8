#ifndef KVBASE_GUI_KVPANEL_H
#define KVBASE_GUI_KVPANEL_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/gui/KvWindow.h"

class KvBitmap;
class KvControl;
class KvControlTab;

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

    // How a background image is placed.
    enum BkMode {
        // Unscaled from the top-left corner; each paint copies only what it repaints.
        BkModeNormal = 1,
        // Unscaled and centred (offsets: half the size differences, rounded down).
        BkModeCentered = 2,
        // Tiled: a pattern brush of the bitmap replaces the background brush.
        BkModeTiled = 3,
    };

    // Replaces the background brush by one of back; text is the static texts' colour.
    void setColor(COLORREF text, COLORREF back);
    // A tab control kept at the panel's size, its current page on its display area, and
    // switched by the user's tab changes; not owned.
    void setTabControl(KvControlTab& tab) { tabControl = &tab; }
    // Modes 1 and 2 keep a pointer to bitmap, which the caller keeps alive while it is set;
    // mode 3 copies its pixels into the brush and keeps no pointer. erase: whether the
    // background is still filled first.
    void setBackgroundImage(const KvBitmap& bitmap, BkMode mode, bool erase);

    // id: the low half of wParam, or the control's "#<number>" name; code: the high half.
    virtual void onPanelCommand(KvULong id, KvULong code, KvControl* control);
    virtual long onPanelNotify(KvULong id, KvULong code, KvControl* control, const NMHDR* header);

    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void onWindowResize(KvULong width, KvULong height) override;
    // Paints the background image of modes 1 and 2.
    void onWindowRestore(HDC dc, const RECT& area) override;

protected:
    HBRUSH brush;
    COLORREF textColor;
    bool eraseBackground;
    KvControlTab* tabControl = nullptr;
    const KvBitmap* backgroundImage;
    BkMode backgroundMode;
};

#endif

#ifndef KVBASE_GUI_KVPANELCLIENT_H
#define KVBASE_GUI_KVPANELCLIENT_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvPanel.h"

// A child panel over a virtual area larger than itself: scroll bars move the child windows and
// the painted content by ScrollWindow, and the offsets add up what was scrolled (0 or less). A
// bar is shown only while the area is larger than the panel in its direction. Its own handling
// runs only when the panel is the handler given to create. GUI thread only.
class KvPanelClient : public KvPanel {
public:
    KvPanelClient();

    // A child of parent filling its client area (empty without a parent); no scrolling.
    void create(KvWindowContext* parent, KvWindow::EventHandler* handler);
    // At (0, 0), width x height, with a vertical bar; the virtual area is width x height.
    void create(KvWindowContext* parent, KvWindow::EventHandler* handler, KvULong width,
                KvULong height);

    KvULong getContentWidth() const { return contentWidth; }
    KvULong getContentHeight() const { return contentHeight; }
    int getHorizontalOffset() const { return horizontalOffset; }
    int getVerticalOffset() const { return verticalOffset; }

    // WM_HSCROLL, WM_VSCROLL; everything else goes to the panel.
    LRESULT onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void onWindowResize(KvULong width, KvULong height) override;

protected:
    SCROLLINFO scrollInfo;
    KvULong contentWidth;
    KvULong contentHeight;
    KvULong lastWidth;
    KvULong lastHeight;
    int horizontalOffset;
    int verticalOffset;

private:
    void scroll(bool vertical, WORD request);
    // Whether a nested resize (a bar shown or hidden) took over.
    bool fit(bool vertical, KvULong size);
    unsigned resizeCount = 0;
};

#endif

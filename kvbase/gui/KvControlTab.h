#ifndef KVBASE_GUI_KVCONTROLTAB_H
#define KVBASE_GUI_KVCONTROLTAB_H

#include <map>

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A tab control and its pages: each tab shows a content window that the program made and
// owns (never destroyed here). The control fills its context's client area; the current page
// is placed on the display area below the tabs. Starts at page 0 with auto-fit on and offset
// 0. GUI thread only.
class KvControlTab : public KvControl {
public:
    // Styles of the tab control added to WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS; a type of its
    // own so that creating never passes for attaching to dialog item id.
    enum Style : KvULong {
        StyleDefault = 0,
    };

    KvControlTab();
    KvControlTab(KvWindowContext* context, const char* name, KvULong id);
    // Takes the creation arguments of create but makes no window: call create.
    KvControlTab(KvWindowContext* context, const char* name, Style style);

    using KvControl::create;
    // Fills the context's client area; the default font.
    void create(KvWindowContext* context, const char* name, Style style);

    // Inserts a tab titled title at index and maps the index it got to content; -1 (nothing
    // mapped) when there is no window. Pages after it move up by one, with their windows.
    KvULong addPage(KvULong index, const char* title, HWND content);
    // Removes the tab; its window stays as it is. Pages after it move down by one.
    void removePage(KvULong index);
    HWND getContentWindow(KvULong index) const;
    KvULong getPage() const { return page; }
    // Hides the current page's window and shows the one of index on the display area (its own
    // size at the offset without auto-fit); index becomes the current page in any case.
    void setFocusPage(KvULong index);
    void setAutoFit(bool autoFit, KvULong offset);
    // The control size that gives a display area of width x height, at (0, 0).
    void calcWindowRect(KvULong width, KvULong height, RECT& rect) const;

    void destroy() override;

private:
    std::map<KvULong, HWND> pages;
    KvULong page = 0;
    bool autoFit = true;
    KvULong offset = 0;
};

#endif

#ifndef KVBASE_GUI_KVCONTROLREBAR_H
#define KVBASE_GUI_KVCONTROLREBAR_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A rebar: bands holding other controls' windows, each with an optional text. The rebar is
// the context the band controls should be made in: Tab then moves the focus among them.
// GUI thread only.
class KvControlRebar : public KvControl {
public:
    KvControlRebar();
    KvControlRebar(KvWindowContext* context, const char* name, KvULong id);
    KvControlRebar(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                   KvULong height, KvULong exStyle);

    using KvControl::create;
    // exStyle gets WS_EX_TOOLWINDOW added. Throws KvControlException "Cannot create Rebar
    // control." (-1) when the rebar refuses its set-up; no window is kept then.
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, KvULong exStyle);

    // A band with control's window; width 0 takes the control's client width, height 0 its
    // window height.
    void addControl(const KvControl& control, const char* text, KvULong width, KvULong height);
    void setColor(COLORREF text, COLORREF back);
    // Tiled behind every band, also those added later.
    void setBackgroundImage(HBITMAP bitmap);
    // Full width of the context's client area at y, the rebar's own height.
    void adjust(int y);

    // Tab (not Return) moves the focus to the next tab stop inside the rebar, wrapping.
    bool setFocusNextControl(KvControl& control, bool returnKey) override;
    void destroy() override;

private:
    HBITMAP background = nullptr;
};

#endif

#ifndef KVBASE_GUI_PLATFORM_KVWDCSTATE_H
#define KVBASE_GUI_PLATFORM_KVWDCSTATE_H

#include "kvbase/gui/KvWinDrawTypes.h"

namespace kvw {

// What a device context keeps between drawing calls. Null objects are the defaults.
struct DcState {
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    COLORREF textColour = 0;
    // Controls keep their own text colour unless their parent set one.
    bool textColourSet = false;
    COLORREF bkColour = 0xFFFFFF;
    int bkMode = OPAQUE;
};

// The state of a live device context, or null. Valid until the context is deleted; only the
// thread that holds the context touches it.
DcState* dcState(HDC dc);

} // namespace kvw

#endif

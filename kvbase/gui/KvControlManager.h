#ifndef KVBASE_GUI_KVCONTROLMANAGER_H
#define KVBASE_GUI_KVCONTROLMANAGER_H

#include "kvbase/gui/KvWinTypes.h"

class KvControl;

// The library-wide map from a control's window to its object (not owned), written by
// registration and at WM_DESTROY under g_mutex. Handles are 64 bits here and never reused with
// the same value, so a stale handle finds nothing.
class KvControlManager {
public:
    // The registered control of window, or null.
    static KvControl* getControl(HWND window);

private:
    friend class KvControl;
    // Adds or replaces; null control removes.
    static void setControl(HWND window, KvControl* control);
};

#endif

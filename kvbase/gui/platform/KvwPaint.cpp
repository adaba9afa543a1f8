/*
 * Reports the rectangle of the paint event under way for a window, read from its window record.
 */
#include "kvbase/gui/platform/KvwPaint.h"

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

bool paintArea(HWND window, RECT& area) {
    if (!isGuiThread()) {
        return false;
    }
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->painter == nullptr) {
        return false;
    }
    // QRect ends are inclusive: right() 9 becomes 10.
    area = RECT{r->paintRect.left(), r->paintRect.top(), r->paintRect.right() + 1,
                r->paintRect.bottom() + 1};
    return true;
}

} // namespace kvw

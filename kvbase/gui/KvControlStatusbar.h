#ifndef KVBASE_GUI_KVCONTROLSTATUSBAR_H
#define KVBASE_GUI_KVCONTROLSTATUSBAR_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A status bar of parts with one text each and a size grip. GUI thread only.
class KvControlStatusbar : public KvControl {
public:
    KvControlStatusbar();
    KvControlStatusbar(KvWindowContext* context, const char* name, KvULong id);
    KvControlStatusbar(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                       KvULong height, KvULong exStyle);

    using KvControl::create;
    // Height 0: the font's height plus 8. The default font.
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, KvULong exStyle);

    // Part i ends at rightEdges[i] in client coordinates; -1 reaches the window's end. One to
    // 256 parts; any other count changes nothing.
    void setParts(KvULong count, const KvULong* rightEdges);
    void setText(const char* text, KvULong part);
    // Along the bottom of the context's client area, full width, the bar's own height.
    void adjust();
};

#endif

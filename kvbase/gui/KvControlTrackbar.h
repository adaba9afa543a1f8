#ifndef KVBASE_GUI_KVCONTROLTRACKBAR_H
#define KVBASE_GUI_KVCONTROLTRACKBAR_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A track bar (slider); moves reach the context as WM_HSCROLL. GUI thread only.
class KvControlTrackbar : public KvControl {
public:
    // 0: automatic ticks and a selection range; others: a plain bar.
    enum Style {
        StyleTicks = 0,
        StylePlain = 1,
    };

    KvControlTrackbar();
    KvControlTrackbar(KvWindowContext* context, const char* name, KvULong id);
    KvControlTrackbar(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                      KvULong height, KvULong style);

    using KvControl::create;
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, KvULong style);

    // Each end is cut to 16 bits, as the range message carries them; ticks other than 0 set
    // the tick frequency and the page size.
    void setRange(int min, int max, KvULong ticks);
    void setPos(int pos);
    int getPos() const;
    void setTickFreq(KvULong frequency);
    void setPageSize(KvULong size);
};

#endif

#ifndef KVBASE_GUI_KVCONTROLPROGRESSBAR_H
#define KVBASE_GUI_KVCONTROLPROGRESSBAR_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A progress bar. GUI thread only.
class KvControlProgressBar : public KvControl {
public:
    KvControlProgressBar();
    KvControlProgressBar(KvWindowContext* context, const char* name, KvULong id);
    KvControlProgressBar(KvWindowContext* context, const char* name, int x, int y,
                         KvULong width, KvULong height);

    using KvControl::create;
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height);

    // 0 to 65535 each: wider values are cut to 16 bits, as the range message carries them.
    void setRange(KvULong min, KvULong max);
    void setStepSize(int step);
    void setPos(int pos);
    // One step on; past the maximum the bar starts over from the minimum.
    void nextStep();
};

#endif

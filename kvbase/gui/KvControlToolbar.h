#ifndef KVBASE_GUI_KVCONTROLTOOLBAR_H
#define KVBASE_GUI_KVCONTROLTOOLBAR_H

#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvControl.h"

// A flat toolbar of buttons with images, texts beside them when given, and tooltips. A click
// reaches the context as WM_COMMAND with the button's command. Its height counts as 40 pixels.
// GUI thread only.
class KvControlToolbar : public KvControl {
public:
    KvControlToolbar();
    KvControlToolbar(KvWindowContext* context, const char* name, KvULong id);
    KvControlToolbar(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                     KvULong height);

    using KvControl::create;
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height);

    // image indexes the image lists; an empty or null text shows the image alone.
    void addButton(KvULong command, int image, const char* text);
    void addSeparator(KvULong width);
    // hot: the images under the mouse; may be null.
    void setImageList(HIMAGELIST normal, HIMAGELIST hot);

    KvULong getControlHeight() const override { return 40; }
};

#endif

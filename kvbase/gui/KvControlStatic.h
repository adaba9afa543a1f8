#ifndef KVBASE_GUI_KVCONTROLSTATIC_H
#define KVBASE_GUI_KVCONTROLSTATIC_H

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvFont.h"

// A static text.
class KvControlStatic : public KvControl {
public:
    KvControlStatic() = default;
    KvControlStatic(KvWindowContext* context, const char* name, KvULong id);
    // exStyle is the window's extended style.
    KvControlStatic(KvWindowContext* context, const char* name, const char* text, int x, int y,
                    KvULong width, KvULong height, KvULong exStyle);

    using KvControl::create;
    // Height 0 becomes the default font's point size + 16.
    void create(KvWindowContext* context, const char* name, const char* text, int x, int y,
                KvULong width, KvULong height, KvULong exStyle);

    void setText(const char* text);
    void setFont(const KvFont& font);
};

#endif

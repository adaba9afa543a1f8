#ifndef KVBASE_GUI_KVCONTROLBUTTON_H
#define KVBASE_GUI_KVCONTROLBUTTON_H

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvFont.h"

// A push button, radio button or check box.
class KvControlButton : public KvControl {
public:
    // Unknown values are push buttons.
    enum Style {
        StylePush = 0,
        StyleRadio = 1,
        StyleCheck = 2,
    };

    KvControlButton() = default;
    KvControlButton(KvWindowContext* context, const char* name, KvULong id);
    KvControlButton(KvWindowContext* context, const char* name, const char* text, int x, int y,
                    KvULong width, KvULong height, Style style);

    using KvControl::create;
    void create(KvWindowContext* context, const char* name, const char* text, int x, int y,
                KvULong width, KvULong height, Style style);

    void setChecked(bool checked);
    bool isChecked() const;
    void setPushed(bool pushed);
    // Pushed, whatever the check, focus and hot bits say.
    bool isPushed() const;
    void setText(const char* text);
    void setFont(const KvFont& font);
};

#endif

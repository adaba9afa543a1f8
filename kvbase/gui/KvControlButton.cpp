/*
 * Creates or attaches a push button, radio button or check box, and sets or reads its check state,
 * pushed state and text through button messages. The id constructor attaches to a dialog item; the
 * other constructor and create make a BUTTON-class window with the default font and the given
 * text.
 */
#include "kvbase/gui/KvControlButton.h"

#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

// Throws from registerControl when the context's window has no item with this id.
KvControlButton::KvControlButton(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlButton::KvControlButton(KvWindowContext* ctx, const char* controlName, const char* text,
                                 int x, int y, KvULong width, KvULong height, Style style) {
    create(ctx, controlName, text, x, y, width, height, style);
}

void KvControlButton::create(KvWindowContext* ctx, const char* controlName, const char* text,
                             int x, int y, KvULong width, KvULong height, Style style) {
    if (window != nullptr) {
        return;
    }
    KvULong bits = WS_CHILD | WS_VISIBLE;
    // Any style other than radio or check gives a push button; these are the non-automatic button
    // kinds, so a click does not toggle them by itself.
    switch (style) {
    case StyleRadio: bits |= BS_RADIOBUTTON; break;
    case StyleCheck: bits |= BS_CHECKBOX; break;
    default: bits |= BS_PUSHBUTTON; break;
    }
    KvControl::create(ctx, controlName, KvWindowStyle("BUTTON", bits, 0), x, y, width, height);
    // Font and text are applied only after registration succeeded; a throw skips both.
    sendFont(KvSystem::getSystemInfo().getDefaultFont());
    setText(text);
}

void KvControlButton::setChecked(bool checked) {
    kvw::SendMessageA(window, BM_SETCHECK, checked ? 1 : 0, 0);
}

bool KvControlButton::isChecked() const {
    // An indeterminate state reads as unchecked, since only BST_CHECKED counts.
    return kvw::SendMessageA(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void KvControlButton::setPushed(bool pushed) {
    kvw::SendMessageA(window, BM_SETSTATE, pushed ? 1 : 0, 0);
}

bool KvControlButton::isPushed() const {
    return (kvw::SendMessageA(window, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

void KvControlButton::setText(const char* text) {
    // Null text clears the caption.
    kvw::SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void KvControlButton::setFont(const KvFont& font) {
    sendFont(font);
}

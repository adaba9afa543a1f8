/*
 * Wraps a STATIC window: create picks a height from the default font when none is given, sends
 * that font, then the text. A second create on a control that already has a window does nothing.
 */
#include "kvbase/gui/KvControlStatic.h"

#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

KvControlStatic::KvControlStatic(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlStatic::KvControlStatic(KvWindowContext* ctx, const char* controlName, const char* text,
                                 int x, int y, KvULong width, KvULong height, KvULong exStyle) {
    create(ctx, controlName, text, x, y, width, height, exStyle);
}

void KvControlStatic::create(KvWindowContext* ctx, const char* controlName, const char* text,
                             int x, int y, KvULong width, KvULong height, KvULong exStyle) {
    if (window != nullptr) {
        return;
    }
    const KvFont& font = KvSystem::getSystemInfo().getDefaultFont();
    if (height == 0) {
        // E.g. a font height of 9 gives a window 25 high.
        height = font.getHeight() + 16;
    }
    KvControl::create(ctx, controlName, KvWindowStyle("STATIC", WS_CHILD | WS_VISIBLE, exStyle), x,
                      y, width, height);
    sendFont(font);
    setText(text);
}

void KvControlStatic::setText(const char* text) {
    // A null text is sent as an empty string.
    kvw::SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void KvControlStatic::setFont(const KvFont& font) {
    sendFont(font);
}

/*
 * Wraps an EDIT child window. create turns the Style into edit style bits, derives a height from
 * the default font when none is given and sends that font; the text accessors use WM_SETTEXT and
 * WM_GETTEXT. The object owns the one solid brush made by setColor, and the destructor, destroy
 * and each new setColor release it through dropBrush. answerColorRequest is static and finds the
 * edit from a window handle, so a parent can answer colour requests for any of its edits.
 */
#include "kvbase/gui/KvControlEdit.h"

#include "kvbase/gui/KvControlManager.h"
#include "kvbase/gui/platform/KvwBrush.h"
#include "kvbase/gui/platform/KvwDraw.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

const COLORREF White = RGB(255, 255, 255);

} // namespace

// The brush starts null, so dropBrush does nothing until setColor has made one.
KvControlEdit::KvControlEdit() : brush(nullptr), textColor(0), backColor(White) {}

KvControlEdit::KvControlEdit(KvWindowContext* ctx, const char* controlName, KvULong id)
    : KvControlEdit() {
    KvControl::create(ctx, controlName, id);
}

KvControlEdit::KvControlEdit(KvWindowContext* ctx, const char* controlName, int x, int y,
                             KvULong width, KvULong height, Style style, bool clientEdge)
    : KvControlEdit() {
    create(ctx, controlName, x, y, width, height, style, clientEdge);
}

KvControlEdit::~KvControlEdit() {
    dropBrush();
}

void KvControlEdit::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                           KvULong width, KvULong height, Style style, bool clientEdge) {
    // Only a control without a window is created; destroy must run before it can be created again.
    if (window != nullptr) {
        return;
    }
    KvULong bits = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    switch (style) {
    case StyleSingleLine: bits |= ES_AUTOHSCROLL; break;
    case StylePassword: bits |= ES_AUTOHSCROLL | ES_PASSWORD; break;
    case StyleMultiLine: bits |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL; break;
    default: break;
    }
    const KvFont& font = KvSystem::getSystemInfo().getDefaultFont();
    if (height == 0) {
        // For example, a default font height of 14 gives a 30-pixel field.
        height = font.getHeight() + 16;
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle("EDIT", bits, clientEdge ? WS_EX_CLIENTEDGE : 0), x, y, width,
                      height);
    sendFont(font);
}

void KvControlEdit::dropBrush() {
    if (brush != nullptr) {
        kvw::DeleteObject(brush);
        // Reset to null so that a later call, such as the destructor after destroy, does not
        // delete the brush again.
        brush = nullptr;
    }
}

void KvControlEdit::destroy() {
    dropBrush();
    textColor = 0;
    backColor = White;
    KvControl::destroy();
}

bool KvControlEdit::formatText(KvString& text) const {
    getText(text);
    text.trim();
    return true;
}

void KvControlEdit::setText(const char* text) {
    kvw::SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void KvControlEdit::getText(KvString& text) const {
    KvULong length = static_cast<KvULong>(kvw::SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    // A zero length empties text without a second message; otherwise the buffer grows only when it
    // lacks room, and WM_GETTEXT's answer, the count of characters copied, becomes the final
    // length.
    if (length == 0) {
        text.truncate(0);
        return;
    }
    if (text.getBufLength() < length + 1) {
        text.resize(length);
    }
    LRESULT got = kvw::SendMessageA(window, WM_GETTEXT, text.getBufLength(),
                                    reinterpret_cast<LPARAM>(text.getBuf()));
    text.truncate(static_cast<KvULong>(got));
}

void KvControlEdit::setColor(COLORREF text, COLORREF back) {
    // The old brush is deleted before the new one replaces it, so only one brush is owned at a
    // time.
    dropBrush();
    textColor = text;
    backColor = back;
    brush = kvw::CreateSolidBrush(back);
}

void KvControlEdit::setFont(const KvFont& font) {
    sendFont(font);
}

void KvControlEdit::setReadOnly(bool readOnly) {
    kvw::SendMessageA(window, EM_SETREADONLY, readOnly ? 1 : 0, 0);
}

void KvControlEdit::setLowercase(bool on) {
    // The opposite case bit is cleared first, so these two methods never leave both styles set.
    LONG_PTR style = kvw::GetWindowLongPtrA(window, GWL_STYLE) & ~static_cast<LONG_PTR>(ES_UPPERCASE);
    style = on ? (style | ES_LOWERCASE) : (style & ~static_cast<LONG_PTR>(ES_LOWERCASE));
    kvw::SetWindowLongPtrA(window, GWL_STYLE, style);
}

void KvControlEdit::setUppercase(bool on) {
    LONG_PTR style = kvw::GetWindowLongPtrA(window, GWL_STYLE) & ~static_cast<LONG_PTR>(ES_LOWERCASE);
    style = on ? (style | ES_UPPERCASE) : (style & ~static_cast<LONG_PTR>(ES_UPPERCASE));
    kvw::SetWindowLongPtrA(window, GWL_STYLE, style);
}

LRESULT KvControlEdit::answerColorRequest(HDC dc, HWND window) {
    // The map lookup can yield any kind of control, so the cast keeps non-edit controls out before
    // their colours are read.
    auto* edit = dynamic_cast<KvControlEdit*>(KvControlManager::getControl(window));
    if (edit == nullptr || !edit->isTextControl() || edit->getBackColorBrush() == nullptr) {
        return 0;
    }
    kvw::SetBkMode(dc, TRANSPARENT);
    kvw::SetTextColor(dc, edit->getTextColor());
    return reinterpret_cast<LRESULT>(edit->getBackColorBrush());
}

/*
 * Implements the static control as a plain-text QLabel in the window's widget, registered through
 * hostControl. The text's raw bytes are kept in the control state: the label shows them decoded,
 * while WM_GETTEXT and WM_GETTEXTLENGTH answer from the bytes themselves.
 */
#include <QLabel>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

void create(HWND window, const CREATESTRUCTA* cs) {
    DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
    auto* label = new QLabel(windowWidget(window));
    label->setTextFormat(Qt::PlainText);
    // Only SS_LEFT, SS_CENTER and SS_RIGHT wrap. Any other type shows its text on one line,
    // left-aligned.
    label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
    Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter
                      : type == SS_RIGHT ? Qt::AlignRight
                                         : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    label->setMargin(0);
    label->setIndent(0);
    ControlState* s = hostControl(window, label, WM_CTLCOLORSTATIC);
    if (s == nullptr) {
        return;
    }
    s->bytes = textArgument(reinterpret_cast<LPARAM>(cs->lpszName));
    label->setText(decodeText(s->bytes));
}

} // namespace

LRESULT staticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* s = nullptr;
    LRESULT result = 0;
    // When startControlMessage answers the message itself, creation included, its result is
    // returned unchanged.
    if (startControlMessage(window, message, wParam, lParam, create, s, result)) {
        return result;
    }
    switch (message) {
    case WM_SETTEXT:
        s->bytes = textArgument(lParam);
        // The stored bytes, not the decoded label text, answer the text queries below.
        static_cast<QLabel*>(s->inner.data())->setText(decodeText(s->bytes));
        return TRUE;
    case WM_GETTEXT: return copyText(s->bytes, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->bytes.size());
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw

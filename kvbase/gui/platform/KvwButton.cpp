/*
 * Implements the button window class on Qt widgets. On creation, the style's type bits choose a
 * checkbox, radio button, group box or push button. buttonProc then answers the button messages by
 * reading and setting that widget's state. The text is kept as raw bytes in ControlState.bytes, so
 * WM_GETTEXT returns exactly what was set. Clicks are reported to the parent as BN_CLICKED.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

// Read from the current style, so a push-button kind changed by BM_SETSTYLE is seen at once.
DWORD typeOf(HWND window) {
    return styleOf(window) & BS_TYPEMASK;
}

bool isAuto(DWORD type) {
    return type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// A click changes the state only for the automatic kinds; an automatic radio button checks
// itself and clears the others of its group.
template <class Base>
class StateButton : public Base {
public:
    StateButton(HWND window, QWidget* parent) : Base(parent), window(window) {}

protected:
    // Qt calls this on a click; the manual kinds keep their state, which then changes only through
    // BM_SETCHECK.
    void nextCheckState() override {
        DWORD type = typeOf(window);
        if (!isAuto(type)) {
            return;
        }
        if (type != BS_AUTORADIOBUTTON) {
            Base::nextCheckState();
            return;
        }
        this->setChecked(true);
        HWND parent = GetParent(window);
        // The loop walks the group until it gets back to this button or finds no item, and clears
        // only automatic radio buttons. For example, in a group A, B, C, clicking B checks B and
        // unchecks C and A.
        for (HWND w = GetNextDlgGroupItem(parent, window, FALSE); w != nullptr && w != window;
             w = GetNextDlgGroupItem(parent, w, FALSE)) {
            if ((styleOf(w) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                SendMessageA(w, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
    }

private:
    const HWND window;
};

// For example, the text "Save & Exit" becomes Qt's "Save && Exit", which displays one literal
// ampersand.
QString shownText(const std::string& bytes) {
    // An & is a character here, not a mnemonic.
    return decodeText(bytes).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void create(HWND window, const CREATESTRUCTA* cs) {
    DWORD type = static_cast<DWORD>(cs->style) & BS_TYPEMASK;
    QWidget* inner = nullptr;
    QAbstractButton* button = nullptr;
    std::string text = textArgument(reinterpret_cast<LPARAM>(cs->lpszName));
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        auto* box = new StateButton<QCheckBox>(window, windowWidget(window));
        // Only the two 3-state kinds get a third, partial state.
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        button = box;
        break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* radio = new StateButton<QRadioButton>(window, windowWidget(window));
        // Qt's own exclusivity is turned off, so only nextCheckState clears the other buttons, and
        // only for the automatic kind.
        radio->setAutoExclusive(false);
        button = radio;
        break;
    }
    case BS_GROUPBOX:
        inner = new QGroupBox(decodeText(text), windowWidget(window));
        break;
    default: {
        auto* push = new QPushButton(windowWidget(window));
        // Return is the dialog manager's business.
        push->setAutoDefault(false);
        button = push;
        break;
    }
    }
    if (button != nullptr) {
        inner = button;
        button->setText(shownText(text));
    }
    // If hosting fails, the text and the click connection are not set up.
    ControlState* s = hostControl(window, inner, 0);
    if (s == nullptr) {
        return;
    }
    s->bytes = text;
    if (button != nullptr) {
        // The button is the connection's context object, so the connection ends when the widget
        // goes.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [window] { notifyParent(window, BN_CLICKED); });
    }
}

} // namespace

LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* s = nullptr;
    LRESULT result = 0;
    // When the call reports the message as done, its result is returned as it is; otherwise s
    // points to this control's state.
    if (startControlMessage(window, message, wParam, lParam, create, s, result)) {
        return result;
    }
    // qobject_cast gives null on a type mismatch, so for a group box both button and box are null.
    auto* button = qobject_cast<QAbstractButton*>(s->inner);
    auto* box = qobject_cast<QCheckBox*>(s->inner);
    DWORD type = typeOf(window);
    switch (message) {
    case WM_SETTEXT:
        s->bytes = textArgument(lParam);
        if (button != nullptr) {
            button->setText(shownText(s->bytes));
        } else if (auto* group = qobject_cast<QGroupBox*>(s->inner)) {
            group->setTitle(decodeText(s->bytes));
        }
        return TRUE;
    case WM_GETTEXT: return copyText(s->bytes, wParam, lParam);
    // A count of bytes, not of displayed characters.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->bytes.size());
    case WM_GETDLGCODE:
        switch (type) {
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    case BM_GETCHECK:
        if (box != nullptr) {
            Qt::CheckState c = box->checkState();
            return c == Qt::Checked ? BST_CHECKED : c == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                                : BST_UNCHECKED;
        }
        return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED
                                                                                 : BST_UNCHECKED;
    case BM_SETCHECK:
        if (box != nullptr) {
            // BST_INDETERMINATE takes effect only on a tristate box; on a two-state box it, and
            // any unknown value, unchecks.
            box->setCheckState(wParam == static_cast<WPARAM>(BST_CHECKED) ? Qt::Checked
                               : wParam == static_cast<WPARAM>(BST_INDETERMINATE) && box->isTristate()
                                   ? Qt::PartiallyChecked
                                   : Qt::Unchecked);
        } else if (button != nullptr && button->isCheckable()) {
            button->setChecked(wParam == static_cast<WPARAM>(BST_CHECKED));
        }
        return 0;
    case BM_GETSTATE: {
        // Reuses BM_GETCHECK for the check bits, then adds pushed and focus. A checked, focused
        // box gives BST_CHECKED | BST_FOCUS.
        LRESULT state = buttonProc(window, BM_GETCHECK, 0, 0);
        if (button != nullptr && button->isDown()) {
            state |= BST_PUSHED;
        }
        if (s->inner->hasFocus()) {
            state |= BST_FOCUS;
        }
        return state;
    }
    case BM_SETSTATE:
        if (button != nullptr) {
            button->setDown(wParam != 0);
        }
        return 0;
    case BM_CLICK:
        if (button != nullptr) {
            button->click();
        }
        return 0;
    case BM_SETSTYLE: {
        // Keeps every non-type bit and takes only the type bits from wParam.
        DWORD style = (styleOf(window) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
        // Only the push button kinds can trade places; the widget stays what it is.
        if ((type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
            ((wParam & BS_TYPEMASK) == BS_PUSHBUTTON || (wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON)) {
            SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        }
        // The low word of lParam asks for a redraw.
        if (LOWORD(static_cast<uintptr_t>(lParam)) != 0) {
            s->inner->update();
        }
        return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw

/*
 * Implements the edit control's window procedure on Qt widgets. Creation builds a QLineEdit for
 * single-line styles or a QPlainTextEdit for ES_MULTILINE, hosts it with hostControl, and wires
 * text changes to EN_CHANGE. ControlState keeps the bytes last set beside the text the widget
 * showed for them, so reading the text back returns those bytes until the user edits. Each message
 * goes through startControlMessage first; what it leaves is answered against whichever widget
 * inner holds, and any other message falls to DefWindowProcA.
 */
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <climits>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwControls.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"

namespace kvw {

namespace {

// Typed letters become upper or lower case by the window's current style.
class CaseFilter : public QObject {
public:
    // Parented to the edit widget, so Qt deletes the filter together with it.
    CaseFilter(HWND window, QObject* parent) : QObject(parent), window(window) {}

    // The style is read on every key press, so case bits set later take effect at once;
    // ES_UPPERCASE wins when both case bits are set.
    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(e);
        DWORD style = styleOf(window);
        QString text = key->text();
        QString converted = (style & ES_UPPERCASE)   ? text.toUpper()
                            : (style & ES_LOWERCASE) ? text.toLower()
                                                     : text;
        // Unchanged text passes through. This also lets the resent copy through unconverted, since
        // its text already matches.
        if (converted == text) {
            return false;
        }
        // Resends a copy with the converted text to the same widget and swallows the original,
        // e.g. typing "a" under ES_UPPERCASE delivers "A".
        QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), converted,
                        key->isAutoRepeat(), static_cast<ushort>(key->count()));
        QCoreApplication::sendEvent(target, &again);
        return true;
    }

private:
    const HWND window;
};

// Any other kind of widget reads as empty.
QString currentText(QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        return line->text();
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        return plain->toPlainText();
    }
    return QString();
}

// The bytes set last while the widget still shows them, else what it shows.
std::string textOf(ControlState& s) {
    // Matching shown means the user has not edited since the last set, so the stored bytes are
    // returned as they were set, not re-encoded.
    QString now = currentText(s.inner);
    if (now == s.shown) {
        return s.bytes;
    }
    QByteArray utf8 = now.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// shown is read back from the widget after setting, so textOf later compares the widget's text
// with the widget's own earlier text.
void setText(ControlState& s, const std::string& bytes) {
    QString shown = decodeText(bytes);
    s.bytes = bytes;
    if (auto* line = qobject_cast<QLineEdit*>(s.inner)) {
        line->setText(shown);
        s.shown = line->text();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(s.inner)) {
        plain->setPlainText(shown);
        s.shown = plain->toPlainText();
    }
}

// The style bits read here set the widget's initial state: its kind, read-only state, echo mode,
// frame and alignment.
void create(HWND window, const CREATESTRUCTA* cs) {
    DWORD style = static_cast<DWORD>(cs->style);
    QWidget* inner;
    if (style & ES_MULTILINE) {
        auto* plain = new QPlainTextEdit(windowWidget(window));
        plain->setReadOnly((style & ES_READONLY) != 0);
        // Tab moves the focus instead of inserting a tab character.
        plain->setTabChangesFocus(true);
        inner = plain;
    } else {
        auto* line = new QLineEdit(windowWidget(window));
        // Lifts QLineEdit's default length limit; EM_LIMITTEXT may lower it later.
        line->setMaxLength(INT_MAX);
        line->setFrame((style & WS_BORDER) != 0 || (cs->dwExStyle & WS_EX_CLIENTEDGE) != 0);
        line->setReadOnly((style & ES_READONLY) != 0);
        if (style & ES_PASSWORD) {
            line->setEchoMode(QLineEdit::Password);
        }
        Qt::Alignment h = (style & ES_RIGHT)    ? Qt::AlignRight
                          : (style & ES_CENTER) ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
        line->setAlignment(h | Qt::AlignVCenter);
        inner = line;
    }
    ControlState* s = hostControl(window, inner, WM_CTLCOLOREDIT);
    if (s == nullptr) {
        return;
    }
    // Installed only after hosting succeeded; the filter is owned by inner.
    inner->installEventFilter(new CaseFilter(window, inner));
    // The initial text comes from the window name through the same path as WM_SETTEXT. It is set
    // before the textChanged connections exist, so creation sends no EN_CHANGE.
    setText(*s, textArgument(reinterpret_cast<LPARAM>(cs->lpszName)));
    // Looks the state up again on each change and stays silent while quiet is nonzero.
    auto changed = [window] {
        ControlState* now = controlState(window);
        if (now != nullptr && now->quiet == 0) {
            notifyParent(window, EN_CHANGE);
        }
    };
    if (auto* line = qobject_cast<QLineEdit*>(inner)) {
        QObject::connect(line, &QLineEdit::textChanged, line, changed);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(inner)) {
        // The viewport is a separate child widget, so it is routed to the window as well.
        routeEvents(window, plain->viewport());
        QObject::connect(plain, &QPlainTextEdit::textChanged, plain, changed);
    }
}

// Return is claimed only by multiline edits with ES_WANTRETURN, and only when the message being
// checked is the WM_KEYDOWN of VK_RETURN; lParam may be null.
LRESULT getDlgCode(HWND window, LPARAM lParam) {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    DWORD style = styleOf(window);
    if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && msg != nullptr &&
        msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_RETURN)) {
        code |= DLGC_WANTALLKEYS;
    }
    return code;
}

} // namespace

LRESULT editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ControlState* s = nullptr;
    LRESULT result = 0;
    // The code below dereferences s, so it relies on s being set whenever this returns false.
    if (startControlMessage(window, message, wParam, lParam, create, s, result)) {
        return result;
    }
    auto* line = qobject_cast<QLineEdit*>(s->inner);
    auto* plain = qobject_cast<QPlainTextEdit*>(s->inner);
    switch (message) {
    case WM_SETTEXT:
        setText(*s, textArgument(lParam));
        return TRUE;
    case WM_GETTEXT: return copyText(textOf(*s), wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(textOf(*s).size());
    case WM_GETDLGCODE: return getDlgCode(window, lParam);
    case WM_SETFOCUS: notifyParent(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(window, EN_KILLFOCUS); return 0;
    case EM_SETSEL: {
        // wParam goes through intptr_t so that -1 keeps its sign.
        int start = static_cast<int>(static_cast<intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        if (line != nullptr) {
            int n = static_cast<int>(line->text().size());
            // A negative start clears the selection. A negative end, or one past the text, selects
            // up to the end, e.g. (2, -1) on "hello" selects "llo".
            if (start < 0) {
                line->deselect();
            } else {
                if (end < 0 || end > n) {
                    end = n;
                }
                start = std::min(start, n);
                // setSelection takes a start and a length, so a reversed pair such as (4, 1)
                // selects 3 characters from position 1.
                line->setSelection(std::min(start, end), std::abs(end - start));
            }
        } else if (plain != nullptr) {
            QTextCursor c = plain->textCursor();
            int n = static_cast<int>(plain->toPlainText().size());
            if (start < 0) {
                c.clearSelection();
            } else {
                c.setPosition(std::min(start, n));
                // start becomes the anchor and end the cursor, so a reversed pair leaves the caret
                // at the smaller position.
                c.setPosition(end < 0 || end > n ? n : end, QTextCursor::KeepAnchor);
            }
            plain->setTextCursor(c);
        }
        return 0;
    }
    case EM_GETSEL: {
        int start = 0;
        int end = 0;
        // Without a selection both ends are the caret position.
        if (line != nullptr && line->hasSelectedText()) {
            start = line->selectionStart();
            end = start + static_cast<int>(line->selectedText().size());
        } else if (line != nullptr) {
            start = end = line->cursorPosition();
        } else if (plain != nullptr) {
            start = plain->textCursor().selectionStart();
            end = plain->textCursor().selectionEnd();
        }
        // The optional out-pointers each receive one end, besides the packed result.
        if (wParam != 0) {
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        }
        if (lParam != 0) {
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        }
        return MAKELRESULT(start, end);
    }
    case EM_SCROLLCARET: return TRUE;
    case EM_REPLACESEL: {
        // Inserts at the caret, replacing any selected text.
        QString t = decodeText(textArgument(lParam));
        if (line != nullptr) {
            line->insert(t);
        } else if (plain != nullptr) {
            plain->insertPlainText(t);
        }
        return 0;
    }
    case EM_SETREADONLY: {
        bool on = wParam != 0;
        if (line != nullptr) {
            line->setReadOnly(on);
        } else if (plain != nullptr) {
            plain->setReadOnly(on);
        }
        // The style bit is kept in step so later styleOf reads agree with the widget.
        DWORD style = styleOf(window);
        SetWindowLongPtrA(window, GWL_STYLE,
                          static_cast<LONG_PTR>(on ? (style | ES_READONLY) : (style & ~ES_READONLY)));
        return TRUE;
    }
    case EM_LIMITTEXT:
        if (line != nullptr) {
            // 0, or anything above INT_MAX, means no limit; multiline edits take no limit here.
            line->setMaxLength(wParam == 0 || wParam > INT_MAX ? INT_MAX : static_cast<int>(wParam));
        }
        return 0;
    // Multiline edits report INT_MAX.
    case EM_GETLIMITTEXT: return line != nullptr ? line->maxLength() : INT_MAX;
    case EM_GETMODIFY:
        return line != nullptr ? (line->isModified() ? TRUE : FALSE)
                               : (plain->document()->isModified() ? TRUE : FALSE);
    case EM_SETMODIFY:
        if (line != nullptr) {
            line->setModified(wParam != 0);
        } else {
            plain->document()->setModified(wParam != 0);
        }
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace kvw

#ifndef KVBASE_GUI_PLATFORM_KVWCONTROLHOST_H
#define KVBASE_GUI_PLATFORM_KVWCONTROLHOST_H

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "kvbase/gui/KvWinTypes.h"

// What the control classes (EDIT, BUTTON, STATIC, LISTBOX, COMBOBOX) share: a Qt widget inside
// the window's own widget, whose key presses, clicks and focus changes become the window's
// messages (what the procedure passes to DefWindowProcA gets Qt's own handling), and whose
// colours the parent may choose before it paints. GUI thread only.
namespace kvw {

struct ControlState {
    QPointer<QWidget> inner;
    HFONT font = nullptr;
    // The bytes last set and what the widget showed for them: while it still shows that, the
    // bytes are the text (a text that is no valid UTF-8 is never rewritten).
    std::string bytes;
    QString shown;
    // Changes made by messages, not by the user: no notification.
    int quiet = 0;
    // WM_CTLCOLOREDIT or WM_CTLCOLORSTATIC asked before painting; 0: none.
    UINT colorMessage = 0;
    // The palette carries the parent's colours.
    bool colored = false;
};

// Puts inner into the window's widget and routes its events; the state lives until
// dropControl (WM_NCDESTROY).
ControlState* hostControl(HWND window, QWidget* inner, UINT colorMessage);
ControlState* controlState(HWND window);
// Routes the events of a further widget of the control (a scroll area's viewport) as well.
void routeEvents(HWND window, QWidget* widget);
void dropControl(HWND window);

// WM_COMMAND (id, code) with the control's handle to its parent.
void notifyParent(HWND window, WORD code);

// What every control class procedure does first: WM_CREATE (through create), WM_NCDESTROY, the
// default procedure for a window without its widget, and the font messages. True when that
// answered the message (result holds the answer); else s is the control's state.
bool startControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         void (*create)(HWND, const CREATESTRUCTA*), ControlState*& s,
                         LRESULT& result);

// Shared handling of WM_SETFONT, WM_GETFONT; true when message was one of them.
bool handleFontMessage(ControlState& state, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT& result);

QString decodeText(const std::string& bytes);
// The sorted lists (list and combo boxes) over count items whose texts textAt gives:
// where text goes, after every item that sorts before it or equals it without case;
int sortedPosition(int count, const QString& text, const std::function<QString(int)>& textAt);
// the first item equal to wanted without case, after start and wrapping so that start itself
// comes last (a start outside the items searches from the first); -1 when none.
int findEqualText(int count, int start, const QString& wanted,
                  const std::function<QString(int)>& textAt);
// WM_GETTEXT's copy: at most size - 1 bytes and a terminator; the number of bytes copied.
LRESULT copyText(const std::string& text, WPARAM size, LPARAM buffer);
// The bytes of a WM_SETTEXT-style argument ("" for null).
std::string textArgument(LPARAM text);

// The window's style (GWL_STYLE).
DWORD styleOf(HWND window);

// Index arguments of the list messages: -1 arrives as any width of all-ones.
inline int indexArgument(WPARAM w) {
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(w)));
}

} // namespace kvw

#endif

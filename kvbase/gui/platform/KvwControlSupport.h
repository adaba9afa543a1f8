#ifndef KVBASE_GUI_PLATFORM_KVWCONTROLSUPPORT_H
#define KVBASE_GUI_PLATFORM_KVWCONTROLSUPPORT_H

#include <QColor>

#include <memory>
#include <unordered_map>

#include "kvbase/gui/KvCommCtrl.h"
#include "kvbase/gui/KvWinTypes.h"

class QString;
class QWidget;

// What the common controls share: their per-window state, the Qt widget that fills a control's
// window, and the messages they send to their parent. GUI thread only.
namespace kvw {

// Registers the common-control classes once; every procedure below relies on it. Called when
// the library loads, so that a program's windows can use the classes at once.
bool registerCommonControls();

// The state of each window of one class, made at WM_CREATE and dropped at WM_NCDESTROY.
template <class S>
class ControlStates {
public:
    S* get(HWND window) const {
        auto it = states.find(reinterpret_cast<uintptr_t>(window));
        return it != states.end() ? it->second.get() : nullptr;
    }
    S* make(HWND window) {
        auto& slot = states[reinterpret_cast<uintptr_t>(window)];
        slot = std::make_unique<S>();
        return slot.get();
    }
    void drop(HWND window) { states.erase(reinterpret_cast<uintptr_t>(window)); }

private:
    std::unordered_map<uintptr_t, std::unique_ptr<S>> states;
};

// Puts inner into the window's widget, filling it, and lets it take the window's focus.
void embedWidget(HWND window, QWidget* inner);
// The inner widget follows a WM_SIZE.
void fitWidget(QWidget* inner, LPARAM sizeParam);
// WM_SETFONT: the font of a font handle for inner (and its children); unknown handles change
// nothing.
void applyFont(QWidget* inner, WPARAM font);

// WM_NOTIFY to the window's parent with header filled in (window, its id, code); the parent's
// answer. A handler may destroy the window meanwhile: widgets are then deleted later.
LRESULT notifyParent(HWND window, UINT code, NMHDR* header);
// Any other message to the parent, under the same protection.
LRESULT sendToParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A text into an item's buffer (UTF-8, at most size - 1 bytes and a terminator) as WM_GETTEXT
// copies; nothing for a null buffer or a size below 1. The number of bytes copied.
int copyItemText(const QString& text, char* buffer, int size);

QColor colorOf(COLORREF colour);
COLORREF colorRef(const QColor& colour);

// 16-bit halves of a message parameter as the message format cuts them.
inline int lowSigned(LPARAM v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int highSigned(LPARAM v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

} // namespace kvw

#endif

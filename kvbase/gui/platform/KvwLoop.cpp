/*
 * Emulates Win32 keyboard accelerators, dialog key handling and the quit and message loop on top
 * of Qt's event loop. Accelerator tables are registered by resource id, copied into handle-table
 * objects by LoadAcceleratorsA, and matched by TranslateAcceleratorA. runMessageLoop installs a
 * LoopFilter on the application; the filter turns each key press into a WM_KEYDOWN MSG and offers
 * it to the candidate windows, first to their accelerators and then to the dialog hook. The filter
 * also records the modifier state in g_modifiers, which TranslateAcceleratorA and GetKeyState
 * read. PostQuitMessage records a pending exit, which is carried out only while a loop runs.
 */
#include "kvbase/gui/platform/KvwLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// Holds its own copy of a registered table, so registering the same id again leaves already loaded
// handles unchanged.
struct AccelObject {
    std::vector<ACCEL> entries;
};

HandleTable<AccelObject>& accelerators() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<AccelObject>(KIND_ACCEL);
    return *t;
}

std::mutex g_accelMutex;
// Keyed by the low 16 bits of the resource id and guarded by g_accelMutex; built on first use.
std::map<uintptr_t, std::vector<ACCEL>>& registeredTables() {
    static std::map<uintptr_t, std::vector<ACCEL>> map;
    return map;
}

std::atomic<DialogMessageHook> g_dialogHook{nullptr};

// A quit asked for and not yet carried out; it waits for a loop when none runs.
std::mutex g_quitMutex;
bool g_quitPending = false;
int g_quitCode = 0;
// Counts nested runMessageLoop calls; deliverQuit leaves the quit pending while this is zero.
int g_loopDepth = 0;

// Keyboard state at the key press being offered, for the accelerators' modifier match.
Qt::KeyboardModifiers g_modifiers;

// Reads the code under the lock but calls exit() outside it; without a running loop the request
// stays pending for the next runMessageLoop.
void deliverQuit() {
    int code;
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        if (!g_quitPending || g_loopDepth == 0) {
            return;
        }
        g_quitPending = false;
        code = g_quitCode;
    }
    QCoreApplication::exit(code);
}

// Offers key presses once each: Qt hands an ignored key press on to the parent widgets
// through the application's filters again.
class LoopFilter : public QObject {
public:
    // candidates is kept by reference, so the function must outlive the filter: runMessageLoop's
    // parameter, or Impl's member.
    LoopFilter(HACCEL table, const std::function<void(std::vector<HWND>&)>& candidates,
               bool modal = false)
        : table(table), candidates(candidates), modal(modal) {}

    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !target->isWidgetType()) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(e);
        auto* widget = static_cast<QWidget*>(target);
        // Handed on to a parent: the same event object, and the target an ancestor of the last.
        if (key == lastEvent && lastTarget != nullptr && widget != lastTarget &&
            widget->isAncestorOf(lastTarget)) {
            return false;
        }
        lastEvent = key;
        lastTarget = widget;
        // A modal dialog's own loop offers its keys; other windows are blocked meanwhile.
        if ((!modal && QApplication::activeModalWidget() != nullptr) ||
            QApplication::activePopupWidget() != nullptr) {
            return false;
        }
        // Keys with no virtual-key mapping go on to Qt untouched.
        int vk = virtualKey(key->key());
        if (vk == 0) {
            return false;
        }
        MSG msg{};
        msg.hwnd = widgetWindow(widget);
        msg.message = WM_KEYDOWN;
        msg.wParam = static_cast<WPARAM>(vk);
        // The repeat count of one.
        msg.lParam = 1;
        msg.time = static_cast<DWORD>(key->timestamp());
        g_modifiers = key->modifiers();
        // Shift+Tab arrives as a key of its own.
        if (key->key() == Qt::Key_Backtab) {
            g_modifiers |= Qt::ShiftModifier;
        }
        std::vector<HWND> windows;
        candidates(windows);
        // For each window, accelerators come before dialog handling; the first window that
        // consumes the key ends the search, and returning true stops Qt's delivery.
        for (HWND w : windows) {
            if (table != nullptr && TranslateAcceleratorA(w, table, &msg)) {
                return true;
            }
            if (IsDialogMessageA(w, &msg)) {
                return true;
            }
        }
        return false;
    }

private:
    HACCEL table;
    const std::function<void(std::vector<HWND>&)>& candidates;
    const bool modal;
    const QKeyEvent* lastEvent = nullptr;
    QPointer<QWidget> lastTarget;
};

} // namespace

void registerAccelerators(uintptr_t resourceId, const ACCEL* table, int count) {
    std::lock_guard<std::mutex> lock(g_accelMutex);
    // Example: resourceId 0x10065 is stored under 0x65. A null table or a count of zero or less
    // stores an empty table, which still loads.
    std::vector<ACCEL>& entries = registeredTables()[resourceId & 0xFFFF];
    entries.assign(table, table + (table != nullptr && count > 0 ? count : 0));
}

// Only integer ids are looked up; string names give null.
HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) {
        return nullptr;
    }
    auto o = std::make_unique<AccelObject>();
    {
        std::lock_guard<std::mutex> lock(g_accelMutex);
        auto it = registeredTables().find(reinterpret_cast<uintptr_t>(name));
        if (it == registeredTables().end()) {
            return nullptr;
        }
        o->entries = it->second;
    }
    return makeHandle<HACCEL>(accelerators().add(std::move(o)));
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message) {
    AccelObject* o = accelerators().get(handleValue(table));
    if (o == nullptr || message == nullptr || message->message != WM_KEYDOWN ||
        !IsWindow(window)) {
        return 0;
    }
    // The state comes from the last key press a LoopFilter saw, not from message.
    BYTE state = 0;
    if (g_modifiers & Qt::ShiftModifier) {
        state |= FSHIFT;
    }
    if (g_modifiers & Qt::ControlModifier) {
        state |= FCONTROL;
    }
    if (g_modifiers & Qt::AltModifier) {
        state |= FALT;
    }
    // The modifier set must match exactly: an FCONTROL entry for S fires on Ctrl+S but not on
    // Ctrl+Shift+S. The first match wins, and a high word of 1 marks the WM_COMMAND as coming from
    // an accelerator.
    for (const ACCEL& a : o->entries) {
        if ((a.fVirt & FVIRTKEY) != 0 && a.key == message->wParam &&
            (a.fVirt & (FSHIFT | FCONTROL | FALT)) == state) {
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

// candidates is declared before filter so that it is built first; filter keeps a reference to it.
struct ModalKeyFilter::Impl {
    std::function<void(std::vector<HWND>&)> candidates;
    LoopFilter filter;
    explicit Impl(std::function<void(std::vector<HWND>&)> c)
        : candidates(std::move(c)), filter(nullptr, candidates, true) {}
};

ModalKeyFilter::ModalKeyFilter(std::function<void(std::vector<HWND>&)> candidates)
    : impl(std::make_unique<Impl>(std::move(candidates))) {
    // modal is true so keys are offered while a modal widget is active; there is no accelerator
    // table.
    qApp->installEventFilter(&impl->filter);
}

ModalKeyFilter::~ModalKeyFilter() {
    // The application may already be destroyed when this filter goes away.
    if (qApp != nullptr) {
        qApp->removeEventFilter(&impl->filter);
    }
}

// Only Shift, Control and Menu are tracked; any other key reads as up. Down sets the high bit, so
// the result is negative.
int16_t GetKeyState(int key) {
    Qt::KeyboardModifiers m = g_modifiers;
    bool down = (key == VK_SHIFT && (m & Qt::ShiftModifier)) ||
                (key == VK_CONTROL && (m & Qt::ControlModifier)) ||
                (key == VK_MENU && (m & Qt::AltModifier));
    return down ? static_cast<int16_t>(0x8000) : 0;
}

DialogMessageHook setDialogMessageHook(DialogMessageHook hook) {
    return g_dialogHook.exchange(hook);
}

BOOL IsDialogMessageA(HWND dialog, MSG* message) {
    DialogMessageHook hook = g_dialogHook.load();
    // Without a hook, or for a window that no longer exists, no key is consumed.
    return hook != nullptr && IsWindow(dialog) ? hook(dialog, message) : FALSE;
}

void PostQuitMessage(int code) {
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        g_quitPending = true;
        g_quitCode = code;
    }
    // Calls made before delivery keep only the last code and lead to one exit.
    postCall(deliverQuit);
}

int runMessageLoop(HACCEL table, const std::function<void(std::vector<HWND>&)>& candidates) {
    // Returns -1 when not on the GUI thread.
    if (!isGuiThread()) {
        return -1;
    }
    LoopFilter filter(table, candidates);
    qApp->installEventFilter(&filter);
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        g_loopDepth++;
        if (g_quitPending) {
            // Asked before this loop ran: Qt forgets an exit() without a loop.
            postCall(deliverQuit);
        }
    }
    int code = QApplication::exec();
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        g_loopDepth--;
    }
    // The filter lives on this stack frame, so it must be removed before returning.
    qApp->removeEventFilter(&filter);
    return code;
}

} // namespace kvw

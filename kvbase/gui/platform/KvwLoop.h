#ifndef KVBASE_GUI_PLATFORM_KVWLOOP_H
#define KVBASE_GUI_PLATFORM_KVWLOOP_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kvbase/gui/KvWinTypes.h"

// The message loop and what it offers key presses to: accelerator tables and the dialogs'
// keyboard navigation.
namespace kvw {

// Tables are registered by the program under a resource id.
void registerAccelerators(uintptr_t resourceId, const ACCEL* table, int count);
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// A key press of message that matches an entry sends WM_COMMAND (id, 1) to window: 1.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message);

// The dialogs' navigation: true when the key press was taken. Without a hook nothing is.
using DialogMessageHook = BOOL (*)(HWND dialog, MSG* message);
// Gives back the hook it replaces.
DialogMessageHook setDialogMessageHook(DialogMessageHook hook);
BOOL IsDialogMessageA(HWND dialog, MSG* message);

// While it lives, key presses are offered to the windows candidates() lists, also inside a
// modal window: the nested loop of a modal dialog. GUI thread.
class ModalKeyFilter {
public:
    explicit ModalKeyFilter(std::function<void(std::vector<HWND>&)> candidates);
    ModalKeyFilter(const ModalKeyFilter&) = delete;
    ModalKeyFilter& operator=(const ModalKeyFilter&) = delete;
    ~ModalKeyFilter();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Shift, Control and Alt (high bit set when down) at the key press being offered.
int16_t GetKeyState(int key);

// Any thread, also before the loop runs: the running or the next loop ends with code.
void PostQuitMessage(int code);

// Runs the GUI thread's event loop until PostQuitMessage; each key press (outside modal
// dialogs and popups) is first offered to the windows that candidates() lists, in order, as
// accelerator of table and then as dialog message. -1 off the GUI thread.
int runMessageLoop(HACCEL table, const std::function<void(std::vector<HWND>&)>& candidates);

} // namespace kvw

#endif

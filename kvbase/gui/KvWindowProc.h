#ifndef KVBASE_GUI_KVWINDOWPROC_H
#define KVBASE_GUI_KVWINDOWPROC_H

#include "kvbase/gui/KvWinTypes.h"
#include "kvbase/gui/KvWindow.h"

// Posted by createUserMessage: wParam and lParam are the two pointers.
constexpr UINT WM_KV_USER = WM_USER + 1000;
// Sent by create once the window exists: lParam is the EventHandler to bind.
constexpr UINT WM_KV_ATTACH = WM_USER + 1001;

// What windowProc keeps in a window's user data while a handler is bound. Owned by the window:
// made at WM_KV_ATTACH or WM_INITDIALOG, deleted at WM_DESTROY.
struct KvWindowBinding {
    KvWindow::EventHandler* handler;
    bool mouseTracking;
    bool dialog;
};

// The creation parameter of a dialog, read at WM_INITDIALOG: the window object gets the handle,
// the handler is bound.
struct KvDialogInit {
    KvWindow* window;
    KvWindow::EventHandler* handler;
};

// The procedure of the application's windows and of dialogs: turns messages into handler calls.
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Keeps the binding record but drops its handler: the window's last messages reach nobody.
void unbindWindowHandler(HWND window);

#endif

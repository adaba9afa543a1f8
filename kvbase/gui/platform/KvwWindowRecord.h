#ifndef KVBASE_GUI_PLATFORM_KVWWINDOWRECORD_H
#define KVBASE_GUI_PLATFORM_KVWWINDOWRECORD_H

#include <QPointer>
#include <QRect>

#include <string>
#include <vector>

#include "kvbase/gui/KvWinTypes.h"

class QPainter;
class QTimer;
class QWidget;

namespace kvw {

class WindowWidget;

// What the window system keeps of one window. Read and written on the GUI thread only, except
// the procedure, which SendMessageA reads under the window table's lock.
struct WindowRecord {
    HWND self = nullptr;
    std::string className;
    UINT classStyle = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
    QPointer<WindowWidget> widget;
    QTimer* timer = nullptr;
    UINT_PTR timerId = 0;
    HMENU menu = nullptr;
    bool destroying = false;
    bool erasePending = true;
    bool trackLeave = false;
    // The painter of the paint event being handled, and what it paints.
    QPainter* painter = nullptr;
    QRect paintRect;
    // The input message being handled, and whether its procedure asked for default processing.
    UINT inputMessage = 0;
    bool inputDefault = false;
    // Last WM_SIZE sent, so that Qt's resize and state events do not repeat it.
    WPARAM lastSizeKind = ~static_cast<WPARAM>(0);
    LPARAM lastSize = -1;
};

// The record of a live window, or null. GUI thread only.
WindowRecord* windowRecord(HWND window);
// The widget of a live window, or null. GUI thread only.
QWidget* windowWidget(HWND window);
// The window a widget shows, or null (also for widgets that are no window of ours).
HWND widgetWindow(const QWidget* widget);

// The window whose WM_SETCURSOR is being handled: SetCursor changes its cursor.
HWND& cursorWindow();

} // namespace kvw

#endif

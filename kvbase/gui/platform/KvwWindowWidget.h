#ifndef KVBASE_GUI_PLATFORM_KVWWINDOWWIDGET_H
#define KVBASE_GUI_PLATFORM_KVWWINDOWWIDGET_H

#include <QWidget>

#include "kvbase/gui/KvWinTypes.h"

namespace kvw {

// The widget of one window: its Qt events become the window's messages. The widget knows only
// its handle, so events that reach it after the window is destroyed find no record and do
// nothing. Input that the procedure passes to DefWindowProcA gets Qt's own handling; input it
// keeps is accepted (swallowed).
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND window, QWidget* parent, Qt::WindowFlags flags);

    HWND getWindow() const { return window; }

    // Sends an input message to window; true when its procedure asked for default processing,
    // whenGone for a window being destroyed.
    static bool sendInputTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            bool whenGone);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Sends an input message; true when the procedure asked for default processing.
    bool sendInput(UINT message, WPARAM wParam, LPARAM lParam);
    void sendSize();

    const HWND window;
};

// The virtual-key code of a Qt key, or 0.
int virtualKey(int qtKey);

} // namespace kvw

#endif

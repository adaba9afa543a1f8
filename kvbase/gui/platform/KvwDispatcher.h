#ifndef KVBASE_GUI_PLATFORM_KVWDISPATCHER_H
#define KVBASE_GUI_PLATFORM_KVWDISPATCHER_H

#include <QObject>

#include <functional>

#include "kvbase/gui/KvWinTypes.h"

class QEvent;

namespace kvw {

// The GUI thread's mailbox: posted window messages and calls from other threads arrive here,
// in the order they were posted by each thread. Lives on the thread that made the
// QApplication, as the application's child.
class Dispatcher : public QObject {
public:
    explicit Dispatcher(QObject* parent);
    ~Dispatcher() override;

    bool event(QEvent* e) override;
};

// Creates the QApplication on the calling thread when there is none, with "-platform
// xcb;offscreen" when QT_QPA_PLATFORM is unset (Qt aborts without a display otherwise), and
// makes the thread that owns it the GUI thread. argc/argv may be null (an argument list of the
// program's name only); Qt's own options are taken out of them. False when no QApplication can
// serve widgets (a QCoreApplication exists, or a thread other than the main one asked first).
bool ensureApplication(int* argc, char** argv);
// True when the application landed on the offscreen platform without being asked to.
bool isFallbackPlatform();

bool isGuiThread();
bool hasGuiThread();

// Runs fn on the GUI thread and waits for it; runs it directly on the GUI thread. False (fn
// not run) when there is no GUI thread, or when its application ends before fn ran.
bool callOnGui(const std::function<void()>& fn);
// Queues fn for the GUI thread and returns at once.
bool postCall(std::function<void()> fn);
// Queues a window message; the window is checked when it is delivered.
bool postMessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Depth of widget event handlers on the GUI thread's stack: a widget may be deleted at once
// only at depth 0.
int& dispatchDepth();

// Runs fn on the GUI thread and returns its result; fallback when there is none.
template <class R, class F>
R onGui(R fallback, F fn) {
    if (isGuiThread()) {
        return fn();
    }
    R result = fallback;
    callOnGui([&] { result = fn(); });
    return result;
}

} // namespace kvw

#endif

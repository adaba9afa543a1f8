#ifndef FRONTENDS_GUI_SESSIONEND_H
#define FRONTENDS_GUI_SESSIONEND_H

#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <thread>

#include "kvbase/gui/KvWinTypes.h"

class QSocketNotifier;

// The end of the user's session reaches the program's window as WM_QUERYENDSESSION: from the
// session manager's request to save, and from SIGTERM, SIGHUP and SIGINT. A second signal
// means the user will not wait: the process ends at once with 128 + the signal.
class SessionEnd {
public:
    static constexpr int EXIT_SIGNAL_BASE = 128;

    // Blocks the three signals in the calling thread. Called first in main, before any thread
    // exists, so every thread inherits the mask and none of them takes the default action.
    static void blockSignals();
    static sigset_t endSignals();

    // GUI thread, once the application exists; the signals must be blocked already.
    explicit SessionEnd(HWND window);
    // Until then a further signal still ends the process; keep the object until the shutdown
    // is done.
    ~SessionEnd();

    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

private:
    void onSignal();
    void onSessionEnd();

    HWND window;
    int fd;
    QSocketNotifier* notifier;
    QMetaObject::Connection commitRequest;
    bool ending;
    // Takes the second signal once the GUI thread may no longer read the descriptor.
    std::thread secondSignal;
    std::atomic<bool> stopWaiting;
};

#endif

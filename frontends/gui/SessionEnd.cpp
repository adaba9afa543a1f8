/*
 * Turns the three end signals and the session manager's save request into one WM_QUERYENDSESSION
 * posted to the window. The signals stay blocked and are read from a signalfd, whose
 * QSocketNotifier calls onSignal on the GUI thread. The commitDataRequest connection calls
 * onSessionEnd directly. onSessionEnd acts once: it sets ending and starts a thread that waits for
 * any later signal and exits with 128 + its number. The destructor stops that thread through
 * stopWaiting before it drops the notifier and closes the descriptor.
 */
#include "frontends/gui/SessionEnd.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <thread>

#include "kvbase/gui/platform/KvwWindow.h"

sigset_t SessionEnd::endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

void SessionEnd::blockSignals() {
    const sigset_t set = endSignals();
    // The mask is per thread: only threads created after this call inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SessionEnd::SessionEnd(HWND window)
    : window(window), fd(-1), notifier(nullptr), ending(false), stopWaiting(false) {
    const sigset_t set = endSignals();
    // signalfd only receives signals that are blocked. If it fails, no notifier is made and only
    // the session manager's request remains.
    fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] { onSignal(); });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        commitRequest = QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                                         [this](QSessionManager&) { onSessionEnd(); });
    }
}

SessionEnd::~SessionEnd() {
    // Disconnected first, so a save request arriving now cannot reach onSessionEnd on an object
    // being torn down.
    QObject::disconnect(commitRequest);
    // Set before the join, or the waiting thread would loop forever and the join would never
    // return.
    stopWaiting = true;
    if (secondSignal.joinable()) {
        secondSignal.join();
    }
    // The notifier goes before the descriptor, so it never watches a closed descriptor.
    delete notifier;
    if (fd >= 0) {
        ::close(fd);
    }
}

void SessionEnd::onSignal() {
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop ends on the first short read and drains every
    // queued signal in one activation. Example: SIGTERM then SIGINT queued. The first posts the
    // end of session; the second finds ending set and exits with 128 + 2 = 130.
    while (::read(fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (ending) {
            _exit(EXIT_SIGNAL_BASE + static_cast<int>(info.ssi_signo));
        }
        onSessionEnd();
    }
}

void SessionEnd::onSessionEnd() {
    if (ending) {
        return;
    }
    ending = true;
    // The GUI thread stops reading the descriptor once its loop ends; from here on a thread of
    // its own takes the next signal, however long the shutdown takes.
    secondSignal = std::thread([this] {
        const sigset_t set = endSignals();
        // A 100 ms timeout lets the loop see stopWaiting, so the destructor's join waits about
        // that long at most.
        const timespec step{0, 100 * 1000 * 1000};
        while (!stopWaiting) {
            // Takes a pending signal out of the blocked set. This thread inherits the block from
            // its creator, so the signal waits here instead of killing the process.
            const int signal = sigtimedwait(&set, nullptr, &step);
            if (signal > 0) {
                _exit(EXIT_SIGNAL_BASE + signal);
            }
        }
    });
    kvw::PostMessageA(window, WM_QUERYENDSESSION, 0, 0);
}

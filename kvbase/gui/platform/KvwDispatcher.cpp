/*
 * Routes work from any thread to the GUI thread through one Dispatcher object owned by the
 * QApplication. ensureApplication makes or adopts the application, marks its thread as the GUI
 * thread and publishes the dispatcher. callOnGui, postCall and postMessageEvent wrap their work in
 * Qt events posted to that dispatcher, and Dispatcher::event runs them on the GUI thread.
 * callOnGui blocks until its event is destroyed, whether it ran or was dropped. Until
 * ensureApplication succeeds, each posting function returns false.
 */
#include "kvbase/gui/platform/KvwDispatcher.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// Two private event types let Dispatcher::event tell posted messages from calls.
const QEvent::Type PostedMessageType = static_cast<QEvent::Type>(QEvent::User + 0x4B1);
const QEvent::Type CallType = static_cast<QEvent::Type>(QEvent::User + 0x4B2);

class PostedMessage : public QEvent {
public:
    PostedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(PostedMessageType), window(window), message(message), wParam(wParam),
          lParam(lParam) {}
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A caller waiting for its call: woken when the event is gone, delivered or discarded (an
// application that ends takes its queue along). Plain mutex and condition variable, so that the
// hand-over of results is visible to the thread sanitizer, which cannot see Qt's own futexes.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

class CallEvent : public QEvent {
public:
    CallEvent(std::function<void()> fn, std::shared_ptr<Waiter> waiter)
        : QEvent(CallType), fn(std::move(fn)), waiter(std::move(waiter)) {}
    // Qt deletes the event after delivery, or unread with its queue. Either way the waiting caller
    // wakes, having run or not.
    ~CallEvent() override {
        if (waiter) {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->finished = true;
            waiter->done.notify_all();
        }
    }
    std::function<void()> fn;
    std::shared_ptr<Waiter> waiter;
};

std::atomic<Dispatcher*> g_dispatcher{nullptr};
// True only on the thread where ensureApplication succeeded.
thread_local bool t_guiThread = false;
bool g_fallbackPlatform = false;

// Qt keeps pointers to argc and argv for the application's life.
int g_argc = 0;
std::vector<char*> g_argv;
char g_platformOption[] = "-platform";
char g_platformList[] = "xcb;offscreen";
char g_defaultName[] = "kvbase";

} // namespace

Dispatcher::Dispatcher(QObject* parent) : QObject(parent) {}

Dispatcher::~Dispatcher() {
    Dispatcher* self = this;
    // The global is cleared only if it still points at this dispatcher, so a newer one is left in
    // place.
    g_dispatcher.compare_exchange_strong(self, nullptr);
}

bool Dispatcher::event(QEvent* e) {
    if (e->type() == PostedMessageType) {
        auto* m = static_cast<PostedMessage*>(e);
        // A window destroyed since the post is not there any more: the message is dropped.
        SendMessageA(m->window, m->message, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == CallType) {
        // Run on the GUI thread. A callOnGui lambda sets its flag here, before the destructor
        // wakes the caller.
        static_cast<CallEvent*>(e)->fn();
        return true;
    }
    return QObject::event(e);
}

bool ensureApplication(int* argc, char** argv) {
    // A published dispatcher means an earlier call already succeeded, so later calls return at
    // once.
    if (g_dispatcher.load() != nullptr) {
        return true;
    }
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing != nullptr) {
        // An existing application is adopted only if it is a QApplication running on this thread.
        if (qobject_cast<QApplication*>(existing) == nullptr ||
            existing->thread() != QThread::currentThread()) {
            return false;
        }
    } else {
        // A QApplication belongs on the main thread.
        if (::gettid() != ::getpid()) {
            return false;
        }
        // Unless the environment chooses a platform, Qt is told to try xcb and then offscreen.
        bool explicitPlatform = std::getenv("QT_QPA_PLATFORM") != nullptr;
        g_argv.clear();
        // Example: argc 2, {"prog","-x"} gives {"prog","-platform","xcb;offscreen","-x",null}, so
        // g_argc is 4.
        g_argv.push_back(argc != nullptr && *argc > 0 && argv != nullptr ? argv[0] : g_defaultName);
        if (!explicitPlatform) {
            g_argv.push_back(g_platformOption);
            g_argv.push_back(g_platformList);
        }
        if (argc != nullptr && argv != nullptr) {
            for (int i = 1; i < *argc; i++) {
                g_argv.push_back(argv[i]);
            }
        }
        g_argv.push_back(nullptr);
        g_argc = static_cast<int>(g_argv.size()) - 1;
        new QApplication(g_argc, g_argv.data());
        // Landing on offscreen without an explicit choice means no display was found, and message
        // boxes go to the console.
        g_fallbackPlatform =
            !explicitPlatform && QGuiApplication::platformName() == QLatin1String("offscreen");
        // Hand back what Qt left of the arguments, as it does with the caller's own list.
        if (argc != nullptr && argv != nullptr) {
            // Qt removes the options it handles, leaving g_argc 2 in the example, so the caller's
            // list becomes {"prog","-x",null} with *argc 2.
            int n = 0;
            for (int i = 0; i < g_argc; i++) {
                argv[n++] = g_argv[static_cast<size_t>(i)];
            }
            if (n <= *argc) {
                argv[n] = nullptr;
                *argc = n;
            }
        }
    }
    t_guiThread = true;
    // Parented to the application, so the dispatcher goes with it. It is published last, once the
    // GUI thread is marked.
    g_dispatcher.store(new Dispatcher(QCoreApplication::instance()));
    return true;
}

bool isFallbackPlatform() {
    return g_fallbackPlatform;
}

bool isGuiThread() {
    return t_guiThread;
}

bool hasGuiThread() {
    return g_dispatcher.load() != nullptr;
}

bool callOnGui(const std::function<void()>& fn) {
    // On the GUI thread itself the function runs at once; posting and waiting there would never
    // return.
    if (t_guiThread) {
        fn();
        return true;
    }
    Dispatcher* d = g_dispatcher.load();
    if (d == nullptr) {
        return false;
    }
    auto waiter = std::make_shared<Waiter>();
    // ran is set only after fn returns, so false means the event was discarded unrun. Capturing by
    // reference is possible because this frame waits below until the event is gone.
    bool ran = false;
    QCoreApplication::postEvent(d, new CallEvent(
                                       [&fn, &ran] {
                                           fn();
                                           ran = true;
                                       },
                                       waiter));
    std::unique_lock<std::mutex> lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    return ran;
}

bool postCall(std::function<void()> fn) {
    Dispatcher* d = g_dispatcher.load();
    if (d == nullptr) {
        return false;
    }
    // Fire and forget: with no waiter, the caller cannot learn whether fn ran.
    QCoreApplication::postEvent(d, new CallEvent(std::move(fn), nullptr));
    return true;
}

bool postMessageEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = g_dispatcher.load();
    if (d == nullptr) {
        return false;
    }
    // The message is delivered later by SendMessageA on the GUI thread, in posting order with the
    // other events.
    QCoreApplication::postEvent(d, new PostedMessage(window, message, wParam, lParam));
    return true;
}

int& dispatchDepth() {
    // One counter for the whole process, handed out by reference.
    static int depth = 0;
    return depth;
}

} // namespace kvw

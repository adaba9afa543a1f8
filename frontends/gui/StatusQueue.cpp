/*
 * Keeps a locked deque of changes between reporting threads and the GUI thread. push posts a
 * wake-up message only when the queue goes from empty to one entry. take drains everything at
 * once, so one message can carry many changes.
 */
#include "frontends/gui/StatusQueue.h"

#include "kvbase/gui/platform/KvwWindow.h"

void StatusQueue::setWindow(HWND target, UINT posted) {
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        window = target;
        message = posted;
        // Changes pushed while window was null posted nothing; this post wakes the new window for
        // them.
        pending = !changes.empty();
    }
    // What came before the window existed.
    if (pending && target != nullptr) {
        kvw::PostMessageA(target, posted, 0, 0);
    }
}

void StatusQueue::push(Change::Kind kind, const char* text) {
    HWND target = nullptr;
    UINT posted = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closed) {
            return;
        }
        changes.push_back(Change{kind, KvString(text != nullptr ? text : "")});
        // Only the first change in an empty queue posts; later ones ride on the message already on
        // its way. Example: three pushes before a take post one message, and take returns all
        // three.
        if (changes.size() == 1) {
            target = window;
            posted = message;
        }
    }
    // Outside the lock: posting may take the GUI layer's own locks.
    if (target != nullptr) {
        kvw::PostMessageA(target, posted, 0, 0);
    }
}

std::vector<StatusQueue::Change> StatusQueue::take() {
    std::lock_guard<std::mutex> guard(lock);
    // Copying and clearing under one lock means a concurrent push either joins this batch or finds
    // the queue empty and posts anew.
    std::vector<Change> out(changes.begin(), changes.end());
    changes.clear();
    return out;
}

void StatusQueue::close() {
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
    // Queued changes are dropped; a message already posted finds nothing in take.
    changes.clear();
}

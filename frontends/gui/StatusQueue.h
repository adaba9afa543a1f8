#ifndef FRONTENDS_GUI_STATUSQUEUE_H
#define FRONTENDS_GUI_STATUSQUEUE_H

#include <deque>
#include <mutex>
#include <vector>

#include "kvbase/core/KvString.h"
#include "kvbase/gui/KvWinTypes.h"

// What the engine's threads tell the dialog, handed to the GUI thread in the order it was
// said. A thread that reports never waits for the GUI thread (which may itself be waiting for
// the engine): it queues the change under a short lock and posts one message to the window
// when the queue was empty; the window takes everything queued when that message arrives.
class StatusQueue {
public:
    struct Change {
        enum Kind {
            STATUS,  // text becomes the status line and the tray tip
            STARTED, // the engine runs: Start off, Stop on
            STOPPED, // the engine stopped: Start on, Stop off
        };
        Kind kind;
        KvString text;
    };

    // Changes are posted to window as message (0: none until set).
    void setWindow(HWND window, UINT message);

    // Any thread. Dropped after close().
    void push(Change::Kind kind, const char* text = "");
    // GUI thread: everything queued so far, oldest first.
    std::vector<Change> take();
    // No change is queued or posted any more: the window is going.
    void close();

private:
    std::mutex lock;
    std::deque<Change> changes;
    HWND window = nullptr;
    UINT message = 0;
    bool closed = false;
};

#endif

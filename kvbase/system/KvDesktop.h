#ifndef KVBASE_SYSTEM_KVDESKTOP_H
#define KVBASE_SYSTEM_KVDESKTOP_H

// Hands a URL, file or folder to the user's desktop (xdg-open), as a double click would.
// Any thread. The target is one argument of an argument vector: no shell ever sees it. The
// child inherits no descriptor beyond 0-2 and default signal handling; a detached waiter
// reaps it, so nothing lingers. Whether the desktop could open the target is not reported.
class KvDesktop {
public:
    // False when the opener could not be started (not installed, no resources).
    static bool open(const char* target);
};

#endif

#ifndef SERVER_REPEATFOLDER_H
#define SERVER_REPEATFOLDER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "kvbase/core/KvString.h"

// One failing thing (a script that writes the same complaint on every run, a file that cannot be
// read) must not fill a log with copies: a line identical to the one before it within a window
// after that one was written is counted instead. The count is written as its own line when a
// different line comes, when the window has passed (the next take or takeDue), or when the log
// closes (flush). Thread-safe.
class RepeatFolder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds WINDOW{60000};
    // The count lines; %u: the copies that were not written.
    static constexpr const char* TEXT_REPEATED_ONCE = "(the last message was repeated once more)";
    static constexpr const char* TEXT_REPEATED = "(the last message was repeated %u more times)";

    explicit RepeatFolder(std::chrono::milliseconds window = WINDOW,
                          Clock clock = std::chrono::steady_clock::now);

    // The lines to write for text, in order: none for a repeat within the window.
    std::vector<KvString> take(const char* text);
    // The count line once the window of held-back repeats has passed, else "". Cheap when
    // nothing is held back: meant for every log call.
    KvString takeDue();
    // The count line of repeats held back, if any, else "".
    KvString flush();
    // Whether repeats are held back: a cheap test before takeDue, for every log call.
    bool isHolding() const { return holding.load(); }

private:
    KvString countLine();

    const std::chrono::milliseconds window;
    const Clock clock;
    std::mutex lock;
    KvString last;
    bool any = false;
    std::chrono::steady_clock::time_point lastWritten;
    unsigned repeats = 0;
    std::atomic<bool> holding{false};
};

#endif

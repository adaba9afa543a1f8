/*
 * Folds repeated log lines: take holds back copies of the last written line within the window, and
 * their count line comes out before the next different line, from takeDue once the window passes,
 * or from flush.
 */
#include "server/RepeatFolder.h"

#include <utility>

#include "kvbase/core/KvFormattedString.h"

RepeatFolder::RepeatFolder(std::chrono::milliseconds window, Clock clock)
    : window(window), clock(std::move(clock)) {}

std::vector<KvString> RepeatFolder::take(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto now = clock();
    // The window runs from the last line actually written, not the last repeat, so steady repeats
    // still end it.
    const bool inWindow = now - lastWritten < window;
    if (any && inWindow && last.equals(text)) {
        repeats++;
        holding.store(true);
        return {};
    }
    std::vector<KvString> out;
    if (repeats > 0) {
        out.push_back(countLine());
    }
    out.emplace_back(text);
    last = text;
    any = true;
    lastWritten = now;
    return out;
}

KvString RepeatFolder::takeDue() {
    if (!holding.load()) {
        return KvString();
    }
    std::lock_guard<std::mutex> guard(lock);
    if (repeats == 0 || clock() - lastWritten < window) {
        return KvString();
    }
    // The window is over: the next copy is written again, as a new line would be.
    any = false;
    return countLine();
}

KvString RepeatFolder::flush() {
    std::lock_guard<std::mutex> guard(lock);
    if (repeats == 0) {
        return KvString();
    }
    any = false;
    return countLine();
}

KvString RepeatFolder::countLine() {
    // Example: three held copies give TEXT_REPEATED with 3; count and holding are cleared, so the
    // next call starts fresh.
    KvString text = repeats == 1 ? KvString(TEXT_REPEATED_ONCE)
                                 : KvString(KvFormattedString(TEXT_REPEATED, repeats));
    repeats = 0;
    holding.store(false);
    return text;
}

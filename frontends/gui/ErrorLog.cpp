/*
 * Appends dated lines to a single file, one mutex around every fold-and-write step so lines from
 * several threads stay whole and ordered. append first writes any repeat count that has come due,
 * then the new entry as RepeatFolder returns it; writeDue only writes due counts, and the
 * destructor flushes whatever count is still held.
 */
#include "frontends/gui/ErrorLog.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/system/KvDate.h"
#include "kvbase/system/KvFile.h"

ErrorLog::ErrorLog(const char* path, std::chrono::milliseconds repeatWindow,
                   RepeatFolder::Clock clock)
    : repeats(repeatWindow, std::move(clock)) {
    // The error-code overload does not throw: when the folder cannot be resolved, the path is kept
    // as given.
    std::error_code failed;
    const std::filesystem::path full = std::filesystem::absolute(path, failed);
    this->path = failed ? path : full.lexically_normal().c_str();
}

ErrorLog::~ErrorLog() {
    // Taken so the final count cannot interleave with an append still running.
    std::lock_guard<std::mutex> guard(lock);
    const KvString held = repeats.flush();
    if (!held.isEmpty()) {
        write({held});
    }
}

KvString ErrorLog::notice() const {
    return KvFormattedString::formatUnbounded("%s%s", NOTICE, path.c_str());
}

KvString ErrorLog::line(const char* text) {
    const KvString date = KvDate().format(KvDate::ASCTIME);
    return KvFormattedString::formatUnbounded("%s: %s", date.c_str(), text != nullptr ? text : "");
}

void ErrorLog::append(const char* text) {
    // Folding and writing under one lock, so that the file keeps the order of the folding.
    std::lock_guard<std::mutex> guard(lock);
    // A due count goes out before the new entry, keeping the file in time order.
    const KvString due = repeats.takeDue();
    if (!due.isEmpty()) {
        write({due});
    }
    write(repeats.take(text));
}

void ErrorLog::writeDue() {
    // Checked before locking, so the call on every log message costs no lock while nothing is
    // held.
    if (!repeats.isHolding()) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    const KvString due = repeats.takeDue();
    if (!due.isEmpty()) {
        write({due});
    }
}

void ErrorLog::write(const std::vector<KvString>& lines) {
    // RepeatFolder may return nothing for an entry it only counted; then the file is not opened.
    if (lines.empty()) {
        return;
    }
    try {
        KvFile file;
        file.create(path, true);
        for (const KvString& text : lines) {
            file.writeln(line(text));
        }
    } catch (const KvException&) {
        // Nowhere else to put it; the notice still points the user at the file.
    }
}

#ifndef FRONTENDS_GUI_ERRORLOG_H
#define FRONTENDS_GUI_ERRORLOG_H

#include <chrono>
#include <mutex>
#include <vector>

#include "kvbase/core/KvString.h"
#include "server/RepeatFolder.h"

// The desktop program's record of errors: one "date: text" line per entry, appended to
// error.log in the working folder and never truncated. Any thread: entries from several
// threads at once come out as whole lines, in the order they took the lock. An entry identical
// to the one before within a minute is counted instead (RepeatFolder).
class ErrorLog {
public:
    static constexpr const char* PATH = "error.log";
    // What the status line and the tray tip show after an error of the server itself, followed
    // by the log's full path.
    static constexpr const char* NOTICE = "A critical error occurred - details in ";

    // A relative path is taken from the working folder now: the notice and the viewer get the
    // file wherever the working folder goes later.
    explicit ErrorLog(const char* path = PATH,
                      std::chrono::milliseconds repeatWindow = RepeatFolder::WINDOW,
                      RepeatFolder::Clock clock = std::chrono::steady_clock::now);
    // Writes the count of repeats still held back.
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // The log's full path.
    const KvString& getPath() const { return path; }
    // The notice that points the user at the log.
    KvString notice() const;

    // Appends the line; a file that cannot be opened or written loses the entry silently.
    void append(const char* text);
    // Writes the count of repeats held back once their window has passed; cheap otherwise, so
    // it may run on every log call.
    void writeDue();

    // The line as written, without its line end: ASCTIME date, ": ", text.
    static KvString line(const char* text);

private:
    void write(const std::vector<KvString>& lines);

    KvString path;
    std::mutex lock;
    RepeatFolder repeats;
};

#endif

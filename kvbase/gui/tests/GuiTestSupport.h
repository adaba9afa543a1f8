#ifndef KVBASE_GUI_TESTS_GUITESTSUPPORT_H
#define KVBASE_GUI_TESTS_GUITESTSUPPORT_H

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace guitest {

inline constexpr const char* ApplicationName = "KvGuiTests";

// Runs the scenario named by probe in this process (before any start-up); the exit code and
// standard error tell the parent what happened.
int runProbe(const char* probe, int argc, char** argv);

// Re-runs this test program with KVBASE_GUI_PROBE=probe, the environment changed by set
// (NAME=value) and unset (NAME), arguments args and, when given, argv0 as the program's name;
// gives back its exit status and standard error.
struct ProbeResult {
    int status;
    std::string err;
};
ProbeResult runSelf(const char* probe, const std::vector<std::string>& set,
                    const std::vector<std::string>& unset, std::vector<std::string> args = {},
                    std::string argv0 = "");

// Processes events until done() or the limit, so that no test can hang.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Calls answer(widget) once a modal dialog (or popup menu, with popup) is up, from inside
// whatever loop shows it. Gives up after limitMs.
void answerWhenShown(std::function<void(QWidget*)> answer, bool popup = false,
                     int limitMs = 5000);

} // namespace guitest

#endif

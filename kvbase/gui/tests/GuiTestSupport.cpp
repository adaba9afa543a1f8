/*
 * Support for tests that need a fresh process. runSelf starts this same executable again with a
 * changed environment and KVBASE_GUI_PROBE naming a scenario, collects the child's standard error
 * through a pipe, and returns the wait status. In the child, main hands the probe name to
 * runProbe, which runs the scenario before any other start-up and reports through stderr and its
 * exit code. answerWhenShown polls for a modal dialog or popup and hands it to a callback, so that
 * code which blocks in its own loop can still be answered.
 */
#include "kvbase/gui/tests/GuiTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvSystem.h"

extern char** environ;

namespace guitest {

int runProbe(const char* probe, int argc, char** argv) {
    std::string p = probe;
    try {
        // Exit codes: 0 when a scenario finishes, 3 when it throws a KvException, and 100 for an
        // unknown probe name.
        if (p == "startup") {
            KvSystem::startup(ApplicationName, argc, argv);
            std::fprintf(stderr, "started [%s] argc=%d\n",
                         KvSystem::getSystemInfo().getCommandLine().c_str(), argc);
            return 0;
        }
        if (p == "box-then-startup") {
            // A message box before start-up makes the application that start-up reuses.
            // The box makes the application; its constructor starts the answering.
            qAddPreRoutine([] {
                answerWhenShown([](QWidget* w) {
                    std::fprintf(stderr, "box: %s\n", w->windowTitle().toUtf8().constData());
                    w->close();
                });
            });
            KvSystem::showMessage(nullptr, "second instance", "Ostrel", true);
            QCoreApplication* before = QCoreApplication::instance();
            KvSystem::startup(ApplicationName, argc, argv);
            // reused=1 only when an application already existed before start-up and is the same
            // object afterwards.
            std::fprintf(stderr, "reused=%d\n", before != nullptr &&
                                                    before == QCoreApplication::instance());
            return 0;
        }
    } catch (const KvException& e) {
        std::fprintf(stderr, "exception: %s\n", e.getMessage().c_str());
        return 3;
    }
    return 100;
}

ProbeResult runSelf(const char* probe, const std::vector<std::string>& set,
                    const std::vector<std::string>& unset, std::vector<std::string> args,
                    std::string argv0) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // An inherited KVBASE_GUI_PROBE and every name given in unset or set are dropped, so each
        // name appears at most once, with the value from set.
        bool drop = name == "KVBASE_GUI_PROBE";
        for (const std::string& u : unset) {
            drop = drop || name == u;
        }
        for (const std::string& s : set) {
            drop = drop || name == s.substr(0, s.find('='));
        }
        if (!drop) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), set.begin(), set.end());
    env.push_back(std::string("KVBASE_GUI_PROBE=") + probe);
    std::vector<char*> envp;
    for (std::string& e : env) {
        // envp points into env's strings, so env must stay alive, unchanged, until posix_spawn has
        // returned.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int pipeFds[2];
    // status −1 with empty output means the pipe or the spawn failed; otherwise status is the raw
    // waitpid status, not the exit code.
    ProbeResult result{-1, ""};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end replaces fd 2; the copy made by dup2 does not inherit O_CLOEXEC,
    // so it survives the exec while the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    char self[] = "/proc/self/exe";
    // argv0 only changes the name the child sees; /proc/self/exe is still what gets executed.
    std::vector<char*> argv{argv0.empty() ? self : argv0.data()};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end-of-file after the child
    // exits.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child that writes more than the pipe can hold
    // cannot block while the parent waits.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
        result.err.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = status;
    return result;
}

void answerWhenShown(std::function<void(QWidget*)> answer, bool popup, int limitMs) {
    auto* poll = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    // The timer fires in whichever event loop is running, including the nested one a modal dialog
    // or popup menu runs.
    QObject::connect(poll, &QTimer::timeout, [poll, clock, answer, popup, limitMs] {
        QWidget* w = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (w != nullptr || clock->elapsed() > limitMs) {
            poll->stop();
            // The timer and clock are released before answer runs, and the timer is stopped, so
            // answer is called at most once; deleteLater avoids deleting the timer inside its own
            // slot.
            poll->deleteLater();
            delete clock;
            if (w != nullptr) {
                answer(w);
            }
        }
    });
    poll->start(10);
}

} // namespace guitest

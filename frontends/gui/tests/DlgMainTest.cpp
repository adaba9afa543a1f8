#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/gui/DlgMain.h"
#include "frontends/gui/DlgMainResources.h"
#include "frontends/gui/ErrorLog.h"
#include "frontends/gui/TrayIcon.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwLoop.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"
#include "testing/CommandServer.h"
#include "testing/Loopback.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The dialog with its log calls recorded, no pause between tray attempts (offscreen there is
// never a notification area) and, when asked, an engine that never stops for the exit waiter.
class RecordingDlgMain : public DlgMain {
public:
    RecordingDlgMain() : DlgMain(nullptr) { trayPauseMs = 0; }
    // The engine's threads call log() of this class: stop them before its members go.
    ~RecordingDlgMain() override { stopEngine(); }

    void log(const char* text, int level) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.emplace_back(level, text);
        }
        DlgMain::log(text, level);
    }

    std::vector<std::string> texts(int level) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const auto& [l, t] : calls) {
            if (l == level) {
                out.push_back(t);
            }
        }
        return out;
    }

    bool engineNeverStops = false;
    std::atomic<int> waits{0};

protected:
    void waitForEngineStop() override {
        waits++;
        if (!engineNeverStops) {
            DlgMain::waitForEngineStop();
        }
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, std::string>> calls;
};

struct Box {
    std::string title;
    std::string text;
};

// A working folder of its own with the shipped site tables, a page and settings on a free
// port; the user's settings folder points into it too.
class DlgMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDlgMainResources();
        old = fs::current_path();
        CommandServer::copyShippedConfig(temp.path);
        temp.file("www/index.html", "<p>hi</p>");
        port = Loopback::freePort();
        temp.file("cfg/init.txt", "httpHost = 127.0.0.1\r\nhttpPort = " + std::to_string(port) +
                                      "\r\ndocPath = www\r\nstartURL = kept\r\n");
        ::setenv("XDG_CONFIG_HOME", (temp.path / "config").c_str(), 1);
        fs::current_path(temp.path);
    }
    void TearDown() override {
        fs::current_path(old);
        ::unsetenv("XDG_CONFIG_HOME");
        // A quit the dialog posted outside a loop would end the next test's loop at once.
        kvw::PostQuitMessage(0);
        kvw::runMessageLoop(nullptr, {});
    }

    void create(RecordingDlgMain& dialog) {
        dialog.show(false);
        ASSERT_TRUE(dialog.isWindowActive());
        QApplication::processEvents();
    }

    static HWND item(DlgMain& dialog, int id) { return kvw::GetDlgItem(dialog.getWindowHandle(), id); }
    static std::string text(DlgMain& dialog, int id) {
        char buffer[512] = "";
        kvw::GetWindowTextA(item(dialog, id), buffer, sizeof(buffer));
        return buffer;
    }
    static void type(DlgMain& dialog, int id, const std::string& value) {
        kvw::SetWindowTextA(item(dialog, id), value.c_str());
    }
    static QImage fieldImage(DlgMain& dialog, int id) {
        QWidget* field = kvw::widgetOf(item(dialog, id))
                             ->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return field->grab().toImage();
    }
    // Red ground under most of a field, whatever its text covers.
    static bool markedRed(DlgMain& dialog, int id) {
        const QImage image = fieldImage(dialog, id);
        int red = 0;
        for (int y = 0; y < image.height(); y++) {
            for (int x = 0; x < image.width(); x++) {
                red += (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000u ? 1 : 0;
            }
        }
        return red * 2 > image.width() * image.height();
    }
    static void command(DlgMain& dialog, int id) {
        kvw::SendMessageA(dialog.getWindowHandle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }

    // Runs fn; a message box it shows is recorded and closed.
    static std::vector<Box> boxesOf(const std::function<void()>& fn) {
        std::vector<Box> boxes;
        guitest::answerWhenShown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            boxes.push_back({w->windowTitle().toStdString(),
                             box != nullptr ? box->text().toStdString() : ""});
            w->close();
        });
        fn();
        QApplication::processEvents();
        return boxes;
    }

    std::string logPath() const { return (fs::canonical(temp.path) / "error.log").string(); }
    // The notice names the log by its full path.
    std::string notice() const { return std::string(ErrorLog::NOTICE) + logPath(); }

    static bool waitForStatus(DlgMain& dialog, const std::string& status) {
        return guitest::waitFor([&] { return text(dialog, DlgMain::ID_STATUS) == status; }, 10000);
    }

    TempFolder temp{"ostrel-dlgmain"};
    fs::path old;
    int port = 0;
};

} // namespace

TEST_F(DlgMainTest, CreateLoadsTheSettingsAndLogsTheMissingNotificationArea) {
    RecordingDlgMain dialog;
    create(dialog);
    EXPECT_EQ("127.0.0.1", text(dialog, DlgMain::ID_HOST));
    EXPECT_EQ(std::to_string(port), text(dialog, DlgMain::ID_PORT));
    EXPECT_EQ("www", text(dialog, DlgMain::ID_DOC_PATH));
    char caption[64] = "";
    kvw::GetWindowTextA(dialog.getWindowHandle(), caption, sizeof(caption));
    EXPECT_STREQ("Ostrel with PHP 5.4.3", caption);
    // A fixed layout: the window neither stretches nor maximises.
    QWidget* window = kvw::widgetOf(dialog.getWindowHandle());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // No notification area offscreen: logged without the notice, the window shown and kept.
    EXPECT_EQ(std::vector<std::string>{DlgMain::TEXT_NO_TRAY}, dialog.texts(-1));
    EXPECT_TRUE(contains(readFile("error.log"), ": Cannot create Ostrel taskbar icon.\r\n"));
    EXPECT_EQ("", text(dialog, DlgMain::ID_STATUS));
    EXPECT_TRUE(kvw::IsWindowVisible(dialog.getWindowHandle()));
    EXPECT_FALSE(dialog.isServerRunning());
    EXPECT_FALSE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_STOP)));
}

TEST_F(DlgMainTest, InvalidFormShowsTheBoxAndStartsNothing) {
    struct Case {
        const char* host;
        const char* port;
        const char* docPath;
        int marked;
    };
    const Case cases[] = {
        {"", "8080", "www", DlgMain::ID_HOST},
        {"127.0.0.1", "0", "www", DlgMain::ID_PORT},
        {"127.0.0.1", "abc", "www", DlgMain::ID_PORT},
        {"127.0.0.1", "18459xyz", "www", DlgMain::ID_PORT},
        {"127.0.0.1", "8080", "", DlgMain::ID_DOC_PATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        RecordingDlgMain dialog;
        create(dialog);
        type(dialog, DlgMain::ID_HOST, c.host);
        type(dialog, DlgMain::ID_PORT, c.port);
        type(dialog, DlgMain::ID_DOC_PATH, c.docPath);
        const std::vector<Box> boxes = boxesOf([&] { command(dialog, DlgMain::ID_START); });
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Information", boxes[0].title);
        EXPECT_EQ("Please check marked fields.", boxes[0].text);
        EXPECT_TRUE(markedRed(dialog, c.marked));
        const int other = c.marked == DlgMain::ID_HOST ? DlgMain::ID_DOC_PATH : DlgMain::ID_HOST;
        EXPECT_FALSE(markedRed(dialog, other));
        EXPECT_FALSE(dialog.isServerRunning());
        EXPECT_TRUE(dialog.texts(1).empty());
    }
}

TEST_F(DlgMainTest, StartServesAndASecondStartChangesNothing) {
    RecordingDlgMain dialog;
    create(dialog);
    command(dialog, DlgMain::ID_START);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    EXPECT_EQ(200, Loopback::get(port, "/index.html").status);
    EXPECT_FALSE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_START)));
    EXPECT_TRUE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_STOP)));

    command(dialog, DlgMain::ID_START);
    QApplication::processEvents();
    EXPECT_EQ((std::vector<std::string>{DlgMain::TEXT_STARTING, DlgMain::TEXT_RUNNING}),
              dialog.texts(1));

    command(dialog, DlgMain::ID_STOP);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_STOPPED));
    EXPECT_TRUE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_START)));
    EXPECT_FALSE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_STOP)));
}

// Return presses whichever of Start and Stop is enabled, from a field or the check box; Escape
// puts the window away (minimised here, where there is no notification area).
TEST_F(DlgMainTest, ReturnPressesStartOrStopAndEscapePutsTheWindowAway) {
    RecordingDlgMain dialog;
    create(dialog);
    const auto press = [&](int id, Qt::Key key) {
        QWidget* target = kvw::widgetOf(item(dialog, id))
                              ->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(nullptr, target);
        target->setFocus();
        QTimer::singleShot(0, [target, key] {
            QTest::keyClick(target, key);
            KvSystem::exit(0);
        });
        EXPECT_EQ(0, KvSystem::messageLoop(dialog.getWindowHandle(), 0));
    };
    struct Case {
        int focus;
        const char* status;
        bool running;
    };
    const Case cases[] = {
        {DlgMain::ID_HOST, DlgMain::TEXT_RUNNING, true},
        {DlgMain::ID_AUTOSTART, DlgMain::TEXT_STOPPED, false},
        {DlgMain::ID_PORT, DlgMain::TEXT_RUNNING, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        press(c.focus, Qt::Key_Return);
        ASSERT_TRUE(waitForStatus(dialog, c.status));
        EXPECT_EQ(c.running, dialog.isServerRunning());
    }
    EXPECT_FALSE(kvw::SendMessageA(item(dialog, DlgMain::ID_AUTOSTART), BM_GETCHECK, 0, 0));

    QWidget* window = kvw::widgetOf(dialog.getWindowHandle());
    EXPECT_FALSE(window->isMinimized());
    press(DlgMain::ID_HOST, Qt::Key_Escape);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(kvw::IsWindow(dialog.getWindowHandle()));
    EXPECT_TRUE(dialog.isServerRunning());
}

TEST_F(DlgMainTest, RestartGoesThroughTheTextsInOrder) {
    RecordingDlgMain dialog;
    create(dialog);
    // Stopped: a restart starts directly.
    dialog.onCommand(OstrelControl::COMMAND_RESTART);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    dialog.onCommand(OstrelControl::COMMAND_RESTART);
    ASSERT_TRUE(guitest::waitFor([&] { return dialog.texts(1).size() == 6; }, 10000));
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    EXPECT_EQ((std::vector<std::string>{DlgMain::TEXT_STARTING, DlgMain::TEXT_RUNNING,
                                        DlgMain::TEXT_STOPPING, DlgMain::TEXT_STOPPED,
                                        DlgMain::TEXT_STARTING, DlgMain::TEXT_RUNNING}),
              dialog.texts(1));
    EXPECT_EQ(200, Loopback::get(port, "/index.html").status);
}

// A port that cannot be had: the reason goes to error.log, the status line shows the notice,
// the "Error" box the exception; the buttons stay as they were.
TEST_F(DlgMainTest, StartFailureIsLoggedAndShown) {
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, ::listen(taken, 1));

    // The system's own words follow the message in the log and the ids in the box.
    struct Case {
        std::string value;
        std::string message;
        std::string words;
    };
    const Case cases[] = {
        {std::to_string(port), "Cannot bind to 127.0.0.1:" + std::to_string(port),
         "Address already in use"},
        {"70000", "Port 70000 is out of range (0 to 65535).", "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove("error.log");
        RecordingDlgMain dialog;
        create(dialog);
        type(dialog, DlgMain::ID_PORT, c.value);
        const std::vector<Box> boxes = boxesOf([&] { command(dialog, DlgMain::ID_START); });
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Error", boxes[0].title);
        EXPECT_FALSE(dialog.isServerRunning());
        ASSERT_EQ(2u, dialog.texts(-1).size());
        const std::string reason = dialog.texts(-1)[1];
        EXPECT_EQ(c.message + ": " + c.words, reason);
        EXPECT_TRUE(contains(boxes[0].text, c.message + " (id=")) << boxes[0].text;
        EXPECT_TRUE(boxes[0].text.ends_with("h): " + c.words)) << boxes[0].text;
        EXPECT_TRUE(contains(readFile("error.log"), ": " + reason + "\r\n"));
        EXPECT_TRUE(waitForStatus(dialog, notice()));
        EXPECT_TRUE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_START)));
        EXPECT_FALSE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_STOP)));
    }
    ::close(taken);
}

// From the tray menu or by a double click the window comes back raised and active, but it is
// not kept on top of other programs' windows.
TEST_F(DlgMainTest, ShownFromTheTrayItIsActiveButNotKeptOnTop) {
    RecordingDlgMain dialog;
    create(dialog);
    QWidget* window = kvw::widgetOf(dialog.getWindowHandle());
    const std::function<void()> ways[] = {
        [&] { command(dialog, DlgMain::ID_CONFIGURATION); },
        [&] {
            kvw::SendMessageA(dialog.getWindowHandle(), TRAY_MESSAGE, DlgMain::ICON_ID,
                              WM_LBUTTONDBLCLK);
        },
    };
    for (const auto& show : ways) {
        // Escape: put away as far as this desktop allows (minimised).
        command(dialog, IDCANCEL);
        ASSERT_TRUE(window->isMinimized());
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(guitest::waitFor([&] { return other.isActiveWindow(); }));
        show();
        EXPECT_TRUE(guitest::waitFor([&] { return window->isActiveWindow(); }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

// A document folder that does not exist is refused at start as other start failures are: by
// name in the box, error.log and through the notice; the system's words appear once.
TEST_F(DlgMainTest, MissingDocumentFolderIsRefusedByName) {
    RecordingDlgMain dialog;
    create(dialog);
    type(dialog, DlgMain::ID_DOC_PATH, "no-such-folder");
    const std::vector<Box> boxes = boxesOf([&] { command(dialog, DlgMain::ID_START); });
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error", boxes[0].title);
    EXPECT_TRUE(contains(boxes[0].text, "Document folder not found: ")) << boxes[0].text;
    EXPECT_FALSE(dialog.isServerRunning());
    ASSERT_EQ(2u, dialog.texts(-1).size());
    const std::string reason = dialog.texts(-1)[1];
    EXPECT_TRUE(reason.starts_with("Document folder not found: ")) << reason;
    EXPECT_TRUE(contains(reason, "no-such-folder")) << reason;
    const std::string words = "No such file or directory";
    EXPECT_EQ(reason.find(words), reason.rfind(words)) << reason;
    EXPECT_NE(std::string::npos, reason.find(words)) << reason;
    EXPECT_TRUE(contains(readFile("error.log"), ": " + reason + "\r\n"));
    EXPECT_TRUE(waitForStatus(dialog, notice()));
    EXPECT_TRUE(kvw::IsWindowEnabled(item(dialog, DlgMain::ID_START)));
}

// Only an error of the server itself raises the notice; what a CGI program writes to its
// standard error, or a request that failed, is logged and the status line stays. The next
// successful start replaces the notice.
TEST_F(DlgMainTest, OnlyErrorsOfTheServerItselfRaiseTheNotice) {
    RecordingDlgMain dialog;
    create(dialog);
    command(dialog, DlgMain::ID_START);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    struct Case {
        std::function<void()> report;
        const char* logged;
        bool notice;
    };
    const Case cases[] = {
        {[&] { dialog.log("CGI stderr /cgi-bin/env.sh: warning", -1); },
         ": CGI stderr /cgi-bin/env.sh: warning\r\n", false},
        {[&] { dialog.log("Cannot send file: www/a.html, gone", -1); },
         ": Cannot send file: www/a.html, gone\r\n", false},
        {[&] { dialog.onException(KvSocketException("Cannot accept socket.", -1, EMFILE)); },
         ": KvSocketException: Cannot accept socket. (id=-1, syserr=00000018h): Too many open "
         "files\r\n",
         true},
    };
    // Last the one with the notice: until then the status line must still read "running".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        std::thread(c.report).join();
        // The report has queued whatever it queues: one pass applies it.
        QApplication::processEvents();
        EXPECT_EQ(c.notice ? notice() : std::string(DlgMain::TEXT_RUNNING),
                  text(dialog, DlgMain::ID_STATUS));
        EXPECT_TRUE(contains(readFile("error.log"), c.logged));
    }
    command(dialog, DlgMain::ID_STOP);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_STOPPED));
    std::thread([&] { dialog.onException(KvException("listener failed", 3)); }).join();
    ASSERT_TRUE(waitForStatus(dialog, notice()));
    command(dialog, DlgMain::ID_START);
    EXPECT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
}

// The tray menu offers the log right after "Configuration"; the entry hands the log's full
// path to the desktop's opener.
TEST_F(DlgMainTest, TrayMenuShowsTheErrorLog) {
    writeFile(temp.path / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                              (temp.path / "opened.txt").string() + "'\n");
    fs::permissions(temp.path / "bin/xdg-open", fs::perms::owner_all);
    const std::string savedPath = ::getenv("PATH");
    ::setenv("PATH", ((temp.path / "bin").string() + ":" + savedPath).c_str(), 1);

    RecordingDlgMain dialog;
    create(dialog);
    std::vector<std::string> entries;
    guitest::answerWhenShown(
        [&](QWidget* w) {
            for (QAction* action : w->actions()) {
                entries.push_back(action->text().toStdString());
            }
            w->close();
        },
        true);
    kvw::SendMessageA(dialog.getWindowHandle(), TRAY_MESSAGE, DlgMain::ICON_ID, WM_RBUTTONDOWN);
    EXPECT_EQ((std::vector<std::string>{"Configuration", "Show error log", "Website of Ostrel", "",
                                        "Exit Ostrel"}),
              entries);

    command(dialog, DlgMain::ID_SHOW_LOG);
    EXPECT_TRUE(guitest::waitFor(
        [&] { return readFile(temp.path / "opened.txt") == logPath() + "\n"; }, 10000));
    ::setenv("PATH", savedPath.c_str(), 1);
}

// The end of the session saves what the form shows, own keys first, the console program's
// kept, and the autostart entry follows the check box.
TEST_F(DlgMainTest, SessionEndSavesTheForm) {
    RecordingDlgMain dialog;
    create(dialog);
    type(dialog, DlgMain::ID_HOST, "localhost");
    kvw::SendMessageA(item(dialog, DlgMain::ID_AUTOSTART), BM_CLICK, 0, 0);
    kvw::PostMessageA(dialog.getWindowHandle(), WM_QUERYENDSESSION, 0, 0);
    ASSERT_TRUE(guitest::waitFor([&] { return !kvw::IsWindow(dialog.getWindowHandle()); }));
    EXPECT_EQ("httpHost=localhost\r\nhttpPort=" + std::to_string(port) +
                  "\r\ndocPath=www\r\nopenURL=\r\nstartURL=kept\r\n",
              readFile("cfg/init.txt"));
    EXPECT_TRUE(fs::exists(temp.path / "config/autostart/ostrel_gui.desktop"));
}

// Settings that could not be read: the error is shown, the program ends, and the file is left
// as it was.
TEST_F(DlgMainTest, UnreadableSettingsAreNotOverwritten) {
    fs::remove("cfg/init.txt");
    fs::create_directories("cfg/init.txt/keep");
    RecordingDlgMain dialog;
    const std::vector<Box> boxes = boxesOf([&] {
        try {
            dialog.show(false);
        } catch (const KvException&) {
            // The window went while it was made.
        }
    });
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error", boxes[0].title);
    EXPECT_TRUE(dialog.hasQuit());
    EXPECT_FALSE(kvw::IsWindow(dialog.getWindowHandle()));
    EXPECT_TRUE(fs::is_directory("cfg/init.txt/keep"));
}

// Eight engine threads report errors while the user quits: every entry is a whole line and
// the dialog goes down cleanly.
TEST_F(DlgMainTest, ErrorsFromManyThreadsWhileQuitting) {
    std::vector<std::thread> threads;
    {
        RecordingDlgMain dialog;
        create(dialog);
        constexpr int THREADS = 8;
        constexpr int EACH = 100;
        std::atomic<int> started{0};
        for (int t = 0; t < THREADS; t++) {
            threads.emplace_back([&dialog, &started, t] {
                started++;
                for (int i = 0; i < EACH; i++) {
                    dialog.log(("thread " + std::to_string(t) + " entry " + std::to_string(i)).c_str(),
                               -1);
                }
            });
        }
        ASSERT_TRUE(guitest::waitFor([&] { return started == THREADS; }));
        kvw::PostMessageA(dialog.getWindowHandle(), WM_QUERYENDSESSION, 0, 0);
        guitest::waitFor([&] { return !kvw::IsWindow(dialog.getWindowHandle()); });
        for (std::thread& t : threads) {
            t.join();
        }
    }
    std::istringstream lines(readFile("error.log"));
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.ends_with("\r")) << line;
        if (contains(line, ": thread ")) {
            entries++;
            EXPECT_TRUE(line.find(" entry ") != std::string::npos) << line;
        }
    }
    EXPECT_EQ(800, entries);
}

// Without a notification area nothing could bring a hidden window back or end the program:
// the close box stops the server, saves the form and ends the program.
TEST_F(DlgMainTest, CloseWithoutNotificationAreaStopsSavesAndEnds) {
    RecordingDlgMain dialog;
    create(dialog);
    command(dialog, DlgMain::ID_START);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    type(dialog, DlgMain::ID_HOST, "localhost");
    // As the window manager's close box asks it.
    QTimer::singleShot(0, [&] { kvw::widgetOf(dialog.getWindowHandle())->close(); });
    // Ends by the dialog's quit, or by this guard.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { kvw::PostQuitMessage(99); });
    guard.start(30000);
    EXPECT_EQ(0, KvSystem::messageLoop(dialog.getWindowHandle(), 0));
    EXPECT_TRUE(dialog.hasQuit());
    EXPECT_FALSE(kvw::IsWindow(dialog.getWindowHandle()));
    EXPECT_FALSE(dialog.isServerRunning());
    EXPECT_EQ(1, dialog.waits.load());
    EXPECT_TRUE(readFile("cfg/init.txt").starts_with("httpHost=localhost\r\n"));
}

// Exit while the engine will not stop: three waits, then the program quits anyway; each wait
// is a thread started after the previous one ended.
TEST_F(DlgMainTest, ExitGivesUpAfterThreeWaits) {
    RecordingDlgMain dialog;
    create(dialog);
    command(dialog, DlgMain::ID_START);
    ASSERT_TRUE(waitForStatus(dialog, DlgMain::TEXT_RUNNING));
    dialog.engineNeverStops = true;
    QTimer::singleShot(0, [&] { command(dialog, DlgMain::ID_EXIT); });
    // Ends by the dialog's quit, or by this guard.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { kvw::PostQuitMessage(99); });
    guard.start(30000);
    EXPECT_EQ(0, KvSystem::messageLoop(dialog.getWindowHandle(), 0));
    EXPECT_EQ(3, dialog.waits.load());
    EXPECT_FALSE(kvw::IsWindow(dialog.getWindowHandle()));
}

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvFileSelectDialog.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvSystem.h"
#include "kvbase/gui/tests/GuiTestSupport.h"

namespace {

// Where a box stood and how it was flagged, seen while it was up.
struct BoxPlace {
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    bool onTop = false;
    bool active = false;
};

// A fresh folder under /tmp, removed with its files by the destructor.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/kvguiXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) {
        std::string p = path + "/" + name;
        std::ofstream(p) << "x";
        return p;
    }
    std::string path;
};

std::string cwd() {
    KvString c;
    KvSystem::getCurrentDirectory(c);
    return c.c_str();
}

struct BoxSeen {
    std::string title;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Notes where the next box stands, once it is the active window, and closes it.
void placeBox(BoxPlace& place) {
    guitest::answerWhenShown([&place](QWidget* w) {
        guitest::waitFor([w] { return w->isActiveWindow(); }, 2000);
        place.parent = w->parentWidget();
        place.transientParent = w->windowHandle()->transientParent();
        place.onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        place.active = w->isActiveWindow();
        w->close();
    });
}

// Answers the next message box with button and notes what it showed.
void answerBox(BoxSeen& seen, QMessageBox::StandardButton button) {
    guitest::answerWhenShown([&seen, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) {
            return;
        }
        seen.title = box->windowTitle().toStdString();
        seen.text = box->text().toStdString();
        seen.icon = box->icon();
        box->button(button)->click();
    });
}

} // namespace

TEST(FileDialog, OpenConfirmedAndCancelled) {
    TempFolder dir;
    std::string chosen = dir.file("b.log");
    dir.file("a.txt");
    KvWindow owner;
    owner.create(nullptr, "owner", nullptr, KvWindow::StyleFramed, 0, 0, 10, 10);
    std::string filter("Text\0*.txt\0Logs\0*.log;*.out\0\0", 30);
    KvFileSelectDialog d(&owner, filter.c_str());
    // The filter is copied: the caller's text may change.
    filter.assign(filter.size(), 'x');
    d.setInitialPath(dir.path.c_str());
    std::string before = cwd();

    QStringList filters;
    std::string startDir;
    guitest::answerWhenShown([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(nullptr, fd);
        filters = fd->nameFilters();
        startDir = fd->directory().absolutePath().toStdString();
        fd->selectNameFilter(filters.value(1));
        fd->selectFile(QString::fromStdString(chosen));
        static_cast<QDialog*>(fd)->accept();
    });
    EXPECT_TRUE(d.showOpenDialog("Open a log"));
    EXPECT_EQ(chosen, d.getFilename());
    EXPECT_EQ(2u, d.getExtensionIndex());
    EXPECT_EQ((QStringList{"Text (*.txt)", "Logs (*.log *.out)"}), filters);
    EXPECT_EQ(dir.path, startDir);
    EXPECT_EQ(before, cwd());

    // Cancelled: false, the initial name stays, the working directory too.
    d.setInitialFilename("start.txt");
    guitest::answerWhenShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(d.showOpenDialog("Open"));
    EXPECT_STREQ("start.txt", d.getFilename());
    EXPECT_EQ(before, cwd());

    // Each setInitialPath counts.
    TempFolder other;
    d.setInitialPath(other.path.c_str());
    guitest::answerWhenShown([&](QWidget* w) {
        startDir = qobject_cast<QFileDialog*>(w)->directory().absolutePath().toStdString();
        qobject_cast<QDialog*>(w)->reject();
    });
    d.showSaveDialog("Save");
    EXPECT_EQ(other.path, startDir);
}

// Paths beyond the old 1024-byte buffer come back whole.
TEST(FileDialog, LongPathsAreNotCut) {
    TempFolder dir;
    std::string path = dir.path;
    for (int i = 0; i < 5; i++) {
        path += "/" + std::string(240, static_cast<char>('a' + i));
        ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    }
    std::string file = path + "/" + std::string(100, 'f') + ".txt";
    std::ofstream(file) << "x";
    ASSERT_GT(file.size(), 1300u);
    KvFileSelectDialog d;
    guitest::answerWhenShown([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        fd->selectFile(QString::fromStdString(file));
        static_cast<QDialog*>(fd)->accept();
    });
    ASSERT_TRUE(d.showOpenDialog("Open"));
    EXPECT_EQ(file, d.getFilename());
}

TEST(MessageBox, AnsweredOnTheGuiThreadFromAnyThread) {
    BoxSeen seen;
    answerBox(seen, QMessageBox::Ok);
    KvSystem::showMessage(nullptr, "Server started.", "Ostrel", false);
    EXPECT_EQ("Ostrel", seen.title);
    EXPECT_EQ("Server started.", seen.text);
    EXPECT_EQ(QMessageBox::Information, seen.icon);

    answerBox(seen, QMessageBox::Ok);
    KvSystem::showMessage(nullptr, "Careful", "Ostrel", true);
    EXPECT_EQ(QMessageBox::Warning, seen.icon);

    answerBox(seen, QMessageBox::Yes);
    EXPECT_TRUE(KvSystem::showQuestion(nullptr, "Stop?", "Ostrel"));
    EXPECT_EQ(QMessageBox::Question, seen.icon);
    answerBox(seen, QMessageBox::No);
    EXPECT_FALSE(KvSystem::showQuestion(nullptr, "Stop?", "Ostrel"));

    answerBox(seen, QMessageBox::Ok);
    KvSystem::showException(nullptr, KvSystemException("Broken", -7, 0));
    EXPECT_EQ("Error", seen.title);
    EXPECT_EQ("KvSystemException: Broken (id=-7, syserr=00000000h)", seen.text);
    EXPECT_EQ(QMessageBox::Warning, seen.icon);

    // From a worker: the GUI thread shows it, the worker waits for the answer.
    answerBox(seen, QMessageBox::Yes);
    std::atomic<int> answer{-1};
    std::thread t([&] { answer = KvSystem::showQuestion(nullptr, "From a worker", "Q") ? 1 : 0; });
    ASSERT_TRUE(guitest::waitFor([&] { return answer.load() != -1; }));
    t.join();
    EXPECT_EQ(1, answer.load());
    EXPECT_EQ("From a worker", seen.text);
}

// Without a display start-up throws instead of letting Qt abort.
TEST(StartupProbe, NoDisplayThrows) {
    guitest::ProbeResult r =
        guitest::runSelf("startup", {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(3, WEXITSTATUS(r.status)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("exception: Cannot create window class.")) << r.err;
}

// A box before start-up makes the application start-up then reuses; without a display the
// box is one line on standard error.
TEST(StartupProbe, BoxBeforeStartup) {
    guitest::ProbeResult r = guitest::runSelf("box-then-startup", {"QT_QPA_PLATFORM=offscreen"}, {});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(0, WEXITSTATUS(r.status)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("box: Ostrel")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("reused=1")) << r.err;

    r = guitest::runSelf("box-then-startup", {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Ostrel: second instance\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("exception: Cannot create window class.")) << r.err;
}

// A box is transient for its owner's window and opens active above it, also over an owner kept
// on top; a box without an owner stays above every window, so that nothing hides it.
TEST(MessageBox, OpensAboveItsOwnerAndUnownedAboveAll) {
    KvWindow plain;
    plain.create(nullptr, "plain", nullptr, KvWindow::StyleFramed, 0, 0, 100, 100);
    KvWindow topmost;
    topmost.create(nullptr, "topmost", nullptr, KvWindow::StyleFramed, 0, 0, 100, 100);
    plain.showWindow();
    topmost.showWindow();
    topmost.setForegroundWindow(true);
    struct Case {
        const char* name;
        KvWindow* owner;
        bool onTop;
    };
    const Case cases[] = {
        {"plain", &plain, false}, {"topmost", &topmost, true}, {"none", nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxPlace place;
        placeBox(place);
        KvSystem::showMessage(c.owner, "text", "Box", false);
        QWidget* owner = c.owner != nullptr ? kvw::widgetOf(c.owner->getWindowHandle()) : nullptr;
        EXPECT_EQ(owner, place.parent);
        EXPECT_EQ(owner != nullptr ? owner->windowHandle() : nullptr, place.transientParent);
        EXPECT_EQ(c.onTop, place.onTop);
        EXPECT_TRUE(place.active);
    }
}

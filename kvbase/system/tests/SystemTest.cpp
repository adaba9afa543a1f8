/*
 * Tests KvSystem's static services: path and extension splitting, CRC-32, rounding, locale,
 * mutexes, sleeping through signals, the nanosecond performance counter, file and directory
 * queries, time conversions, start-up state and the screen services. Without an installed user
 * interface, messages go to standard error and the display set is one primary device named display
 * with no modes. FakeScreen, installed through ScopedScreen, supplies devices and a fixed mode
 * list and records calls, so the choices of setOptimalDisplayMode can be checked. Resource strings
 * are read from a table that the last test installs and then removes.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvDate.h"
#include "kvbase/system/KvResourceString.h"
#include "kvbase/system/KvSystem.h"
#include "kvbase/system/KvSystemInfo.h"

namespace {

// Milliseconds from CLOCK_MONOTONIC, which changes to the wall clock cannot move, so measured
// elapsed times are never negative.
int64_t monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs f and returns the KvSystemException it throws. If nothing is thrown, it records a failure
// and returns a placeholder, so the caller's checks on the result fail instead of the test
// stopping.
template <class F> KvSystemException expectSystemException(F f) {
    try {
        f();
    } catch (const KvSystemException& e) {
        return e;
    }
    ADD_FAILURE() << "no KvSystemException";
    return KvSystemException("none", 0);
}

// A screen with a fixed list of modes that records what it was asked to do.
class FakeScreen : public KvSystem::UserInterface {
public:
    void showMessage(KvWindowContext*, const char* text, const char* caption,
                     bool warning) override {
        lastText = text;
        lastCaption = caption;
        lastWarning = warning;
    }
    bool showQuestion(KvWindowContext*, const char*, const char*) override { return true; }
    // A fake handle of 0x100 plus the cursor type lets tests tell which type was loaded.
    void* loadCursor(KvSystem::CursorType type) override {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(0x100 + type));
    }
    void showCursor(bool show) override { cursorShown = show; }
    // Two devices are listed, and the one whose name ends in DISPLAY1 is the primary one.
    void getDisplayDevices(KvDisplayDeviceTable& devices) override {
        devices.put(1, KvDisplayDevice("\\\\.\\DISPLAY2", "Second", false));
        devices.put(2, KvDisplayDevice("\\\\.\\DISPLAY1", "First", true));
    }
    bool getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice&) override {
        mode = current;
        return true;
    }
    // refuseSet makes the screen report failure without changing current; setCalls counts only
    // accepted switches.
    bool setDisplayMode(const KvDisplayMode& mode, const KvDisplayDevice&) override {
        if (refuseSet) {
            return false;
        }
        current = mode;
        setCalls++;
        return true;
    }
    void getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice&) override {
        // Four modes share 1024 × 768 × 32, with rates 1, 60, 85 and 75 in that order, and 1600 ×
        // 1200 has rate 0.
        const KvDisplayMode modes[] = {
            {800, 600, 32, 60},  {1024, 768, 16, 60}, {1024, 768, 32, 1},   {1024, 768, 32, 60},
            {1024, 768, 32, 85}, {1024, 768, 32, 75}, {1280, 1024, 32, 60}, {1600, 1200, 32, 0},
        };
        for (const KvDisplayMode& m : modes) {
            list.add(m);
        }
    }

    // The mode the screen is in; tests reset it before each case.
    KvDisplayMode current{800, 600, 32, 60};
    bool refuseSet = false;
    int setCalls = 0;
    bool cursorShown = false;
    std::string lastText;
    std::string lastCaption;
    bool lastWarning = false;
};

class ScopedScreen {
public:
    // Installs ui for the scope and removes it afterwards, so later tests fall back to the console
    // services.
    explicit ScopedScreen(KvSystem::UserInterface* ui) { KvSystem::setUserInterface(ui); }
    ~ScopedScreen() { KvSystem::setUserInterface(nullptr); }
};

} // namespace

TEST(SystemTest, ExtractPath) {
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"C:\\web\\docs\\index.html", "C:\\web\\docs", "index.html"},
        {"/srv/www/index.html", "/srv/www", "index.html"},
        {"a/b\\c", "a/b", "c"},
        {"a\\b/c", "a\\b", "c"},
        {"index.html", "", "index.html"},
        {"dir/", "dir", ""},
        {"/file", "", "file"},
    };
    for (const Case& c : cases) {
        KvString out("previous");
        KvSystem::extractPath(c.path, out, false);
        EXPECT_STREQ(out, c.directory) << c.path;
        out = "previous";
        KvSystem::extractPath(c.path, out, true);
        EXPECT_STREQ(out, c.file) << c.path;
    }
    KvString out("previous");
    KvSystem::extractPath("", out, true);
    EXPECT_STREQ(out, "previous");
    KvSystem::extractPath("", out, false);
    EXPECT_STREQ(out, "");
}

// The extension is everything after the last dot anywhere in the string, even across a slash, so
// "dir.d/file" gives "d/file". A leading dot counts, and a trailing dot gives an empty extension.
TEST(SystemTest, ExtractFileExtension) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"archive.tar.gz", "gz"}, {"README", ""}, {"dir.d/file", "d/file"}, {"name.", ""},
        {".profile", "profile"},  {"", ""},
    };
    for (const Case& c : cases) {
        KvString out("previous");
        KvSystem::extractFileExtension(c.path, out);
        EXPECT_STREQ(out, c.extension) << c.path;
    }
}

// calcCRC32 updates crc in place and neither seeds nor inverts it. The caller starts from
// 0xFFFFFFFF and inverts the result, which gives 0xCBF43926 for the nine digits.
TEST(SystemTest, Crc32) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>("123456789");
    KvULong crc = 0xFFFFFFFF;
    KvSystem::calcCRC32(text, 9, crc);
    EXPECT_EQ(~crc, 0xCBF43926u);
    // Updating in pieces gives the same value; an empty update changes nothing.
    KvULong pieces = 0xFFFFFFFF;
    KvSystem::calcCRC32(text, 4, pieces);
    KvSystem::calcCRC32(text + 4, 0, pieces);
    KvSystem::calcCRC32(text + 4, 5, pieces);
    EXPECT_EQ(pieces, crc);
    KvULong zero = 0;
    KvSystem::calcCRC32(text, 0, zero);
    EXPECT_EQ(zero, 0u);
}

// round rounds halves away from zero at the given number of decimals, for double and float alike:
// 1.25 gives 1.3 and -2.5 gives -3. float2Int rounds halves to the even integer instead: 2.5 gives
// 2, 3.5 gives 4 and 0.5 gives 0.
TEST(SystemTest, Rounding) {
    EXPECT_DOUBLE_EQ(KvSystem::round(1.25, 1), 1.3);
    EXPECT_DOUBLE_EQ(KvSystem::round(-1.25, 1), -1.3);
    EXPECT_DOUBLE_EQ(KvSystem::round(1.24, 1), 1.2);
    EXPECT_DOUBLE_EQ(KvSystem::round(2.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(KvSystem::round(-2.5, 0), -3.0);
    EXPECT_DOUBLE_EQ(KvSystem::round(1234.5678, 2), 1234.57);
    EXPECT_DOUBLE_EQ(KvSystem::round(0.0, 3), 0.0);
    EXPECT_FLOAT_EQ(KvSystem::round(1.25f, 1), 1.3f);
    EXPECT_FLOAT_EQ(KvSystem::round(-1.25f, 1), -1.3f);
    EXPECT_FLOAT_EQ(KvSystem::round(1.24f, 1), 1.2f);

    struct Case {
        float value;
        int expected;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {1.4f, 1}, {1.6f, 2}, {-1.6f, -2}, {0.5f, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(KvSystem::float2Int(c.value), c.expected) << c.value;
    }
}

// An unknown locale name throws id -2 with the name in the message. "C" is accepted and applies to
// LC_ALL.
TEST(SystemTest, Locale) {
    KvSystemException e = expectSystemException([] { KvSystem::setLocale("xx"); });
    EXPECT_STREQ(e.getMessage(), "Cannot set country/locale to xx");
    EXPECT_EQ(e.getId(), -2);
    KvSystem::setLocale("C");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// enterMutex without an argument takes the same lock as enterMutex(g_mutex). After both entries,
// one leave still keeps the other thread out, and only the second leave frees the lock, which also
// shows that one thread can enter recursively.
TEST(SystemTest, GlobalMutexIsRecursiveAndExclusive) {
    KvSystem::enterMutex();
    KvSystem::enterMutex(g_mutex);
    // Tries g_mutex from a fresh thread with pthread_mutex_trylock, which never blocks, and
    // releases the lock at once on success.
    auto otherThreadGets = [] {
        bool got = false;
        std::thread t([&] {
            if (pthread_mutex_trylock(&g_mutex.handle) == 0) {
                got = true;
                pthread_mutex_unlock(&g_mutex.handle);
            }
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherThreadGets());
    KvSystem::leaveMutex();
    EXPECT_FALSE(otherThreadGets());
    KvSystem::leaveMutex(g_mutex);
    EXPECT_TRUE(otherThreadGets());
    EXPECT_FALSE(KvSystem::tryEnterMutex(g_mutex));

    // A critical section of one's own, shared by two threads incrementing a counter.
    KvCriticalSection cs;
    KvSystem::initMutex(cs);
    int counter = 0;
    // Each of two threads enters cs twice per round, so the count reaches 20000 only if the lock
    // is both recursive and exclusive.
    auto work = [&] {
        for (int i = 0; i < 10000; i++) {
            KvSystem::enterMutex(cs);
            KvSystem::enterMutex(cs);
            counter++;
            KvSystem::leaveMutex(cs);
            KvSystem::leaveMutex(cs);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    KvSystem::deleteMutex(cs);
}

namespace {
std::atomic<int> signalsSeen{0};
void countSignal(int) {
    signalsSeen++;
}
} // namespace

// SIGUSR1 is sent up to five times, 30 ms apart, while sleepMs(250) runs. The sleep must resume
// for the remaining time after each interruption, so at least 250 ms must pass. The old handler is
// restored at the end.
TEST(SystemTest, SleepMsResumesAfterSignals) {
    struct sigaction sa;
    struct sigaction old;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = countSignal; // no SA_RESTART: nanosleep returns EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    pthread_t self = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // done stops the sender once the sleep is over.
        for (int i = 0; i < 5 && !done; i++) {
            usleep(30000);
            pthread_kill(self, SIGUSR1);
        }
    });
    int64_t before = monotonicMs();
    KvSystem::sleepMs(250);
    int64_t elapsed = monotonicMs() - before;
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(signalsSeen.load(), 1);
    EXPECT_GE(elapsed, 250);
}

// A frequency of 1000000000 and a scale of 1e-9 mean that ticks are nanoseconds, so a 2 ms sleep
// spans at least 2000000 ticks.
TEST(SystemTest, PerformanceCounter) {
    int64_t frequency = 0;
    ASSERT_TRUE(KvSystem::getPerformanceFrequency(frequency));
    EXPECT_EQ(frequency, 1000000000);
    double scale = 0;
    ASSERT_TRUE(KvSystem::getPerformanceTimeScale(scale));
    EXPECT_DOUBLE_EQ(scale, 1e-9);
    int64_t a = 0;
    int64_t b = 0;
    ASSERT_TRUE(KvSystem::getPerformanceCounter(a));
    KvSystem::sleepMs(2);
    ASSERT_TRUE(KvSystem::getPerformanceCounter(b));
    EXPECT_GE(b - a, 2000000);
}

// existsFile is true only for a regular file: a directory, a missing path, an empty name and a
// FIFO all give false.
TEST(SystemTest, FilesAndDirectories) {
    char tmpl[] = "/tmp/kvsystemtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    std::string file = root + "/file.txt";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(KvSystem::existsFile(file.c_str()));
    EXPECT_FALSE(KvSystem::existsFile(root.c_str()));
    EXPECT_FALSE(KvSystem::existsFile((root + "/missing").c_str()));
    EXPECT_FALSE(KvSystem::existsFile(""));
    std::string fifo = root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(KvSystem::existsFile(fifo.c_str()));

    // Directories deeper than 260 characters.
    std::string deep = root;
    while (deep.size() < 600) {
        // Each step adds 37 characters and creates that directory, until the path is at least 600
        // characters long.
        deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    KvString saved;
    KvSystem::getCurrentDirectory(saved);
    ASSERT_FALSE(saved.isEmpty());
    KvSystem::setCurrentDirectory(deep.c_str());
    KvString now;
    KvSystem::getCurrentDirectory(now);
    EXPECT_STREQ(now, deep.c_str());
    // setCurrentDirectory on a missing path throws nothing and leaves the current directory
    // unchanged.
    KvSystem::setCurrentDirectory("/no/such/directory");
    KvSystem::getCurrentDirectory(now);
    EXPECT_STREQ(now, deep.c_str());
    KvSystem::setCurrentDirectory(saved);
    KvSystem::getCurrentDirectory(now);
    EXPECT_STREQ(now, saved);

    // The single quotes keep the path one argument for the shell.
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The conversion uses ten million units per second around a fixed offset, and 116444736000000000
// is the value that maps to C time 0. 1700000000 × 10^7 added to that offset gives
// 133444736000000000. Adding 9999999 more units still truncates to the same second, and one second
// before the offset gives -1.
TEST(SystemTest, FileTimes) {
    uint64_t t = 1;
    KvSystem::windowsTime2CTime(116444736000000000ULL, t);
    EXPECT_EQ(t, 0u);
    uint64_t ft = 0;
    KvSystem::cTime2WindowsTime(1700000000, ft);
    EXPECT_EQ(ft, 133444736000000000ULL);
    KvSystem::windowsTime2CTime(ft + 9999999, t);
    EXPECT_EQ(t, 1700000000u);
    KvSystem::windowsTime2CTime(116444736000000000ULL - 10000000, t);
    EXPECT_EQ(static_cast<int64_t>(t), -1);
}

// TZ is set before startup so the local zone is read from it, then restored so other tests see the
// old value. SIGPIPE is reset to the default first, so the later check shows that startup itself
// sets it to ignored.
TEST(SystemTest, StartupFillsSystemInfo) {
    const char* old = std::getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &sa, nullptr);

    KvSystem::startup("Ostrel Test");
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }

    const KvSystemInfo& info = KvSystem::getSystemInfo();
    EXPECT_EQ(&info, &g_systemInfo);
    EXPECT_STREQ(info.getProgramName(), "Ostrel Test");
    std::string exe = info.getProgramFilename().c_str();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    // The program file is the absolute path of the running test binary, and the program directory
    // is that path without its last part.
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "kvbase_system_tests");
    EXPECT_EQ(std::string(info.getProgramDirectory().c_str()), exe.substr(0, exe.rfind('/')));
    EXPECT_NE(info.getCommandLine().indexOf("kvbase_system_tests"), -1);
    EXPECT_EQ(info.getInstance(), nullptr);
    EXPECT_EQ(KvSystem::getInstance(), nullptr);
    // This zone gives a bias of -60 minutes with daylight saving. A noon date in July is therefore
    // 120 minutes ahead of UTC, and getUTCMinutes gives -120.
    EXPECT_EQ(info.getLocalTimeZone().getBias(), -60);
    EXPECT_TRUE(info.getLocalTimeZone().isDaylightZone());
    EXPECT_TRUE(KvSystem::isCursorActive());
    EXPECT_STREQ(info.getPrimaryDisplayDevice().getName(), "display");
    EXPECT_STREQ(info.getPrimaryDisplayDevice().getDescription(), "Primary Display");
    EXPECT_TRUE(info.getPrimaryDisplayDevice().isPrimary());
    EXPECT_EQ(info.getDisplayDevices().size(), 1u);

    struct sigaction now;
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    // New dates take the local zone found at start-up.
    KvDate d;
    d.parse(2024, 7, 1, 12, 0, 0);
    EXPECT_EQ(d.getUTCMinutes(), -120);
    KvSystem::shutdown();
}

// With no user interface installed, each message goes to standard error as caption, colon and
// text, and showQuestion answers false. showException uses the caption Error and prints the class
// name, message, id and the system error as eight hex digits followed by h.
TEST(SystemTest, ConsoleMessagesGoToStandardError) {
    testing::internal::CaptureStderr();
    KvSystem::showMessage(nullptr, "Server started", "Information", false);
    bool answer = KvSystem::showQuestion(nullptr, "Quit?", "Question");
    KvSystem::showException(nullptr, KvException("broken", 7));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    EXPECT_EQ(out, "Information: Server started\nQuestion: Quit?\n"
                   "Error: KvException: broken (id=7, syserr=00000000h)\n");
}

// Without a user interface the only device is named display and is primary. An empty name finds it
// with an empty description, its exact name finds it with "Primary Display", and the lookup is
// case-sensitive. Mode queries and switches throw, setDisplayMode names the device unless the
// primary constant is passed, and getDisplayModes empties the list it is given.
TEST(SystemTest, ConsoleHasOnePrimaryDisplayWithoutModes) {
    KvDisplayDevice device;
    ASSERT_TRUE(KvSystem::getDisplayDevice("", device));
    EXPECT_STREQ(device.getName(), "display");
    EXPECT_STREQ(device.getDescription(), "");
    EXPECT_TRUE(device.isPrimary());
    EXPECT_EQ(static_cast<const KvGUID*>(device), nullptr);
    ASSERT_TRUE(KvSystem::getDisplayDevice("display", device));
    EXPECT_STREQ(device.getDescription(), "Primary Display");
    EXPECT_FALSE(KvSystem::getDisplayDevice("DISPLAY", device));

    KvDisplayMode mode;
    KvSystemException e = expectSystemException(
        [&] { KvSystem::getCurrentDisplayMode(mode, KVBASE_DISPLAY_DEVICE_PRIMARY); });
    EXPECT_STREQ(e.getMessage(), "Cannot get current display mode for display");
    e = expectSystemException(
        [&] { KvSystem::setDisplayMode(mode, KVBASE_DISPLAY_DEVICE_PRIMARY); });
    EXPECT_STREQ(e.getMessage(), "Cannot set display mode.");
    EXPECT_EQ(e.getId(), -3);
    e = expectSystemException(
        [&] { KvSystem::setDisplayMode(mode, KvDisplayDevice("second", "", false)); });
    EXPECT_STREQ(e.getMessage(), "Cannot set display mode for second");
    EXPECT_EQ(e.getId(), -3);

    KvDisplayModeList list;
    list.add(KvDisplayMode(1, 1, 1, 1));
    KvSystem::getDisplayModes(list, device, 0, 0, 0, 0);
    EXPECT_EQ(list.size(), 0u);
    // Without a user interface no cursor is loaded, so the result is nullptr.
    EXPECT_EQ(KvSystem::setCurrentCursor(KvSystem::CURSOR_HAND), nullptr);
}

// With FakeScreen installed, showException passes the caption Error and sets the warning flag, and
// a nonzero system error adds its text after the hex code (EACCES 13 shows as 0000000Dh). The
// cursor handle is stored in the system info, and an unknown type stores nullptr. showCursor both
// forwards the state and records it. Devices now come from the screen, so "display" is no longer
// found.
TEST(SystemTest, InstalledScreenServices) {
    FakeScreen screen;
    ScopedScreen scope(&screen);

    KvSystem::showException(nullptr, KvException("x", 1));
    EXPECT_EQ(screen.lastCaption, "Error");
    EXPECT_EQ(screen.lastText, "KvException: x (id=1, syserr=00000000h)");
    EXPECT_TRUE(screen.lastWarning);
    KvSystem::showException(nullptr, KvSocketException("Cannot bind to 127.0.0.1:80", -7, EACCES));
    EXPECT_EQ(screen.lastText,
              "KvSocketException: Cannot bind to 127.0.0.1:80 (id=-7, syserr=0000000Dh): "
              "Permission denied");
    EXPECT_TRUE(KvSystem::showQuestion(nullptr, "q", "c"));

    EXPECT_EQ(KvSystem::setCurrentCursor(KvSystem::CURSOR_MOVE), reinterpret_cast<void*>(0x103));
    EXPECT_EQ(KvSystem::getSystemInfo().getCurrentCursorHandle(), reinterpret_cast<void*>(0x103));
    EXPECT_EQ(KvSystem::setCurrentCursor(static_cast<KvSystem::CursorType>(9)), nullptr);
    EXPECT_EQ(KvSystem::getSystemInfo().getCurrentCursorHandle(), nullptr);
    KvSystem::showCursor(false);
    EXPECT_FALSE(KvSystem::isCursorActive());
    EXPECT_FALSE(screen.cursorShown);
    KvSystem::showCursor(true);
    EXPECT_TRUE(KvSystem::isCursorActive());
    EXPECT_TRUE(screen.cursorShown);

    KvDisplayDevice device;
    ASSERT_TRUE(KvSystem::getDisplayDevice("\\\\.\\DISPLAY2", device));
    EXPECT_STREQ(device.getDescription(), "Second");
    EXPECT_FALSE(KvSystem::getDisplayDevice("display", device));

    KvDisplayModeList list;
    // Zero in a filter field matches anything, and each call replaces the list. 1024 × 768 × 32
    // matches four modes, bpp 16 matches only one, and rate 60 matches four across all sizes.
    KvSystem::getDisplayModes(list, device, 1024, 768, 32, 0);
    EXPECT_EQ(list.size(), 4u);
    KvSystem::getDisplayModes(list, device, 0, 0, 16, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.getFirst()->value.getXRes(), 1024u);
    KvSystem::getDisplayModes(list, device, 0, 0, 0, 60);
    EXPECT_EQ(list.size(), 4u);

    // Among modes of the requested size and depth, setOptimalDisplayMode switches to the highest
    // rate not above the limit, or to the highest rate when the limit is 0. With no mode of that
    // size it returns false, switches nothing and leaves mode filled with the current 800-wide
    // mode.
    struct Case {
        KvULong x, y, bpp, frequency;
        bool result;
        KvULong chosenFrequency;
    } cases[] = {
        {1024, 768, 32, 80, true, 75}, // highest rate not above the limit
        {1024, 768, 32, 0, true, 85},  // no limit
        {1024, 768, 32, 50, true, 1},  // nothing fits: the default rate
        {1600, 1200, 32, 60, true, 0},
        {1280, 1024, 32, 50, true, 60}, // neither: the first mode of that size
        {640, 480, 32, 60, false, 0},
    };
    for (const Case& c : cases) {
        screen.current = KvDisplayMode(800, 600, 32, 60);
        screen.setCalls = 0;
        KvDisplayMode mode;
        EXPECT_EQ(KvSystem::setOptimalDisplayMode(mode, device, c.x, c.y, c.bpp, c.frequency),
                  c.result)
            << c.x << " " << c.frequency;
        if (c.result) {
            EXPECT_EQ(screen.setCalls, 1);
            EXPECT_EQ(mode.getXRes(), c.x);
            EXPECT_EQ(mode.getFrequency(), c.chosenFrequency) << c.x << " " << c.frequency;
            EXPECT_EQ(screen.current.getFrequency(), c.chosenFrequency);
        } else {
            EXPECT_EQ(screen.setCalls, 0);
            EXPECT_EQ(mode.getXRes(), 800u);
        }
    }
    // Already at the requested width: nothing is switched.
    screen.setCalls = 0;
    KvDisplayMode mode;
    // The screen is already 800 wide, so no switch is made.
    EXPECT_TRUE(KvSystem::setOptimalDisplayMode(mode, device, 800, 600, 32, 60));
    EXPECT_EQ(screen.setCalls, 0);

    // When the screen refuses the switch, setOptimalDisplayMode throws and names the device.
    screen.refuseSet = true;
    KvSystemException e = expectSystemException(
        [&] { KvSystem::setOptimalDisplayMode(mode, device, 1024, 768, 32, 60); });
    EXPECT_STREQ(e.getMessage(), "Cannot set display mode for \\\\.\\DISPLAY2");
}

// Entries are found by id, and a missing id or an empty text gives an empty string whose buffer
// shrinks to 1. The default 256-byte buffer holds at most 255 characters, so the 300-character
// text is cut. A buffer of 1000 (1001 with the terminator) holds it whole, and a copy keeps the
// full length. Assigning an int loads that id, and once the table is removed every load is empty.
TEST(SystemTest, ResourceStrings) {
    static const std::string longText(300, 'r');
    static const KvResourceString::Entry table[] = {
        {1, "Hello"},
        {2, longText.c_str()},
        {3, ""},
    };
    KvResourceString::setStringTable(table, 3);

    KvResourceString missing;
    missing.loadResource(99);
    EXPECT_EQ(missing.length(), 0u);
    EXPECT_EQ(missing.getBufLength(), 1u);
    missing.loadResource(3);
    EXPECT_EQ(missing.getBufLength(), 1u);

    KvResourceString s;
    s = 1;
    EXPECT_STREQ(s, "Hello");
    EXPECT_EQ(s.getBufLength(), 256u);
    s.loadResource(2);
    EXPECT_EQ(s.length(), 255u);
    EXPECT_EQ(std::string(s.c_str()), longText.substr(0, 255));

    KvResourceString big(1000);
    EXPECT_EQ(big.getBufLength(), 1001u);
    big.loadResource(2);
    EXPECT_EQ(big.length(), 300u);
    KvResourceString copy(big);
    EXPECT_EQ(copy.length(), 300u);
    big.loadResource(99);
    EXPECT_EQ(big.getBufLength(), 1u);

    KvResourceString::setStringTable(nullptr, 0);
    s.loadResource(1);
    EXPECT_EQ(s.length(), 0u);
}

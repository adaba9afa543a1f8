/*
 * Implements the KvSystem services for a POSIX system without a GUI of its own. startup fills
 * g_systemInfo from /proc, the environment and the installed screen services, and later calls read
 * or update that same object, so startup must run first. Every screen-related call goes through
 * getUserInterface, which returns the installed UserInterface or, when none is set, a console
 * implementation that prints to standard error. Mutexes wrap pthread recursive mutexes, timing
 * uses the monotonic clock, and the CRC table is built at compile time.
 */
#include "kvbase/system/KvSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"

// constinit makes the mutex constant-initialised from the header's static initializer, so code
// running during other files' dynamic initialisation can already lock it.
constinit KvCriticalSection g_mutex;

namespace {

// Screen services of a program without a GUI.
class ConsoleInterface : public KvSystem::UserInterface {
public:
    // A null text or caption prints as empty, so a message without a caption appears as ": text";
    // the flush makes it visible at once.
    void showMessage(KvWindowContext*, const char* text, const char* caption, bool) override {
        std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                     text != nullptr ? text : "");
        std::fflush(stderr);
    }
    // Prints the question like a message and answers No without waiting for any input.
    bool showQuestion(KvWindowContext* owner, const char* text, const char* caption) override {
        showMessage(owner, text, caption, false);
        return false;
    }
    void* loadCursor(KvSystem::CursorType) override { return nullptr; }
    void showCursor(bool) override {}
    // Reports one primary display under key 1, the first of the keys 1, 2, 3 that callers iterate.
    void getDisplayDevices(KvDisplayDeviceTable& devices) override {
        devices.put(1, KvDisplayDevice("display", "Primary Display", true));
    }
    bool getCurrentDisplayMode(KvDisplayMode&, const KvDisplayDevice&) override { return false; }
    bool setDisplayMode(const KvDisplayMode&, const KvDisplayDevice&) override { return false; }
    void getDisplayModes(KvDisplayModeList&, const KvDisplayDevice&) override {}
};

// Built on first use, so programs that install their own interface never construct it.
KvSystem::UserInterface& consoleInterface() {
    static ConsoleInterface console;
    return console;
}

// Atomic so that one thread may install an interface while another reads it; null selects the
// console implementation.
std::atomic<KvSystem::UserInterface*> userInterface{nullptr};

// Runs the eight shift-and-xor steps of the reflected CRC-32 for the byte value n; the table keeps
// the result for each of the 256 values, so calcCRC32 handles a byte with one lookup.
constexpr KvULong crcEntry(KvULong n) {
    KvULong c = n;
    for (int k = 0; k < 8; k++) {
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

struct CrcTable {
    KvULong entries[256];
    constexpr CrcTable() : entries() {
        for (KvULong i = 0; i < 256; i++) {
            entries[i] = crcEntry(i);
        }
    }
};

// Constant evaluation builds the table at compile time, so calcCRC32 needs no set-up call and
// works even during static initialisation.
constexpr CrcTable crcTable;

// WindowsEpochTicks equals 11644473600 seconds times TicksPerSecond, the same offset that
// cTime2WindowsTime adds in seconds.
const int64_t WindowsEpochTicks = 116444736000000000LL;
const int64_t TicksPerSecond = 10000000;

// readlink adds no terminator and cuts long targets without error, so a result that fills the
// whole buffer (n == size) counts as possibly cut: the size doubles, 256, 512, 1024, until the
// link fits. Any error leaves out empty.
void readLink(const char* path, KvString& out) {
    KvULong size = 256;
    for (;;) {
        KvString buf(size);
        ssize_t n = ::readlink(path, reinterpret_cast<char*>(buf.getBuf()), size);
        if (n < 0) {
            out.clear();
            return;
        }
        if (static_cast<KvULong>(n) < size) {
            buf.truncate(static_cast<KvULong>(n));
            out = buf;
            return;
        }
        size *= 2;
    }
}

// The arguments as one line; arguments with blanks or quotes are quoted.
void readCommandLine(KvString& out) {
    out.clear();
    // The file holds the arguments, each followed by a NUL byte.
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    KvString data;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried; any other error or the end of the file stops
        // with what has been read.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        data.append(chunk, static_cast<KvULong>(n));
    }
    ::close(fd);
    const char* p = data;
    const char* end = p + data.length();
    // Walks the NUL-separated arguments: strlen stops at each NUL and p then skips it. Example:
    // arguments a, b c and say "hi" give a "b c" "say \"hi\"".
    while (p < end) {
        KvULong n = static_cast<KvULong>(std::strlen(p));
        if (!out.isEmpty()) {
            out.append(' ');
        }
        // Empty arguments are quoted too, so they stay visible as ""; inside quotes a backslash
        // precedes each quote and backslash, while unquoted arguments are copied as they are.
        if (n == 0 || std::strpbrk(p, " \t\"") != nullptr) {
            out.append('"');
            for (const char* c = p; *c != 0; c++) {
                if (*c == '"' || *c == '\\') {
                    out.append('\\');
                }
                out.append(*c);
            }
            out.append('"');
        } else {
            out.append(p, n);
        }
        p += n + 1;
    }
}

} // namespace

void KvSystem::startup(const char* applicationName) {
    // Writes to closed sockets and pipes must fail with EPIPE, not end the process.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    KvSystemInfo& info = g_systemInfo;
    info.programName = applicationName != nullptr ? applicationName : "";
    // The executable path comes from the /proc link; when it cannot be read, the path stays empty
    // and so does the directory.
    readLink("/proc/self/exe", info.programFilename);
    extractPath(info.programFilename, info.programDirectory, false);
    // An executable directly under the root, such as /prog, has its separator at index 0, which
    // gives an empty directory; "/" is stored instead.
    if (info.programDirectory.isEmpty() && info.programFilename.startsWith('/')) {
        info.programDirectory = "/";
    }
    readCommandLine(info.commandLine);
    // The flag is set before the interface is told, as in showCursor, so isCursorActive reports
    // true from start-up on.
    info.cursorActive = true;
    getUserInterface().showCursor(true);
    info.localTimeZone = KvTimeZone::loadLocalTimeZone();

    getDisplayDevices(info.displayDevices);
    // Takes the first device marked primary; when none is, a primary device named display is
    // stored so the field is filled in either case.
    bool found = false;
    while (info.displayDevices.hasMoreElements()) {
        const KvDisplayDevice& device = info.displayDevices.currentValue();
        if (!found && device.isPrimary()) {
            info.primaryDisplayDevice = device;
            found = true;
        }
    }
    if (!found) {
        info.primaryDisplayDevice = KvDisplayDevice("display", "Primary Display", true);
    }
}

void KvSystem::shutdown() {}

void* KvSystem::getInstance() {
    return g_systemInfo.instance;
}

const KvSystemInfo& KvSystem::getSystemInfo() {
    return g_systemInfo;
}

void KvSystem::setUserInterface(UserInterface* ui) {
    userInterface.store(ui);
}

KvSystem::UserInterface& KvSystem::getUserInterface() {
    UserInterface* ui = userInterface.load();
    return ui != nullptr ? *ui : consoleInterface();
}

void KvSystem::showMessage(KvWindowContext* owner, const char* text, const char* caption,
                           bool warning) {
    getUserInterface().showMessage(owner, text, caption, warning);
}

bool KvSystem::showQuestion(KvWindowContext* owner, const char* text, const char* caption) {
    return getUserInterface().showQuestion(owner, text, caption);
}

void KvSystem::showException(KvWindowContext* owner, const KvException& e) {
    showMessage(owner, e.withReason(e.toString()), "Error", true);
}

void KvSystem::setLocale(const char* locale) {
    if (locale == nullptr || std::setlocale(LC_ALL, locale) == nullptr) {
        // errno is saved before the message is formatted, since building the string may change it;
        // a null locale throws too, with whatever errno holds.
        int err = errno;
        throw KvSystemException(
            KvFormattedString("Cannot set country/locale to %s", locale != nullptr ? locale : ""),
            -2, static_cast<KvULong>(err));
    }
}

KvULong KvSystem::getSysErrCode() {
    return static_cast<KvULong>(errno);
}

void KvSystem::sleep(KvULong seconds) {
    struct timespec req;
    req.tv_sec = static_cast<time_t>(seconds);
    req.tv_nsec = 0;
    struct timespec rem;
    // nanosleep stores the remaining time when a signal interrupts it; looping on that remainder
    // sleeps the full time, while any other error ends the sleep early.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

void KvSystem::sleepMs(KvULong milliseconds) {
    struct timespec req;
    req.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // Example: 1500 ms gives tv_sec 1 and tv_nsec 500000000, which keeps tv_nsec below one second
    // as nanosleep requires.
    req.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

// Sets up the same recursive kind that the static initializer gives, for critical sections created
// at run time or re-created after deleteMutex.
void KvSystem::initMutex(KvCriticalSection& cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs.handle, &attr);
    pthread_mutexattr_destroy(&attr);
}

void KvSystem::enterMutex(KvCriticalSection& cs) {
    pthread_mutex_lock(&cs.handle);
}

void KvSystem::leaveMutex(KvCriticalSection& cs) {
    pthread_mutex_unlock(&cs.handle);
}

void KvSystem::deleteMutex(KvCriticalSection& cs) {
    pthread_mutex_destroy(&cs.handle);
}

bool KvSystem::tryEnterMutex(KvCriticalSection&) {
    return false;
}

bool KvSystem::getPerformanceFrequency(int64_t& frequency) {
    frequency = 1000000000;
    return true;
}

bool KvSystem::getPerformanceCounter(int64_t& counter) {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        return false;
    }
    // Seconds and nanoseconds combine into one nanosecond count, matching the frequency of 10^9
    // reported above.
    counter = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

bool KvSystem::getPerformanceTimeScale(double& seconds) {
    int64_t frequency = 0;
    if (!getPerformanceFrequency(frequency) || frequency == 0) {
        return false;
    }
    // With the fixed frequency this is 1e-9; the zero check keeps the division defined.
    seconds = 1.0 / static_cast<double>(frequency);
    return true;
}

void KvSystem::calcCRC32(const unsigned char* data, KvULong length, KvULong& crc) {
    KvULong c = crc;
    for (KvULong i = 0; i < length; i++) {
        // Each byte is xored into the low byte of the running value, and the table entry for that
        // index replaces the byte shifted out; crc carries the state between calls, so data can be
        // fed in pieces.
        c = (c >> 8) ^ crcTable.entries[(c ^ data[i]) & 0xFF];
    }
    crc = c;
}

double KvSystem::round(const double& value, int digits) {
    // Scales one digit further than asked, adds or subtracts 5 in that extra digit, then drops it
    // by truncation toward zero. Example: 1.25 with digits 1 gives 125, 130, 13 and 1.3; -1.25
    // gives -125, -130, -13 and -1.3.
    double y = value * std::pow(10.0, digits + 1);
    y = value >= 0 ? y + 5 : y - 5;
    y = std::trunc(y * 0.1);
    return y / std::pow(10.0, digits);
}

float KvSystem::round(const float& value, int digits) {
    // Same steps in float arithmetic, so fewer digits come out exact than with the double
    // overload.
    float y = value * std::pow(10.0f, static_cast<float>(digits + 1));
    y = value >= 0 ? y + 5 : y - 5;
    y = std::trunc(y * 0.1f);
    return y / std::pow(10.0f, static_cast<float>(digits));
}

int KvSystem::float2Int(float value) {
    // lrintf follows the current rounding mode, round-to-nearest-even unless the program changes
    // it: 2.5f gives 2 and 3.5f gives 4.
    return static_cast<int>(std::lrintf(value));
}

bool KvSystem::existsFile(const char* path) {
    if (path == nullptr || *path == 0) {
        return false;
    }
    // Non-blocking, so that a FIFO of that name cannot stall the check.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Checking the type on the open descriptor reports directories and devices as missing even
    // though open succeeded.
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

void KvSystem::getCurrentDirectory(KvString& out) {
    KvULong size = 256;
    for (;;) {
        KvString buf(size);
        // ERANGE means the directory path does not fit, so the size doubles and getcwd retries;
        // any other error yields an empty string.
        if (::getcwd(reinterpret_cast<char*>(buf.getBuf()), size + 1) != nullptr) {
            // getcwd writes a terminated string, so strlen gives its length and the string is cut
            // to it.
            buf.truncate(static_cast<KvULong>(std::strlen(buf)));
            out = buf;
            return;
        }
        if (errno != ERANGE) {
            out.clear();
            return;
        }
        size *= 2;
    }
}

void KvSystem::setCurrentDirectory(const char* path) {
    if (path != nullptr && ::chdir(path) != 0) {
        // Ignored by contract.
    }
}

void KvSystem::extractPath(const char* path, KvString& out, bool fileName) {
    if (path == nullptr) {
        path = "";
    }
    const char* sep = nullptr;
    for (const char* p = path; *p != 0; p++) {
        if (*p == '/' || *p == '\\') {
            sep = p;
        }
    }
    if (!fileName) {
        if (sep == nullptr) {
            out.truncate(0);
        } else {
            out.assign(path, static_cast<KvULong>(sep - path));
        }
        return;
    }
    if (*path == 0) {
        return;
    }
    out = sep != nullptr ? sep + 1 : path;
}

void KvSystem::extractFileExtension(const char* path, KvString& out) {
    // strrchr finds the last dot anywhere, so dir.v2/file yields v2/file, and a name ending in a
    // dot yields an empty extension.
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    if (dot == nullptr) {
        out.truncate(0);
    } else {
        out = dot + 1;
    }
}

void KvSystem::windowsTime2CTime(const uint64_t& fileTime, uint64_t& t) {
    // Example: WindowsEpochTicks + 25000000 gives 2; the division truncates, so parts of a second
    // are dropped.
    t = static_cast<uint64_t>((static_cast<int64_t>(fileTime) - WindowsEpochTicks) /
                              TicksPerSecond);
}

void KvSystem::cTime2WindowsTime(const uint64_t& t, uint64_t& fileTime) {
    // Example: t = 1 gives (1 + 11644473600) * 10000000 = 116444736010000000.
    fileTime = (t + 11644473600ULL) * static_cast<uint64_t>(TicksPerSecond);
}

void* KvSystem::setCurrentCursor(CursorType type) {
    void* handle = nullptr;
    // Only the three known types reach the interface; the returned handle is stored even when it
    // is null.
    if (type == CURSOR_ARROW || type == CURSOR_HAND || type == CURSOR_MOVE) {
        handle = getUserInterface().loadCursor(type);
    }
    g_systemInfo.currentCursor = handle;
    return handle;
}

void KvSystem::showCursor(bool show) {
    // The flag is stored first, so isCursorActive reflects the request even when the interface
    // ignores it, as the console one does.
    g_systemInfo.cursorActive = show;
    getUserInterface().showCursor(show);
}

bool KvSystem::isCursorActive() {
    return g_systemInfo.cursorActive;
}

void KvSystem::getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device) {
    if (!getUserInterface().getCurrentDisplayMode(mode, device)) {
        throw KvSystemException(
            KvFormattedString("Cannot get current display mode for %s", device.getName().c_str()));
    }
}

void KvSystem::setDisplayMode(const KvDisplayMode& mode, const KvDisplayDevice& device) {
    if (!getUserInterface().setDisplayMode(mode, device)) {
        if (device.isPrimary()) {
            throw KvSystemException("Cannot set display mode.", -3);
        }
        throw KvSystemException(
            KvFormattedString("Cannot set display mode for %s", device.getName().c_str()), -3);
    }
}

void KvSystem::getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice& device, KvULong xRes,
                               KvULong yRes, KvULong bpp, KvULong frequency) {
    // list is emptied first, and the interface fills a separate list, so the filter sees every
    // mode it reports. Example: xRes 800 with the other filters 0 keeps every 800-wide mode at any
    // depth and rate.
    list.removeAll();
    KvDisplayModeList all;
    getUserInterface().getDisplayModes(all, device);
    for (auto* e = all.getFirst(); e != nullptr; e = e->next) {
        const KvDisplayMode& m = e->value;
        if ((xRes == 0 || m.getXRes() == xRes) && (yRes == 0 || m.getYRes() == yRes) &&
            (bpp == 0 || m.getBPP() == bpp) && (frequency == 0 || m.getFrequency() == frequency)) {
            list.add(m);
        }
    }
}

bool KvSystem::setOptimalDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device,
                                     KvULong xRes, KvULong yRes, KvULong bpp, KvULong frequency) {
    // Throws when the current mode cannot be read; a current mode with the requested width returns
    // true at once without switching, leaving mode as the current one.
    getCurrentDisplayMode(mode, device);
    if (mode.getXRes() == xRes) {
        return true;
    }
    KvDisplayModeList modes;
    // The rate filter is 0 here so every refresh rate of the resolution and depth is considered;
    // the loop below applies the rate limit.
    getDisplayModes(modes, device, xRes, yRes, bpp, 0);
    const KvDisplayMode* best = nullptr;
    const KvDisplayMode* fallback = nullptr;
    // Example with rates 0, 60, 75, 85 and frequency 80: 0 becomes the fallback, 60 then 75 become
    // best, and 85 is above the limit, so 75 is set. With frequency 0 there is no limit and 85
    // wins. The pointers stay valid while modes lives.
    for (auto* e = modes.getFirst(); e != nullptr; e = e->next) {
        const KvDisplayMode& m = e->value;
        // Refresh rates 0 and 1 stand for the adapter's default.
        if (m.getFrequency() <= 1) {
            if (fallback == nullptr) {
                fallback = &m;
            }
        } else if ((frequency == 0 || m.getFrequency() <= frequency) &&
                   (best == nullptr || m.getFrequency() > best->getFrequency())) {
            best = &m;
        }
    }
    if (best == nullptr) {
        best = fallback;
    }
    // When every rate is above the limit and no default-rate mode exists, the first listed mode is
    // used; only an empty list gives false.
    if (best == nullptr) {
        if (modes.getFirst() == nullptr) {
            return false;
        }
        best = &modes.getFirst()->value;
    }
    // setDisplayMode throws on failure, so mode is overwritten only after a successful switch.
    setDisplayMode(*best, device);
    mode = *best;
    return true;
}

void KvSystem::getDisplayDevices(KvDisplayDeviceTable& devices) {
    // The table is emptied before the interface fills it, so keys start at 1 with no earlier
    // entries left.
    devices.removeAll();
    getUserInterface().getDisplayDevices(devices);
}

bool KvSystem::getDisplayDevice(const char* name, KvDisplayDevice& device) {
    // Answers without querying the interface.
    if (name == nullptr || *name == 0) {
        device = KVBASE_DISPLAY_DEVICE_PRIMARY;
        return true;
    }
    KvDisplayDeviceTable devices;
    getDisplayDevices(devices);
    // A fresh table is fetched on each call; the first device whose name equals name is returned.
    while (devices.hasMoreElements()) {
        if (devices.currentValue().getName().equals(name)) {
            device = devices.currentValue();
            return true;
        }
    }
    return false;
}

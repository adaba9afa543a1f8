#ifndef KVBASE_SYSTEM_KVSYSTEM_H
#define KVBASE_SYSTEM_KVSYSTEM_H

#include <pthread.h>

#include <cstdint>

#include "kvbase/core/KvLinkedList.h"
#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/system/KvDisplayDevice.h"
#include "kvbase/system/KvDisplayMode.h"
#include "kvbase/system/KvSystemInfo.h"

class KvException;
class KvWindowContext;
struct HWND__;

// A critical section: a mutex that its owning thread may enter again (recursive). A
// default-constructed one is ready for use without initMutex, even during static
// initialisation.
struct KvCriticalSection {
    pthread_mutex_t handle = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// The library's one process-wide critical section. It is usable from the moment the library is
// loaded (before KvSystem::startup) and is never re-initialised.
extern KvCriticalSection g_mutex;

using KvDisplayModeList = KvLinkedList<KvDisplayMode, const KvDisplayMode&>;

// Operating-system services for the library and for programs (static functions only).
class KvSystem {
public:
    // Fixed underlying type: callers may pass any number, and setCurrentCursor refuses the
    // unknown ones instead of reading an out-of-range enum value.
    enum CursorType : int {
        CURSOR_NONE = 0,
        CURSOR_ARROW = 1,
        CURSOR_HAND = 2,
        CURSOR_MOVE = 3,
    };

    // The services that need a screen. The console implementation writes message boxes as one
    // line "caption: text" to standard error, answers every question with No, has no cursor and
    // knows one primary display without modes; the GUI library installs its own.
    class UserInterface {
    public:
        virtual ~UserInterface() = default;
        virtual void showMessage(KvWindowContext* owner, const char* text, const char* caption,
                                 bool warning) = 0;
        virtual bool showQuestion(KvWindowContext* owner, const char* text,
                                  const char* caption) = 0;
        // The cursor handle for type, or null.
        virtual void* loadCursor(CursorType type) = 0;
        virtual void showCursor(bool show) = 0;
        // Adds the adapters to the (empty) table, keyed 1, 2, 3, ...
        virtual void getDisplayDevices(KvDisplayDeviceTable& devices) = 0;
        // False when the adapter's mode cannot be read or set.
        virtual bool getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device) = 0;
        virtual bool setDisplayMode(const KvDisplayMode& mode, const KvDisplayDevice& device) = 0;
        // Appends every mode of the adapter in enumeration order.
        virtual void getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice& device) = 0;
    };

    KvSystem() = delete;

    // Fills g_systemInfo (program name, executable path and directory, command line, local time
    // zone, display devices) and ignores SIGPIPE. Call once from the main thread before other
    // threads start.
    static void startup(const char* applicationName);
    static void shutdown();

    // The GUI half, defined in kvbase_gui (programs that call it link that library).
    //
    // The one-argument start-up, then the QApplication (one a message box made before is
    // reused; Qt takes its own options out of argc/argv) and the application's window class
    // under applicationName. commandLine = argv[1..], quoted as the one-argument form quotes.
    // Without a display Qt would abort: when QT_QPA_PLATFORM is unset, "xcb;offscreen" is
    // tried and landing on offscreen throws KvSystemException "Cannot create window class."
    // (-1); an explicit QT_QPA_PLATFORM=offscreen is accepted. The calling thread becomes the
    // GUI thread: windows live on it.
    static void startup(const char* applicationName, int& argc, char** argv);
    // Any thread, also before messageLoop runs: the (next) loop ends and returns code.
    static void exit(int code);
    // Runs the GUI thread's loop until exit and returns its code. Each key press is offered to
    // at most 16 windows (window, then the registered dialogs in registration order), first as
    // accelerator of the program-registered table accelerators (0: none), then to the
    // dialogs' keyboard navigation.
    static int messageLoop(HWND__* window, KvULong accelerators);
    // The registry of modeless dialogs that get keyboard navigation. GUI thread.
    static void addDialogWindow(HWND__* window);
    static void removeDialogWindow(HWND__* window);
    static bool isDialogWindow(HWND__* window);
    // The context's window, null for a null context.
    static HWND__* getContextWindowHandle(KvWindowContext* context);
    // The program's module handle (null for console programs).
    static void* getInstance();
    static const KvSystemInfo& getSystemInfo();

    // Installs the screen services; null restores the console implementation. The object must
    // outlive its use.
    static void setUserInterface(UserInterface* ui);
    static UserInterface& getUserInterface();

    static void showMessage(KvWindowContext* owner, const char* text, const char* caption,
                            bool warning);
    // True when the user answered Yes.
    static bool showQuestion(KvWindowContext* owner, const char* text, const char* caption);
    // e.toString() under the caption "Error".
    static void showException(KvWindowContext* owner, const KvException& e);

    // C library locale for all categories. Throws KvSystemException
    // "Cannot set country/locale to %s" (-2).
    static void setLocale(const char* locale);
    // The calling thread's last system error (errno).
    static KvULong getSysErrCode();
    static void sleep(KvULong seconds);
    // Sleeps the whole time, also when signals interrupt it.
    static void sleepMs(KvULong milliseconds);

    static void initMutex(KvCriticalSection& cs);
    static void enterMutex(KvCriticalSection& cs = g_mutex);
    static void leaveMutex(KvCriticalSection& cs = g_mutex);
    static void deleteMutex(KvCriticalSection& cs);
    // Never acquires; always false.
    static bool tryEnterMutex(KvCriticalSection& cs);

    // Monotonic clock in nanoseconds: frequency 10^9.
    static bool getPerformanceFrequency(int64_t& frequency);
    static bool getPerformanceCounter(int64_t& counter);
    // seconds = 1 / frequency.
    static bool getPerformanceTimeScale(double& seconds);

    // Updates crc by the reflected CRC-32 (polynomial 0xEDB88320). Start with 0xFFFFFFFF and
    // invert at the end for the usual check value.
    static void calcCRC32(const unsigned char* data, KvULong length, KvULong& crc);
    // Half away from zero to `digits` decimal places.
    static double round(const double& value, int digits);
    static float round(const float& value, int digits);
    // Nearest integer, ties to even.
    static int float2Int(float value);

    // True for an existing regular file that can be opened for reading.
    static bool existsFile(const char* path);
    static void getCurrentDirectory(KvString& out);
    // A failure is ignored.
    static void setCurrentDirectory(const char* path);
    // Splits at the last "/" or "\": fileName false gives the part before it (empty without
    // one), true the part after it (the whole path without one; out unchanged for "").
    static void extractPath(const char* path, KvString& out, bool fileName);
    // The text after the last "." (separators do not stop the search); empty without one.
    static void extractFileExtension(const char* path, KvString& out);
    // 100-nanosecond units since 1601 to seconds since 1970 and back. Times before 1970 give
    // the two's complement of the negative count.
    static void windowsTime2CTime(const uint64_t& fileTime, uint64_t& t);
    static void cTime2WindowsTime(const uint64_t& t, uint64_t& fileTime);

    // Stores the system cursor of type (CURSOR_NONE or an unknown type: none) as the current
    // cursor and returns its handle.
    static void* setCurrentCursor(CursorType type);
    static void showCursor(bool show);
    static bool isCursorActive();

    // Throws KvSystemException "Cannot get current display mode for %s".
    static void getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device);
    // Throws KvSystemException "Cannot set display mode for %s" / "Cannot set display mode."
    // (-3).
    static void setDisplayMode(const KvDisplayMode& mode, const KvDisplayDevice& device);
    // Empties list and appends the matching modes; a filter of 0 matches everything.
    static void getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice& device,
                                KvULong xRes, KvULong yRes, KvULong bpp, KvULong frequency);
    // Switches to the mode of the requested resolution and depth with the highest refresh rate
    // not above frequency (else the default rate); false when no mode has the requested width.
    static bool setOptimalDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device,
                                      KvULong xRes, KvULong yRes, KvULong bpp, KvULong frequency);
    // Empties the table and fills it with the adapters, keyed 1, 2, 3, ...
    static void getDisplayDevices(KvDisplayDeviceTable& devices);
    // "" gives KVBASE_DISPLAY_DEVICE_PRIMARY; otherwise the adapter of exactly that name.
    static bool getDisplayDevice(const char* name, KvDisplayDevice& device);
};

#endif

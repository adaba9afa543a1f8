// The GUI half of KvSystem (declared in kvbase/system/KvSystem.h).
#include <QGuiApplication>

#include <cstring>
#include <mutex>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/gui/KvWindowProc.h"
#include "kvbase/gui/platform/KvwDialogManager.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwLoop.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"
#include "kvbase/system/KvSystemInfo.h"

namespace {

// This is a function-local static, built on first use. startup() creates it with a face, size and
// weight of 400; before that, getDefaultFont hands out a default-constructed KvFont.
KvFont& defaultFont() {
    static KvFont font;
    return font;
}

// Registration order; GUI thread, but cheap enough to guard for stray callers.
std::mutex g_dialogMutex;
// The handles are kept in the order they were added and never repeat, because addDialogWindow
// checks for the handle first. Every access holds g_dialogMutex.
std::vector<HWND>& dialogWindows() {
    static std::vector<HWND> list;
    return list;
}

// This caps how many handles the message-loop callback hands over, the main window included. With
// a main window and 20 dialogs, it gives the window and the first 15 dialogs.
const size_t NavigationWindows = 16;

// As the one-argument start-up quotes /proc/self/cmdline.
void appendQuoted(KvString& out, const char* arg) {
    if (!out.isEmpty()) {
        out.append(' ');
    }
    if (*arg == 0 || std::strpbrk(arg, " \t\"") != nullptr) {
        out.append('"');
        for (const char* c = arg; *c != 0; c++) {
            if (*c == '"' || *c == '\\') {
                out.append('\\');
            }
            out.append(*c);
        }
        out.append('"');
    } else {
        out.append(arg);
    }
}

} // namespace

const KvFont& KvSystemInfo::getDefaultFont() const {
    return defaultFont();
}

// The application must exist before the name-only startup and before the fallback check. The
// command line is built from argv[1] on and stops at argc or at the first null entry. Every
// failure throws the same message.
void KvSystem::startup(const char* applicationName, int& argc, char** argv) {
    if (!kvw::ensureApplication(&argc, argv)) {
        throw KvSystemException("Cannot create window class.", -1, 0);
    }
    startup(applicationName);
    if (kvw::isFallbackPlatform()) {
        throw KvSystemException("Cannot create window class.", -1, 0);
    }
    KvSystemInfo& info = g_systemInfo;
    info.commandLine.clear();
    for (int i = 1; i < argc && argv[i] != nullptr; i++) {
        appendQuoted(info.commandLine, argv[i]);
    }
    // The record is zero-filled, so only the style, the procedure and the class name are set; a
    // null name registers "".
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = applicationName != nullptr ? applicationName : "";
    if (kvw::RegisterClassA(&wc) == 0) {
        throw KvSystemException("Cannot create window class.", -1, 0);
    }
    kvw::registerDialogClasses();
    defaultFont().create("MS Sans Serif", 8, 0, 400, 0);
}

void KvSystem::exit(int code) {
    kvw::PostQuitMessage(code);
}

int KvSystem::messageLoop(HWND window, KvULong accelerators) {
    HACCEL table = nullptr;
    // Only the low 16 bits of accelerators name the resource, and 0 means no table.
    if (accelerators != 0) {
        table = kvw::LoadAcceleratorsA(static_cast<HINSTANCE>(getInstance()),
                                       MAKEINTRESOURCEA(accelerators & 0xFFFF));
    }
    // The callback puts the window first when there is one, then the dialogs in registration
    // order, stopping at NavigationWindows. The lock is held only while the dialog list is read.
    return kvw::runMessageLoop(table, [window](std::vector<HWND>& out) {
        if (window != nullptr) {
            out.push_back(window);
        }
        std::lock_guard<std::mutex> lock(g_dialogMutex);
        for (HWND d : dialogWindows()) {
            if (out.size() >= NavigationWindows) {
                break;
            }
            out.push_back(d);
        }
    });
}

void KvSystem::addDialogWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    std::vector<HWND>& list = dialogWindows();
    for (HWND w : list) {
        if (w == window) {
            return;
        }
    }
    list.push_back(window);
}

// Only the first match is erased, which is enough because additions never repeat; a handle that is
// not in the list changes nothing.
void KvSystem::removeDialogWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    std::vector<HWND>& list = dialogWindows();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == window) {
            list.erase(it);
            return;
        }
    }
}

bool KvSystem::isDialogWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    for (HWND w : dialogWindows()) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

// A null context gives a null handle instead of a call through it.
HWND KvSystem::getContextWindowHandle(KvWindowContext* context) {
    return context != nullptr ? context->getWindowHandle() : nullptr;
}

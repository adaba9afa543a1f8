/*
 * Registers the common-control window classes and gives their procedures shared helpers: hosting a
 * Qt widget, following WM_SIZE and WM_SETFONT, and talking to the parent. Registration runs once,
 * at load time through g_registered and on any later call. Messages to the parent go through
 * sendToParent, which raises dispatchDepth around the send. notifyParent fills the NMHDR header
 * before sending it.
 */
#include "kvbase/gui/platform/KvwControlSupport.h"

#include <QFont>
#include <QWidget>

#include "kvbase/gui/platform/KvwControlHost.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwListView.h"
#include "kvbase/gui/platform/KvwProgressBar.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwRebar.h"
#include "kvbase/gui/platform/KvwStatusBar.h"
#include "kvbase/gui/platform/KvwTabControl.h"
#include "kvbase/gui/platform/KvwToolbar.h"
#include "kvbase/gui/platform/KvwTrackBar.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

// Every class gets double clicks; RegisterClassA's result is ignored.
void registerOne(const char* name, WNDPROC proc) {
    WNDCLASSA c{};
    c.style = CS_DBLCLKS;
    c.lpfnWndProc = proc;
    c.lpszClassName = name;
    RegisterClassA(&c);
}

// At load time: the class table is ready before any static object of the library runs.
[[maybe_unused]] const bool g_registered = registerCommonControls();

} // namespace

bool registerCommonControls() {
    // A function-local static runs the registrations only once, even when called again from other
    // static initialisers.
    static const bool done = [] {
        registerOne(WC_LISTVIEWA, listViewProc);
        registerOne(WC_TABCONTROLA, tabControlProc);
        registerOne(TOOLBARCLASSNAMEA, toolbarProc);
        registerOne(REBARCLASSNAMEA, rebarProc);
        registerOne(STATUSCLASSNAMEA, statusBarProc);
        registerOne(TRACKBAR_CLASSA, trackBarProc);
        registerOne(PROGRESS_CLASSA, progressBarProc);
        return true;
    }();
    return done;
}

void embedWidget(HWND window, QWidget* inner) {
    QWidget* host = widgetOf(window);
    if (host == nullptr || inner == nullptr) {
        return;
    }
    // inner is sized once here; later sizes come from fitWidget on WM_SIZE.
    inner->setParent(host);
    inner->setGeometry(0, 0, host->width(), host->height());
    host->setFocusProxy(inner);
    inner->show();
}

void fitWidget(QWidget* inner, LPARAM sizeParam) {
    if (inner != nullptr) {
        // WM_SIZE's low word is the width and the high word the height: 0x00640020 gives 32 wide
        // and 100 high.
        inner->setGeometry(0, 0, LOWORD(static_cast<uintptr_t>(sizeParam)),
                           HIWORD(static_cast<uintptr_t>(sizeParam)));
    }
}

void applyFont(QWidget* inner, WPARAM font) {
    QFont f;
    // A null or unknown handle leaves the current font.
    if (inner != nullptr && fontOf(reinterpret_cast<HFONT>(font), f)) {
        inner->setFont(f);
    }
}

LRESULT sendToParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent(window);
    if (parent == nullptr) {
        return 0;
    }
    // The parent may destroy this control while its Qt widget is still handling the event.
    int& depth = dispatchDepth();
    // Raised around the send like the guards elsewhere; SendMessageA returns normally, so the pair
    // stays balanced.
    depth++;
    LRESULT r = SendMessageA(parent, message, wParam, lParam);
    depth--;
    return r;
}

LRESULT notifyParent(HWND window, UINT code, NMHDR* header) {
    header->hwndFrom = window;
    // The id comes from the window's GWLP_ID and is also passed as wParam.
    header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrA(window, GWLP_ID));
    header->code = code;
    return sendToParent(window, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

int copyItemText(const QString& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Item texts go into the buffer as UTF-8, so size counts bytes, not characters.
    const QByteArray utf8 = text.toUtf8();
    const std::string bytes(utf8.constData(), static_cast<size_t>(utf8.size()));
    return static_cast<int>(
        copyText(bytes, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

QColor colorOf(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF colorRef(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

} // namespace kvw

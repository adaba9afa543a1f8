/*
 * Implements KvSystem's user-interface services. Message boxes and cursors go through the kvw
 * wrappers, while screen queries read Qt's QScreen list. Cursor hiding and screen queries run
 * through kvw::postCall or kvw::callOnGui. A static Installer registers one instance with KvSystem
 * when the library is loaded.
 */
#include "kvbase/gui/KvGuiInterface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "kvbase/gui/KvWindowContext.h"
#include "kvbase/gui/platform/KvwDialogs.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwScreens.h"

namespace {

// Installed for as long as the library is loaded.
struct Installer {
    // The one instance that KvSystem is handed.
    KvGuiInterface ui;
    Installer() { KvSystem::setUserInterface(&ui); }
    ~Installer() {
        // Unhooks only if no other interface has replaced this one in the meantime.
        if (&KvSystem::getUserInterface() == &ui) {
            KvSystem::setUserInterface(nullptr);
        }
    }
};

Installer g_installer;

QString describe(const QScreen* s) {
    QString d = (s->manufacturer() + QLatin1Char(' ') + s->model()).trimmed();
    // Falls back to the screen's name when manufacturer and model are both empty.
    return d.isEmpty() ? kvw::screenName(s) : d;
}

// The screen a device stands for: by name, the primary one for the primary device.
QScreen* screenOf(const KvDisplayDevice& device) {
    // Without a GUI thread there are no screens to match.
    if (!kvw::hasGuiThread()) {
        return nullptr;
    }
    if (QScreen* s = kvw::screenByName(QString::fromUtf8(device.getName().c_str()))) {
        return s;
    }
    // A device whose name matches no screen still maps to the primary screen if it is the primary
    // device.
    return device.isPrimary() ? QGuiApplication::primaryScreen() : nullptr;
}

} // namespace

void KvGuiInterface::showMessage(KvWindowContext* owner, const char* text, const char* caption,
                                 bool warning) {
    kvw::MessageBoxA(KvSystem::getContextWindowHandle(owner), text, caption,
                     MB_OK | (warning ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
}

bool KvGuiInterface::showQuestion(KvWindowContext* owner, const char* text, const char* caption) {
    // True only for Yes; closing the box some other way counts as No.
    return kvw::MessageBoxA(KvSystem::getContextWindowHandle(owner), text, caption,
                            MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void* KvGuiInterface::loadCursor(KvSystem::CursorType type) {
    switch (type) {
    // Only these three types have a cursor; any other type returns null.
    case KvSystem::CURSOR_ARROW: return kvw::LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    case KvSystem::CURSOR_HAND: return kvw::LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_HAND));
    case KvSystem::CURSOR_MOVE: return kvw::LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_SIZEALL));
    default: return nullptr;
    }
}

void KvGuiInterface::showCursor(bool show) {
    kvw::postCall([show] {
        // Tracks the state across calls, so repeated hides push one override cursor and a show
        // pops it only once.
        static bool hidden = false;
        if (!show && !hidden) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
            hidden = true;
        } else if (show && hidden) {
            QGuiApplication::restoreOverrideCursor();
            hidden = false;
        }
    });
}

void KvGuiInterface::getDisplayDevices(KvDisplayDeviceTable& devices) {
    // Without a GUI thread the table gets a single primary placeholder under key 1.
    if (!kvw::hasGuiThread()) {
        devices.put(1, KvDisplayDevice("display", "Primary Display", true));
        return;
    }
    kvw::callOnGui([&] {
        // Keys count from 1 in Qt's screen order.
        KvULong key = 1;
        QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* s : QGuiApplication::screens()) {
            KvDisplayDevice d(kvw::screenName(s).toUtf8().constData(),
                              describe(s).toUtf8().constData(), s == primary);
            QRect g = s->geometry();
            QRect a = s->availableGeometry();
            // Right and bottom are exclusive: a 1920×1080 screen at 0,0 gives {0, 0, 1920, 1080}.
            d.setMonitorInfo(KvRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                             KvRect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()},
                             s == primary);
            devices.put(key++, d);
        }
    });
}

bool KvGuiInterface::getCurrentDisplayMode(KvDisplayMode& mode, const KvDisplayDevice& device) {
    bool found = false;
    kvw::callOnGui([&] {
        QScreen* s = screenOf(device);
        if (s == nullptr) {
            return;
        }
        // Logical size times the pixel ratio gives device pixels, e.g. 1280×720 at 1.5 gives
        // 1920×1080.
        QSize size = s->size() * s->devicePixelRatio();
        mode = KvDisplayMode(static_cast<KvULong>(size.width()), static_cast<KvULong>(size.height()),
                             static_cast<KvULong>(s->depth()),
                             static_cast<KvULong>(std::lround(s->refreshRate())));
        found = true;
    });
    // False when no screen matched, and mode is then left untouched.
    return found;
}

bool KvGuiInterface::setDisplayMode(const KvDisplayMode&, const KvDisplayDevice&) {
    // Screens belong to the display server; a program does not switch their modes here.
    return false;
}

void KvGuiInterface::getDisplayModes(KvDisplayModeList& list, const KvDisplayDevice& device) {
    KvDisplayMode mode;
    // The list gets at most the one current mode.
    if (getCurrentDisplayMode(mode, device)) {
        list.add(mode);
    }
}

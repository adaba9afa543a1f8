/*
 * Backs Shell_NotifyIconA with QSystemTrayIcon objects kept in a map keyed by (window, id). Each
 * public call runs on the GUI thread through onGui, with FALSE as the value onGui is given for
 * failure. add creates an icon as a child of the window's widget and connects two signals:
 * destruction erases the map entry, and activation posts the callback message to the window. apply
 * copies only the fields that uFlags names, and the callback message lives in a dynamic property
 * so NIM_MODIFY can change it without reconnecting.
 */
#include "kvbase/gui/platform/KvwTray.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>
#include <map>
#include <utility>

#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace kvw {

namespace {

using Key = std::pair<HWND, UINT>;

// GUI thread only. Each icon is a child of its window's widget, so it dies with the window;
// its entry goes when it is destroyed.
std::map<Key, QSystemTrayIcon*>& trayIcons() {
    static std::map<Key, QSystemTrayIcon*> icons;
    return icons;
}

QSystemTrayIcon* find(HWND window, UINT id) {
    auto it = trayIcons().find(Key(window, id));
    return it == trayIcons().end() ? nullptr : it->second;
}

// Reasons not listed map to 0, which the activation handler treats as nothing to post.
LPARAM mouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONDOWN;
    case QSystemTrayIcon::MiddleClick: return WM_MBUTTONDOWN;
    default: return 0;
    }
}

QString tipOf(const NOTIFYICONDATAA& data) {
    // strnlen stops at the array's end, so a tip that fills all 128 bytes without a terminator is
    // still read within bounds.
    return QString::fromUtf8(data.szTip, static_cast<qsizetype>(strnlen(data.szTip, sizeof(data.szTip))));
}

// The message to post on a click; kept beside the icon so NIM_MODIFY can change it.
const char* const CALLBACK_PROPERTY = "kvwCallbackMessage";

BOOL apply(QSystemTrayIcon* icon, const NOTIFYICONDATAA& data) {
    // A handle that iconOf cannot convert fails the call before the tip or the message are
    // touched.
    if ((data.uFlags & NIF_ICON) != 0) {
        QIcon image;
        if (!iconOf(data.hIcon, image)) {
            return FALSE;
        }
        icon->setIcon(image);
    }
    if ((data.uFlags & NIF_TIP) != 0) {
        icon->setToolTip(tipOf(data));
    }
    if ((data.uFlags & NIF_MESSAGE) != 0) {
        icon->setProperty(CALLBACK_PROPERTY, data.uCallbackMessage);
    }
    return TRUE;
}

BOOL add(const NOTIFYICONDATAA& data) {
    QWidget* widget = widgetOf(data.hWnd);
    if (widget == nullptr) {
        return FALSE;
    }
    QSystemTrayIcon* icon = find(data.hWnd, data.uID);
    if (icon == nullptr) {
        icon = new QSystemTrayIcon(widget);
        const Key key(data.hWnd, data.uID);
        trayIcons()[key] = icon;
        // The entry goes however the icon dies, by NIM_DELETE or with its window's widget, so the
        // map does not keep a deleted icon.
        QObject::connect(icon, &QObject::destroyed, [key] { trayIcons().erase(key); });
        QObject::connect(icon, &QSystemTrayIcon::activated,
                         [icon, key](QSystemTrayIcon::ActivationReason reason) {
                             const LPARAM mouse = mouseMessageOf(reason);
                             // Read at click time, so a NIF_MESSAGE change takes effect at once;
                             // with no message ever set the property converts to 0 and nothing is
                             // posted.
                             const UINT message = icon->property(CALLBACK_PROPERTY).toUInt();
                             if (mouse != 0 && message != 0) {
                                 PostMessageA(key.first, message, key.second, mouse);
                             }
                         });
    }
    if (!apply(icon, data)) {
        return FALSE;
    }
    // Shown even without an area: Qt puts it there once one appears.
    icon->show();
    return QSystemTrayIcon::isSystemTrayAvailable() ? TRUE : FALSE;
}

} // namespace

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (data == nullptr) {
        return FALSE;
    }
    return onGui<BOOL>(FALSE, [message, data]() -> BOOL {
        switch (message) {
        case NIM_ADD: return add(*data);
        case NIM_MODIFY: {
            QSystemTrayIcon* icon = find(data->hWnd, data->uID);
            return icon != nullptr ? apply(icon, *data) : FALSE;
        }
        case NIM_DELETE: {
            QSystemTrayIcon* icon = find(data->hWnd, data->uID);
            if (icon == nullptr) {
                return FALSE;
            }
            icon->hide();
            // Deleting fires destroyed, which removes the map entry.
            delete icon;
            return TRUE;
        }
        default: return FALSE;
        }
    });
}

BOOL IsTrayIconShown(HWND window, UINT id) {
    return onGui<BOOL>(FALSE, [window, id]() -> BOOL {
        return find(window, id) != nullptr && QSystemTrayIcon::isSystemTrayAvailable() ? TRUE
                                                                                       : FALSE;
    });
}

} // namespace kvw

/*
 * Gives each screen a name and finds a screen by that name. A screen with no name of its own gets
 * "screen" plus its 1-based position in QGuiApplication::screens(), and screenByName matches
 * against these same names.
 */
#include "kvbase/gui/platform/KvwScreens.h"

#include <QGuiApplication>
#include <QScreen>

namespace kvw {

QString screenName(const QScreen* screen) {
    if (screen == nullptr) {
        return QString();
    }
    if (!screen->name().isEmpty()) {
        return screen->name();
    }
    const QList<QScreen*> all = QGuiApplication::screens();
    return QStringLiteral("screen%1").arg(all.indexOf(const_cast<QScreen*>(screen)) + 1);
}

QScreen* screenByName(const QString& name) {
    if (name.isEmpty() || QGuiApplication::instance() == nullptr) {
        return nullptr;
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (screenName(s) == name) {
            return s;
        }
    }
    return nullptr;
}

} // namespace kvw

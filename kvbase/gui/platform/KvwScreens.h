#ifndef KVBASE_GUI_PLATFORM_KVWSCREENS_H
#define KVBASE_GUI_PLATFORM_KVWSCREENS_H

#include <QString>

class QScreen;

// Screens by name, as display devices know them. GUI thread.
namespace kvw {

// The screen's own name; a screen without one (the offscreen platform's default) is called
// "screen" and its position in the screen list counted from 1, so every device has a name.
QString screenName(const QScreen* screen);
// The screen of that name, or null.
QScreen* screenByName(const QString& name);

} // namespace kvw

#endif

#ifndef KVBASE_GUI_PLATFORM_KVWQT_H
#define KVBASE_GUI_PLATFORM_KVWQT_H

#include <Qt>

#include "kvbase/gui/KvWinTypes.h"

class QFont;
class QIcon;
class QImage;
class QMenu;
class QPainter;
class QSize;
class QWidget;

// Where handles meet Qt objects, for the toolkit's own code and its tests. GUI thread only.
namespace kvw {

// A bitmap holding a copy of image (32-bit ARGB; 8-bit indexed stays indexed); null for a
// null image.
HBITMAP createBitmap(const QImage& image);
bool bitmapImage(HBITMAP bitmap, QImage& out);

// Program-registered icons: LoadIconA(instance, MAKEINTRESOURCEA(resourceId)) finds them.
void registerIcon(uintptr_t resourceId, const QImage& image);
bool iconOf(HICON icon, QIcon& out);

bool cursorShape(HCURSOR cursor, Qt::CursorShape& out);
bool fontOf(HFONT font, QFont& out);

// A device context over a painter that stays the caller's, or over a scratch image of size.
HDC createPainterDC(QPainter* painter);
HDC createImageDC(const QSize& size);
bool deleteDC(HDC dc);
// The painter of a device context, or null.
QPainter* painterOf(HDC dc);

QWidget* widgetOf(HWND window);

// A new QMenu (owned by the caller) with the items of menu; its actions carry their command
// ids as data. Null for a stale menu.
QMenu* buildMenu(HMENU menu, QWidget* parent);

} // namespace kvw

#endif

#ifndef KVBASE_GUI_PLATFORM_KVWIMAGE_H
#define KVBASE_GUI_PLATFORM_KVWIMAGE_H

#include <QList>
#include <QRgb>

#include "kvbase/gui/KvWinTypes.h"

class QImage;

// Where colours, palettes and device contexts meet QImage, for the graphics classes and their
// tests. A device context is used by one thread at a time.
namespace kvw {

// COLORREF is 0x00BBGGRR; QRgb 0xAARRGGBB. The colour becomes opaque; alpha is dropped.
constexpr QRgb toQRgb(COLORREF color) {
    return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}
constexpr COLORREF toColorRef(QRgb rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

// A device context whose painter draws into image, which must outlive it. Release it with
// DeleteDC, which ends the painting.
HDC createImageDC(QImage& image);
// Any device context made by createImageDC, createPainterDC or createImageDC(QSize).
BOOL DeleteDC(HDC dc);

// The palette's colours, opaque; false for a stale handle.
bool paletteColors(HPALETTE palette, QList<QRgb>& out);

} // namespace kvw

#endif

#ifndef KVBASE_GUI_TESTS_CANVASSUPPORT_H
#define KVBASE_GUI_TESTS_CANVASSUPPORT_H

#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

#include "kvbase/gui/platform/KvwQt.h"

namespace guitest {

inline const QRgb Paper = qRgb(255, 255, 255);

// A white image with a device context over it; the context goes before the painter.
struct Canvas {
    QImage image;
    std::unique_ptr<QPainter> painter;
    HDC dc;

    Canvas(int w, int h) : image(w, h, QImage::Format_RGB32) {
        image.fill(Paper);
        painter = std::make_unique<QPainter>(&image);
        dc = kvw::createPainterDC(painter.get());
    }
    ~Canvas() {
        kvw::deleteDC(dc);
        painter->end();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Ends the painting so the pixels can be read.
    const QImage& done() {
        painter->end();
        return image;
    }
};

// The bounding box of the pixels in area (the whole image when empty) that are not paper.
inline QRect ink(const QImage& image, QRgb paper = Paper, QRect area = QRect()) {
    if (area.isEmpty()) {
        area = image.rect();
    }
    QRect box;
    for (int y = area.top(); y <= area.bottom(); y++) {
        for (int x = area.left(); x <= area.right(); x++) {
            if (image.pixel(x, y) != paper) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace guitest

#endif

#include "kvbase/gui/platform/KvwImage.h"

#include <QImage>
#include <QPainter>

#include <map>
#include <memory>
#include <mutex>

#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

// The painters that image contexts own; the context itself only lends them.
std::mutex g_paintersMutex;
std::map<uintptr_t, std::unique_ptr<QPainter>>& ownedPainters() {
    static auto* map = new std::map<uintptr_t, std::unique_ptr<QPainter>>();
    return *map;
}

} // namespace

HDC createImageDC(QImage& image) {
    if (image.isNull()) {
        return nullptr;
    }
    auto painter = std::make_unique<QPainter>(&image);
    if (!painter->isActive()) {
        return nullptr;
    }
    HDC dc = createPainterDC(painter.get());
    std::lock_guard<std::mutex> lock(g_paintersMutex);
    ownedPainters()[handleValue(dc)] = std::move(painter);
    return dc;
}

BOOL DeleteDC(HDC dc) {
    std::unique_ptr<QPainter> painter;
    {
        std::lock_guard<std::mutex> lock(g_paintersMutex);
        auto it = ownedPainters().find(handleValue(dc));
        if (it != ownedPainters().end()) {
            painter = std::move(it->second);
            ownedPainters().erase(it);
        }
    }
    // The handle dies before its painter, so no caller can reach a painter that has ended.
    return deleteDC(dc) ? TRUE : FALSE;
}

} // namespace kvw

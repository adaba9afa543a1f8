#include "kvbase/gui/platform/KvwGdi.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "kvbase/gui/platform/KvwDcState.h"
#include "kvbase/gui/platform/KvwHandleTable.h"
#include "kvbase/gui/platform/KvwQt.h"

namespace kvw {

namespace {

struct FontObject {
    QFont font;
};

struct BitmapObject {
    QImage image;
};

struct IconObject {
    QIcon icon;
};

struct CursorObject {
    Qt::CursorShape shape;
};

// A device context: a painter lent by a paint event, or one of its own over a scratch image.
// The image is declared first so that the painter ends before it.
struct DcObject {
    QImage image;
    std::unique_ptr<QPainter> own;
    QPainter* painter = nullptr;
    bool screen = false;
    DcState state;
};

HandleTable<FontObject>& fonts() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<FontObject>(KIND_FONT);
    return *t;
}

HandleTable<BitmapObject>& bitmaps() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<BitmapObject>(KIND_BITMAP);
    return *t;
}

HandleTable<IconObject>& icons() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<IconObject>(KIND_ICON);
    return *t;
}

HandleTable<CursorObject>& cursors() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<CursorObject>(KIND_CURSOR);
    return *t;
}

HandleTable<DcObject>& dcs() {
    // Never freed: static owners of handles (the default font) close them at exit.
    static auto* t = new HandleTable<DcObject>(KIND_DC);
    return *t;
}

std::mutex g_iconMutex;
std::map<uintptr_t, QImage>& registeredIcons() {
    static std::map<uintptr_t, QImage> map;
    return map;
}

// A screen context of its own per GetDC: each keeps its own selections, so threads that
// measure at once share nothing.
HDC newScreenDC() {
    auto o = std::make_unique<DcObject>();
    o->screen = true;
    return makeHandle<HDC>(dcs().add(std::move(o)));
}

// Faces of the other system mapped to one that every machine here has.
QString faceName(const char* name) {
    if (std::strcmp(name, "MS Sans Serif") == 0 || std::strcmp(name, "MS Shell Dlg") == 0 ||
        std::strcmp(name, "MS Shell Dlg 2") == 0) {
        return QStringLiteral("DejaVu Sans");
    }
    return QString::fromUtf8(name);
}

} // namespace

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    int64_t p = static_cast<int64_t>(a) * b;
    int64_t d = c < 0 ? -static_cast<int64_t>(c) : c;
    int64_t q = ((p < 0 ? -p : p) + d / 2) / d;
    int64_t r = (p < 0) != (c < 0) ? -q : q;
    if (r > INT_MAX || r < INT_MIN) {
        return -1;
    }
    return static_cast<int>(r);
}

HDC GetDC(HWND) {
    return newScreenDC();
}

int GetDeviceCaps(HDC dc, int index) {
    DcObject* o = dcs().get(handleValue(dc));
    if (o == nullptr) {
        return 0;
    }
    QScreen* s = QGuiApplication::primaryScreen();
    if (s == nullptr) {
        return 96;
    }
    switch (index) {
    case LOGPIXELSX: return static_cast<int>(std::lround(s->logicalDotsPerInchX()));
    case LOGPIXELSY: return static_cast<int>(std::lround(s->logicalDotsPerInchY()));
    default: return 0;
    }
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf == nullptr) {
        return nullptr;
    }
    char face[LF_FACESIZE];
    std::memcpy(face, lf->lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE - 1] = 0;
    auto o = std::make_unique<FontObject>();
    o->font = QFont(faceName(face));
    if (lf->lfHeight != 0) {
        // Positive heights are cell heights; Qt knows only the character height.
        o->font.setPixelSize(std::abs(lf->lfHeight));
    }
    LONG weight = lf->lfWeight == FW_DONTCARE ? FW_NORMAL : lf->lfWeight;
    o->font.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(weight, 1, 1000)));
    o->font.setItalic(lf->lfItalic != 0);
    o->font.setUnderline(lf->lfUnderline != 0);
    o->font.setStrikeOut(lf->lfStrikeOut != 0);
    if (lf->lfQuality == ANTIALIASED_QUALITY) {
        o->font.setStyleStrategy(QFont::PreferAntialias);
    }
    return makeHandle<HFONT>(fonts().add(std::move(o)));
}

BOOL DeleteObject(HFONT font) {
    return fonts().remove(handleValue(font)) ? TRUE : FALSE;
}

BOOL DeleteObject(HBITMAP bitmap) {
    return bitmaps().remove(handleValue(bitmap)) ? TRUE : FALSE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) {
        return nullptr;
    }
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    auto o = std::make_unique<IconObject>();
    {
        std::lock_guard<std::mutex> lock(g_iconMutex);
        auto it = registeredIcons().find(id);
        if (it != registeredIcons().end()) {
            o->icon = QIcon(QPixmap::fromImage(it->second));
        } else if (id != IDI_APPLICATION) {
            return nullptr;
        }
    }
    return makeHandle<HICON>(icons().add(std::move(o)));
}

BOOL DestroyIcon(HICON icon) {
    return icons().remove(handleValue(icon)) ? TRUE : FALSE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    static const HCURSOR arrow =
        makeHandle<HCURSOR>(cursors().add(std::make_unique<CursorObject>(CursorObject{Qt::ArrowCursor})));
    static const HCURSOR hand = makeHandle<HCURSOR>(
        cursors().add(std::make_unique<CursorObject>(CursorObject{Qt::PointingHandCursor})));
    static const HCURSOR move =
        makeHandle<HCURSOR>(cursors().add(std::make_unique<CursorObject>(CursorObject{Qt::SizeAllCursor})));
    switch (reinterpret_cast<uintptr_t>(name)) {
    case IDC_ARROW: return arrow;
    case IDC_HAND: return hand;
    case IDC_SIZEALL: return move;
    default: return nullptr;
    }
}

HBITMAP createBitmap(const QImage& image) {
    if (image.isNull()) {
        return nullptr;
    }
    auto o = std::make_unique<BitmapObject>();
    // Indexed images keep their colour table, so that a palette can be put on them later.
    o->image = image.format() == QImage::Format_Indexed8
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32);
    return makeHandle<HBITMAP>(bitmaps().add(std::move(o)));
}

bool bitmapImage(HBITMAP bitmap, QImage& out) {
    BitmapObject* o = bitmaps().get(handleValue(bitmap));
    if (o == nullptr) {
        return false;
    }
    out = o->image;
    return true;
}

void registerIcon(uintptr_t resourceId, const QImage& image) {
    std::lock_guard<std::mutex> lock(g_iconMutex);
    registeredIcons()[resourceId & 0xFFFF] = image;
}

bool iconOf(HICON icon, QIcon& out) {
    IconObject* o = icons().get(handleValue(icon));
    if (o == nullptr) {
        return false;
    }
    out = o->icon;
    return true;
}

bool cursorShape(HCURSOR cursor, Qt::CursorShape& out) {
    CursorObject* o = cursors().get(handleValue(cursor));
    if (o == nullptr) {
        return false;
    }
    out = o->shape;
    return true;
}

bool fontOf(HFONT font, QFont& out) {
    FontObject* o = fonts().get(handleValue(font));
    if (o == nullptr) {
        return false;
    }
    out = o->font;
    return true;
}

HDC createPainterDC(QPainter* painter) {
    auto o = std::make_unique<DcObject>();
    o->painter = painter;
    return makeHandle<HDC>(dcs().add(std::move(o)));
}

HDC createImageDC(const QSize& size) {
    auto o = std::make_unique<DcObject>();
    o->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    o->image.fill(Qt::transparent);
    o->own = std::make_unique<QPainter>(&o->image);
    o->painter = o->own.get();
    return makeHandle<HDC>(dcs().add(std::move(o)));
}

bool deleteDC(HDC dc) {
    return static_cast<bool>(dcs().remove(handleValue(dc)));
}

DcState* dcState(HDC dc) {
    DcObject* o = dcs().get(handleValue(dc));
    return o != nullptr ? &o->state : nullptr;
}

// A colour nobody set leaves the drawer's own.
bool textColorOf(HDC dc, COLORREF& out) {
    DcState* s = dcState(dc);
    if (s == nullptr || !s->textColourSet) {
        return false;
    }
    out = s->textColour;
    return true;
}

int bkModeOf(HDC dc) {
    DcState* s = dcState(dc);
    return s != nullptr ? s->bkMode : 0;
}

QPainter* painterOf(HDC dc) {
    DcObject* o = dcs().get(handleValue(dc));
    return o != nullptr ? o->painter : nullptr;
}

} // namespace kvw

/*
 * Builds a GDI font from a face name and a point size and owns the handle. create turns points
 * into pixels with the screen's vertical resolution and fills a LOGFONTA. It stores the new values
 * only after the font exists. Copying goes through duplicate, which calls create again with the
 * other font's settings.
 */
#include "kvbase/gui/KvFont.h"

#include <cstring>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwWindow.h"

namespace {

// The longest prefix of name that fits n bytes without splitting a UTF-8 sequence.
size_t utf8Prefix(const char* name, size_t n) {
    size_t len = std::strlen(name);
    if (len <= n) {
        return len;
    }
    size_t cut = n;
    // Steps back over continuation bytes (10xxxxxx). If bytes 30 and 31 form one two-byte
    // character and n is 31, the cut falls at 30 and both bytes are dropped.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        cut--;
    }
    return cut;
}

} // namespace

KvFont::KvFont() : colour(0), size(0), trueHeight(0), style(0), weight(400), font(nullptr) {}

KvFont::KvFont(const char* name, KvULong size, KvULong style, KvULong weight, COLORREF colour)
    : KvFont() {
    create(name, size, style, weight, colour);
}

KvFont::KvFont(const KvFont& other) : KvFont() {
    duplicate(other);
}

KvFont& KvFont::operator=(const KvFont& other) {
    if (this != &other) {
        duplicate(other);
    }
    return *this;
}

KvFont::~KvFont() {
    close();
}

void KvFont::create(const char* newName, KvULong newSize, KvULong newStyle, KvULong newWeight,
                    COLORREF newColour) {
    // Freed first, so a failed create leaves the object without any font.
    close();
    const char* n = newName != nullptr ? newName : "";
    HDC screen = kvw::GetDC(nullptr);
    int dpi = kvw::GetDeviceCaps(screen, LOGPIXELSY);
    kvw::ReleaseDC(nullptr, screen);
    // E.g. 12 pt on a 96 dpi screen gives 16 pixels. Sizes above INT_MAX give -1, which leads to
    // the throw below.
    int pixels = newSize > 0x7FFFFFFFu ? -1 : kvw::MulDiv(static_cast<int>(newSize), dpi, 72);
    HFONT created = nullptr;
    if (pixels >= 0) {
        LOGFONTA lf;
        std::memset(&lf, 0, sizeof lf);
        // A negative height asks GDI for the character height, not the cell height; size 0 gives
        // 0, GDI's default height.
        lf.lfHeight = -pixels;
        // Weights above 1000 are cut to 1000.
        lf.lfWeight = static_cast<LONG>(newWeight > 1000 ? 1000 : newWeight);
        lf.lfItalic = (newStyle & STYLE_ITALIC) != 0;
        lf.lfUnderline = (newStyle & STYLE_UNDERLINE) != 0;
        lf.lfStrikeOut = (newStyle & STYLE_STRIKEOUT) != 0;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = ANTIALIASED_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
        // lf was zeroed and at most 31 bytes are copied into 32, so the face name stays
        // zero-terminated.
        std::memcpy(lf.lfFaceName, n, utf8Prefix(n, LF_FACESIZE - 1));
        created = kvw::CreateFontIndirectA(&lf);
    }
    if (created == nullptr) {
        throw KvFontException(KvFormattedString("Cannot create font '%s' %upt", n, newSize), -1, 0);
    }
    font = created;
    colour = newColour;
    name = n;
    trueHeight = static_cast<KvULong>(pixels);
    style = newStyle;
    size = newSize;
    weight = newWeight;
}

void KvFont::duplicate(const KvFont& other) {
    if (this == &other) {
        return;
    }
    close();
    // When other holds no font, this one ends up with none too, after close.
    if (other.font != nullptr) {
        create(other.name, other.size, other.style, other.weight, other.colour);
    }
}

void KvFont::close() {
    if (font != nullptr) {
        kvw::DeleteObject(font);
        font = nullptr;
    }
    // The name is not reset, so getName still reports the last face after close.
    size = 0;
    trueHeight = 0;
    style = 0;
    colour = 0;
    weight = 400;
}

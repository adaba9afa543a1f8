#ifndef KVBASE_GUI_KVFONT_H
#define KVBASE_GUI_KVFONT_H

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

// A font made from a face name and a size in points; owns its font handle. Copies make a new
// font of their own. GUI thread only (it reads the screen's resolution).
class KvFont {
public:
    // Style bits.
    static constexpr KvULong STYLE_ITALIC = 1;
    static constexpr KvULong STYLE_UNDERLINE = 2;
    static constexpr KvULong STYLE_STRIKEOUT = 4;

    // No font, weight 400.
    KvFont();
    KvFont(const char* name, KvULong size, KvULong style, KvULong weight, COLORREF colour);
    KvFont(const KvFont& other);
    KvFont& operator=(const KvFont& other);
    ~KvFont();

    // Pixel height = size × the screen's dots per inch ÷ 72, rounded; size 0 gives the default
    // height. Names longer than 31 bytes are cut (at a UTF-8 character boundary). Throws
    // KvFontException "Cannot create font '%s' %upt" (-1); the object then holds no font.
    void create(const char* name, KvULong size, KvULong style, KvULong weight, COLORREF colour);
    // A new font like other's; none when other holds none.
    void duplicate(const KvFont& other);
    // Frees the font and resets size, height, style, colour and weight; the name stays.
    void close();

    const KvString& getName() const { return name; }
    // Points, as given to create.
    KvULong getHeight() const { return size; }
    // Pixels.
    KvULong getTrueHeight() const { return trueHeight; }
    const COLORREF& getColor() const { return colour; }
    KvULong getStyle() const { return style; }
    KvULong getWeight() const { return weight; }
    operator HFONT() const { return font; }

private:
    KvString name;
    COLORREF colour;
    KvULong size;
    KvULong trueHeight;
    KvULong style;
    KvULong weight;
    HFONT font;
};

#endif

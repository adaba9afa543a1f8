#ifndef KVBASE_GRAPHICS_KV2DOBJECTTEXT_H
#define KVBASE_GRAPHICS_KV2DOBJECTTEXT_H

#include "kvbase/core/KvString.h"
#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/gui/KvFont.h"

// Text in a font and colour, drawn word-wrapped into its area. Made with a rectangle, the area
// stays; made with a position, the area follows the text's extent (measured on a screen
// context). Keeps a font of its own, made from the one given.
class Kv2DObjectText : public Kv2DObject {
public:
    enum Align {
        ALIGN_LEFT = 1,
        ALIGN_RIGHT = 2,
        ALIGN_CENTER = 3,
    };

    Kv2DObjectText(const Kv2DContext& context, const RECT& rect, const KvFont& font,
                   const char* text, Align align, unsigned long colour);
    Kv2DObjectText(const Kv2DContext& context, int x, int y, const KvFont& font,
                   const char* text, unsigned long colour);

    void setText(const KvString& text);
    const KvString& getText() const { return text; }
    // Moves the area, keeping its size; a later text of a position-made object is measured
    // from here.
    void setPosition(int x, int y) override;

    void drawContent(Kv2DSurface& surface) override;
    bool onNotification(Notify, unsigned long) override { return false; }
    const Kv2DRegion& getRegion() const override { return area; }

private:
    void fitArea();

    unsigned long colour;
    KvString text;
    Align align;
    KvFont font;
    int x;
    int y;
    bool autoSize;
    Kv2DRegionRectangle area;
};

#endif

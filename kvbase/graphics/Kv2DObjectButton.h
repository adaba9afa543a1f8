#ifndef KVBASE_GRAPHICS_KV2DOBJECTBUTTON_H
#define KVBASE_GRAPHICS_KV2DOBJECTBUTTON_H

#include <memory>

#include "kvbase/core/KvString.h"
#include "kvbase/graphics/Kv2DObject.h"
#include "kvbase/graphics/base/Kv2DRegionRectangle.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/KvWinDrawTypes.h"

class KvBitmap;

// A framed area with a centred text, or with an image that changes while a cursor is over it.
// Texts beginning with "$" name images ("$normal.png" or "$normal.png, hover.png"); "!" adds
// scales first ("!0.5:0.5, normal.png, hover.png"; "!0:0, ..." fits the image into the area,
// keeping its aspect). The look is shared through a Cfg the program owns.
class Kv2DObjectButton : public Kv2DObject {
public:
    enum Shape : KvULong {
        SHAPE_RECTANGLE = 1,
        SHAPE_ROUND_RECTANGLE = 2,
    };

    // Filled by the program and borrowed by its buttons; it must outlive them.
    struct Cfg {
        KvFont font;
        // SHAPE_RECTANGLE, SHAPE_ROUND_RECTANGLE; anything else draws no frame.
        KvULong shape = SHAPE_RECTANGLE;
        COLORREF textColour = 0;
        // Used when a button is made with a width or height of 0.
        KvULong defaultWidth = 0;
        KvULong defaultHeight = 0;
        HPEN pen = nullptr;
        HPEN hoverPen = nullptr;
        HBRUSH brush = nullptr;
    };

    // The exceptions of loading images pass through.
    Kv2DObjectButton(const Kv2DContext& context, int x, int y, const Cfg& cfg, const char* text,
                     unsigned long width, unsigned long height);
    Kv2DObjectButton(const Kv2DObjectButton&) = delete;
    Kv2DObjectButton& operator=(const Kv2DObjectButton&) = delete;
    ~Kv2DObjectButton() override;

    // A failing image leaves the button as it was (text, images and scales).
    void setText(const char* text);
    const KvString& getText() const { return text; }
    // No frame.
    void setOnlyText(bool only) { onlyText = only; }
    // 0 normal, 1 hover; null when absent.
    const KvBitmap* getBitmap(unsigned long index) const;
    bool isHover() const { return hover; }
    float getScaleX() const { return scaleX; }
    float getScaleY() const { return scaleY; }

    // Enter and leave change the look (true); a click does not (false).
    bool onNotification(Notify notify, unsigned long cursor) override;
    void drawContent(Kv2DSurface& surface) override;
    const Kv2DRegion& getRegion() const override { return area; }

private:
    Kv2DRegionRectangle area;
    const Cfg* cfg;
    KvString text;
    bool onlyText;
    std::unique_ptr<KvBitmap> images[2];
    bool hover;
    float scaleX;
    float scaleY;
};

#endif

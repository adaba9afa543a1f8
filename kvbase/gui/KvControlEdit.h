#ifndef KVBASE_GUI_KVCONTROLEDIT_H
#define KVBASE_GUI_KVCONTROLEDIT_H

#include "kvbase/gui/KvControl.h"
#include "kvbase/gui/KvFont.h"

// An edit field. Its background brush (setColor) is what a surrounding panel gives it to paint
// with; without one the system colours it. Texts are UTF-8; a text set that is no valid UTF-8
// shows replacement characters and reads back as set until the user changes it.
class KvControlEdit : public KvControl {
public:
    enum Style {
        StyleSingleLine = 0,
        StylePassword = 1,
        StyleMultiLine = 2,
    };

    KvControlEdit();
    KvControlEdit(KvWindowContext* context, const char* name, KvULong id);
    KvControlEdit(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                  KvULong height, Style style, bool clientEdge);
    ~KvControlEdit() override;

    using KvControl::create;
    // Height 0 becomes the default font's point size + 16. Unknown styles get no extra bits.
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, Style style, bool clientEdge);

    // Also deletes the brush and goes back to black on white.
    void destroy() override;
    // The text without leading and trailing blanks; true.
    bool formatText(KvString& text) const override;
    bool isTextControl() const override { return true; }

    void setText(const char* text);
    // The whole text, however long.
    void getText(KvString& text) const;
    void setColor(COLORREF text, COLORREF back);
    COLORREF getTextColor() const { return textColor; }
    COLORREF getBackColor() const { return backColor; }
    HBRUSH getBackColorBrush() const { return brush; }
    // The answer of a window to WM_CTLCOLOREDIT from the edit window: found through the control
    // map (the window's user data holds only what registration put there); an edit with a brush
    // of its own gets a transparent ground and its text colour on dc and the brush, others 0.
    static LRESULT answerColorRequest(HDC dc, HWND window);
    void setFont(const KvFont& font);
    void setReadOnly(bool readOnly);
    // Letters typed from now on become lower (upper) case while set; the two exclude each
    // other.
    void setLowercase(bool on);
    void setUppercase(bool on);

private:
    void dropBrush();

    HBRUSH brush;
    COLORREF textColor;
    COLORREF backColor;
};

#endif

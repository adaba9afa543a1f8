#ifndef KVBASE_GUI_KVCONTROLRICHTEXT_H
#define KVBASE_GUI_KVCONTROLRICHTEXT_H

#include "kvbase/core/KvString.h"
#include "kvbase/gui/KvControlEdit.h"
#include "kvbase/gui/KvFont.h"

// A rich-text field ("RICHEDIT20A"). It colours, formats and trims like an edit field; texts
// are UTF-8 and positions characters (a paragraph end counts one). With URL detection on, web
// and mail addresses become links whose presses reach the panel around it (EN_LINK).
// GUI thread only.
class KvControlRichText : public KvControlEdit {
public:
    enum Style {
        StyleMultiLine = 0,
        StyleReadOnly = 1,
    };

    KvControlRichText();
    KvControlRichText(KvWindowContext* context, const char* name, KvULong id);
    KvControlRichText(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                      KvULong height, Style style, bool clientEdge);

    using KvControl::create;
    // Style 0: multi-line, scrolling, sunken; 1: the same, read-only; others: none of it. Then
    // the default font on all text.
    void create(KvWindowContext* context, const char* name, int x, int y, KvULong width,
                KvULong height, Style style, bool clientEdge);

    // Bytes of the UTF-8 text.
    KvULong getTextLength() const;
    void getSelection(KvULong& start, KvULong& end) const;
    // end (KvULong)-1: to the end.
    void setSelection(KvULong start, KvULong end);
    void replaceSelection(const char* text);
    void hideSelection(bool hide);
    void getTextSelected(KvString& text) const;
    // Characters start to end ((KvULong)-1: to the end).
    void getTextRange(KvString& text, KvULong start, KvULong end) const;
    // Face, size (twentieths of a point from the font's points), bold for weights 600, 700, 800
    // and 900, italic, underline, strike-out and colour; on all text or on the selection.
    void setFont(const KvFont& font, bool all);
    void setBackColor(COLORREF color);
    // Only while the control is empty.
    void setRichTextMode();
    void setPlainTextMode();
    // Also turns link notifications on or off.
    void setURLDetection(bool on);
    // The file (or "$<repository>:<member>") as rich text or plain text, replacing the text.
    // Opening failures are thrown as KvFile throws them; a read failing later keeps what was
    // read.
    void loadFile(const char* path, bool rich);
};

#endif

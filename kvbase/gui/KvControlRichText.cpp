/*
 * Wraps a rich-edit window holding UTF-8 text. Reads of text go through makeRoom, which sizes the
 * caller's KvString for the worst case of three bytes per character, and takeLength, which cuts it
 * to the count the control reports. create sets the window style from Style and then applies the
 * system default font to all text through setFont. The other methods each send one or a few
 * messages to the window.
 */
#include "kvbase/gui/KvControlRichText.h"

#include <algorithm>
#include <cstring>

#include "kvbase/gui/KvEditStreamFile.h"
#include "kvbase/gui/KvRichEditTypes.h"
#include "kvbase/gui/KvWindowStyle.h"
#include "kvbase/gui/platform/KvwRichEdit.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvSystem.h"

namespace {

constexpr DWORD SUNKEN = 0x4000;
constexpr KvULong ALL = static_cast<KvULong>(-1);

// Room in text for the UTF-8 of that many characters (3 bytes each at most) and the
// terminator.
// Null for none: nothing is written then (an empty string may share a static buffer).
char* makeRoom(KvString& text, KvULong characters) {
    if (characters == 0) {
        return nullptr;
    }
    // E.g. 4 characters ask for 3 * 4 + 1 = 13 bytes; a buffer already that large is kept as it
    // is.
    const KvULong room = 3 * characters + 1;
    if (text.getBufLength() < room) {
        text.resize(room - 1);
    }
    return reinterpret_cast<char*>(text.getBuf());
}

void takeLength(KvString& text, LRESULT got) {
    // The reply is clamped to 0 through the buffer length minus one, so a negative reply empties
    // the string and a reply past the buffer never sets a length beyond it.
    text.truncate(static_cast<KvULong>(std::clamp<LRESULT>(got, 0, text.getBufLength() - 1)));
}

} // namespace

KvControlRichText::KvControlRichText() = default;

KvControlRichText::KvControlRichText(KvWindowContext* ctx, const char* controlName, KvULong id) {
    KvControl::create(ctx, controlName, id);
}

KvControlRichText::KvControlRichText(KvWindowContext* ctx, const char* controlName, int x, int y,
                                     KvULong width, KvULong height, Style style,
                                     bool clientEdge) {
    create(ctx, controlName, x, y, width, height, style, clientEdge);
}

void KvControlRichText::create(KvWindowContext* ctx, const char* controlName, int x, int y,
                               KvULong width, KvULong height, Style style, bool clientEdge) {
    if (window != nullptr) {
        return;
    }
    // Every style gets child, visible and tab stop; only styles 0 and 1 add the multi-line,
    // scrolling and border bits, and 1 also read-only.
    KvULong bits = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    switch (style) {
    case StyleMultiLine: bits |= ES_MULTILINE | ES_AUTOVSCROLL | SUNKEN; break;
    case StyleReadOnly: bits |= ES_MULTILINE | ES_AUTOVSCROLL | SUNKEN | ES_READONLY; break;
    default: break;
    }
    KvControl::create(ctx, controlName,
                      KvWindowStyle(kvw::RICHEDIT_CLASS, bits, clientEdge ? WS_EX_CLIENTEDGE : 0),
                      x, y, width, height);
    setFont(KvSystem::getSystemInfo().getDefaultFont(), true);
}

KvULong KvControlRichText::getTextLength() const {
    return static_cast<KvULong>(kvw::SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

void KvControlRichText::getSelection(KvULong& start, KvULong& end) const {
    CHARRANGE range{0, 0};
    kvw::SendMessageA(window, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    start = static_cast<KvULong>(range.cpMin);
    end = static_cast<KvULong>(range.cpMax);
}

void KvControlRichText::setSelection(KvULong start, KvULong end) {
    CHARRANGE range{static_cast<LONG>(start), static_cast<LONG>(end)};
    kvw::SendMessageA(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void KvControlRichText::replaceSelection(const char* text) {
    kvw::SendMessageA(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void KvControlRichText::hideSelection(bool hide) {
    kvw::SendMessageA(window, EM_HIDESELECTION, hide ? 1 : 0, 0);
}

void KvControlRichText::getTextSelected(KvString& text) const {
    KvULong start = 0, end = 0;
    getSelection(start, end);
    // The selection's size in characters sizes the buffer, e.g. 5 to 9 gives room for 4
    // characters; an empty or reversed selection gives no buffer.
    char* buffer = makeRoom(text, end > start ? end - start : 0);
    takeLength(text, kvw::SendMessageA(window, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer)));
}

void KvControlRichText::getTextRange(KvString& text, KvULong start, KvULong end) const {
    // Characters never outnumber the text's bytes.
    const KvULong length = getTextLength();
    // The buffer is sized from start to end clamped to the text's byte length: (KvULong)-1 or a
    // larger end takes the whole length; e.g. length 10, start 4 and end -1 make room for 6
    // characters, 19 bytes.
    const KvULong last = end == ALL || end > length ? length : end;
    TEXTRANGEA range{{static_cast<LONG>(start), static_cast<LONG>(end)},
                     makeRoom(text, last > start ? last - start : 0)};
    takeLength(text, kvw::SendMessageA(window, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
}

void KvControlRichText::setFont(const KvFont& font, bool all) {
    CHARFORMATA cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_COLOR | CFM_FACE;
    const KvULong weight = font.getWeight();
    // Only these four exact weights count as bold; any other, e.g. 650, turns bold off, since
    // CFM_BOLD is always in the mask.
    if (weight == 600 || weight == 700 || weight == 800 || weight == 900) {
        cf.dwEffects |= CFE_BOLD;
    }
    if (font.getStyle() & KvFont::STYLE_ITALIC) {
        cf.dwEffects |= CFE_ITALIC;
    }
    if (font.getStyle() & KvFont::STYLE_UNDERLINE) {
        cf.dwEffects |= CFE_UNDERLINE;
    }
    if (font.getStyle() & KvFont::STYLE_STRIKEOUT) {
        cf.dwEffects |= CFE_STRIKEOUT;
    }
    // Size 0 means the default height: the text keeps its size.
    if (font.getHeight() > 0) {
        cf.dwMask |= CFM_SIZE;
        // The font's height is in points and the control takes twentieths: 12 becomes 240.
        cf.yHeight = static_cast<LONG>(font.getHeight() * 20);
    }
    cf.crTextColor = font.getColor();
    const KvString& face = font.getName();
    // cf is zeroed and at most its size minus one bytes are copied, so the last byte stays a
    // terminator even for a long face name.
    std::strncpy(cf.szFaceName, face.c_str(), sizeof cf.szFaceName - 1);
    kvw::SendMessageA(window, EM_SETCHARFORMAT, all ? SCF_ALL : SCF_SELECTION,
                      reinterpret_cast<LPARAM>(&cf));
}

void KvControlRichText::setBackColor(COLORREF color) {
    kvw::SendMessageA(window, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(color));
}

void KvControlRichText::setRichTextMode() {
    kvw::SendMessageA(window, EM_SETTEXTMODE, TM_RICHTEXT, 0);
}

void KvControlRichText::setPlainTextMode() {
    kvw::SendMessageA(window, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
}

void KvControlRichText::setURLDetection(bool on) {
    kvw::SendMessageA(window, EM_AUTOURLDETECT, on ? TRUE : FALSE, 0);
    // The event mask is read back and only ENM_LINK is changed, so the window's other
    // notifications stay as they are.
    DWORD mask = static_cast<DWORD>(kvw::SendMessageA(window, EM_GETEVENTMASK, 0, 0));
    mask = on ? (mask | ENM_LINK) : (mask & ~ENM_LINK);
    kvw::SendMessageA(window, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
}

void KvControlRichText::loadFile(const char* path, bool rich) {
    KvFile file;
    file.open(path, false);
    // EM_STREAMIN pulls all the data during the SendMessage call, so file, local to this method,
    // is still open while it is read.
    EDITSTREAM stream = KvEditStreamFile::make(file);
    kvw::SendMessageA(window, EM_STREAMIN, rich ? SF_RTF : SF_TEXT, reinterpret_cast<LPARAM>(&stream));
}

/*
 * Implements the rich edit window class over a QTextEdit that create places inside the window's
 * own widget. richEditProc builds the edit on WM_CREATE, finds it again on each later message, and
 * maps each EM_ and WM_ message onto QTextDocument and QTextCursor calls; anything it doesn't
 * handle goes to DefWindowProcA. The RichEdit's event filter sends Qt mouse and key input through
 * the window procedure first, by way of sendInput, and raises EN_LINK. Document changes feed
 * noteChange, which widens a dirty range; scanLinks then reformats only the paragraphs in that
 * range, and the AUTO_LINK property marks what it added so later scans and unmarkAll can take it
 * back. Whole texts and streams enter through putContent, either as KvRtfReader runs or as UTF-8
 * with unified line ends.
 */
#include "kvbase/gui/platform/KvwRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "kvbase/gui/KvRtfReader.h"
#include "kvbase/gui/platform/KvwDispatcher.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/platform/KvwWindowRecord.h"
#include "kvbase/gui/platform/KvwWindowWidget.h"

namespace kvw {

namespace {

// The sunken border of the rich edit's own styles.
constexpr DWORD STYLE_SUNKEN = 0x4000;

// Marks the formatting that URL detection added, so that it can take it back.
constexpr int AUTO_LINK = QTextFormat::UserProperty + 1;

// Bytes offered to an EDITSTREAM callback on each call; streamIn also holds the callback's
// reported count to this size.
constexpr int STREAM_BLOCK = 4096;

// A QTextEdit bound to one HWND that also holds that window's edit state; the procedure reaches
// the state by finding this widget, not through the window record.
class RichEdit : public QTextEdit {
public:
    // The viewport gets the mouse events, so it is filtered for those, and the edit itself is
    // filtered for keys and focus. Mouse tracking lets moves arrive with no button down, for the
    // link cursor and WM_MOUSEMOVE. The removed count of contentsChange is dropped because after a
    // removal the changed text is position..position+added.
    RichEdit(HWND window, QWidget* parent) : QTextEdit(parent), window(window) {
        viewport()->installEventFilter(this);
        installEventFilter(this);
        viewport()->setMouseTracking(true);
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int position, int, int added) { noteChange(position, added); });
    }

    // The HWND that sendInput sends input to and that EN_LINK names as its sender.
    const HWND window;
    // Set by EM_SETEVENTMASK; only the ENM_LINK bit changes behaviour here.
    DWORD eventMask = 0;
    // Gates both noteChange and scanLinks; EM_AUTOURLDETECT flips it and rescans or unmarks
    // everything.
    bool autoUrl = false;
    // Changed only while the edit is empty (EM_SETTEXTMODE). When set, putContent drops run
    // formats and applyCharFormat applies to the whole text.
    bool plainMode = false;
    // The last colour given to setBackground, returned as the old value by EM_SETBKGNDCOLOR.
    COLORREF back = RGB(255, 255, 255);
    // The handle from the last WM_SETFONT that fontOf accepted, returned as is by WM_GETFONT; null
    // until then.
    HFONT font = nullptr;
    // The format new whole texts get (EM_SETCHARFORMAT on all or as default).
    QTextCharFormat defaults;

    // The document always holds one final paragraph separator, so an empty edit counts 0; every
    // other paragraph end counts one character.
    int count() const { return document()->characterCount() - 1; }
    // Marks and unmarks links in the text changed since the last scan.
    void scanLinks();
    // Widens the dirty range to the whole text, so the next scan covers every paragraph.
    void scanAll() {
        dirtyFrom = 0;
        dirtyTo = count();
        scanLinks();
    }
    // Strips every AUTO_LINK run in the document, leaving links that did not come from URL
    // detection.
    void unmarkAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteChange(int position, int added);
    void markBlock(const QTextBlock& block);
    bool sendInput(UINT message, WPARAM wParam, LPARAM lParam);
    bool mouse(QMouseEvent* e, UINT message);
    bool findLink(const QPoint& point, CHARRANGE& range);

    // True while this class rewrites formats itself, so the contentsChange signals of its own
    // setCharFormat calls don't mark text dirty again and queue scans without end.
    bool scanning = false;
    // Keeps at most one queued scan pending however many changes arrive before the event loop
    // runs.
    bool scanQueued = false;
    // INT_MAX and -1 mean nothing is dirty; scanLinks tests dirtyTo < 0 for that.
    int dirtyFrom = INT_MAX;
    int dirtyTo = -1;
};

// The RichEdit is a direct child of the window's widget, next to its layout object; dynamic_cast
// skips children of other types.
RichEdit* richEdit(HWND window) {
    QWidget* w = windowWidget(window);
    if (w == nullptr) {
        return nullptr;
    }
    for (QObject* child : w->children()) {
        if (auto* e = dynamic_cast<RichEdit*>(child)) {
            return e;
        }
    }
    return nullptr;
}

// Null becomes an empty text. CRLF is replaced before lone CR so a pair gives one newline, not
// two: "a\r\nb\rc" becomes "a\nb\nc".
QString fromInput(const char* text) {
    QString s = QString::fromUtf8(text != nullptr ? text : "");
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

// selectedText gives paragraph ends as U+2029, so they become "\n" to keep one byte per paragraph
// end. from and to are character positions, but the result is UTF-8, so non-ASCII text yields more
// bytes than to - from.
QByteArray rangeText(QTextDocument* doc, int from, int to) {
    QTextCursor c(doc);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    QString s = c.selectedText();
    s.replace(QChar::ParagraphSeparator, QChar('\n'));
    s.replace(QChar::LineSeparator, QChar('\n'));
    return s.toUtf8();
}

// Copies into a caller's buffer that has room for the whole text and its terminator.
LRESULT copyOut(const QByteArray& bytes, char* out) {
    if (out == nullptr) {
        return 0;
    }
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
    out[bytes.size()] = 0;
    return bytes.size();
}

// A negative or too large end means the end of the text, so (0, -1) covers everything; the start
// is clamped and the pair swapped if reversed. With 10 characters, (12, 3) becomes start 10, end
// 3, then 3..10.
void clampRange(const RichEdit* e, LONG& from, LONG& to) {
    const LONG n = e->count();
    if (to < 0 || to > n) {
        to = n;
    }
    from = std::clamp<LONG>(from, 0, n);
    if (from > to) {
        std::swap(from, to);
    }
}

// Whitespace, control characters and the listed punctuation end a URL run.
bool isUrlEnd(QChar c) {
    static const QString stops = QStringLiteral("<>\"{}|\\^`");
    return c.isSpace() || c.unicode() < 0x20 || stops.contains(c);
}

// Ranges [start, end) of URL runs in one paragraph's text.
std::vector<std::pair<int, int>> findUrls(const QString& text) {
    static const QLatin1String prefixes[] = {QLatin1String("http://"), QLatin1String("https://"),
                                             QLatin1String("ftp://"), QLatin1String("mailto:"),
                                             QLatin1String("www.")};
    // Punctuation that usually closes a sentence or bracket; it is trimmed off a run's end rather
    // than taken as part of the link.
    static const QString trailing = QStringLiteral(".,;:!?)]}'");
    std::vector<std::pair<int, int>> found;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; i++) {
        const char16_t c = text[i].toLower().unicode();
        // Every prefix starts with h, f, m or w, so other characters are skipped before any string
        // comparison.
        if (c != 'h' && c != 'f' && c != 'm' && c != 'w') {
            continue;
        }
        if (i > 0 && (text[i - 1].isLetterOrNumber() || text[i - 1] == '.')) {
            continue;
        }
        // The first prefix that matches is the only one tried, thanks to the break below, whether
        // or not it yields a run.
        for (const QLatin1String& p : prefixes) {
            if (QStringView(text).mid(i).startsWith(p, Qt::CaseInsensitive)) {
                int j = i + static_cast<int>(p.size());
                while (j < n && !isUrlEnd(text[j])) {
                    j++;
                }
                while (j > i && trailing.contains(text[j - 1])) {
                    j--;
                }
                if (j > i + static_cast<int>(p.size())) {
                    found.emplace_back(i, j);
                    i = j;
                }
                break;
            }
        }
    }
    return found;
}

// Merges every change since the last scan into one range: adding 3 at 5, then 1 at 20, gives
// 5..21.
void RichEdit::noteChange(int position, int added) {
    if (!autoUrl || scanning) {
        return;
    }
    dirtyFrom = std::min(dirtyFrom, position);
    dirtyTo = std::max(dirtyTo, position + added);
    // Typing is scanned once control is back in the loop; the messages that change the text
    // scan at once.
    if (!scanQueued) {
        scanQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scanQueued = false;
                scanLinks();
            },
            Qt::QueuedConnection);
    }
}

// The dirty bounds are clamped because later deletions can leave them past the end. They are reset
// before marking, so the queued scan that noteChange set up finds nothing left when a message has
// already scanned at once. Blocks are walked from the start's paragraph through the end's
// paragraph, inclusive.
void RichEdit::scanLinks() {
    if (!autoUrl || dirtyTo < 0) {
        return;
    }
    QTextDocument* doc = document();
    const int n = count();
    QTextBlock block = doc->findBlock(std::clamp(dirtyFrom, 0, n));
    const QTextBlock last = doc->findBlock(std::clamp(dirtyTo, 0, n));
    dirtyFrom = INT_MAX;
    dirtyTo = -1;
    scanning = true;
    while (block.isValid()) {
        markBlock(block);
        if (block == last) {
            break;
        }
        block = block.next();
    }
    scanning = false;
}

// Strips link properties together with underline and text colour, so an unmarked run falls back to
// the surrounding defaults for those.
QTextCharFormat withoutLink(QTextCharFormat f) {
    f.clearProperty(QTextFormat::IsAnchor);
    f.clearProperty(QTextFormat::AnchorHref);
    f.clearProperty(QTextFormat::TextUnderlineStyle);
    f.clearProperty(QTextFormat::FontUnderline);
    f.clearProperty(QTextFormat::ForegroundBrush);
    f.clearProperty(AUTO_LINK);
    return f;
}

// The fragments are copied into pieces first because setCharFormat splits and merges fragments.
// Their positions stay valid throughout since only formats change, never the text. Each link is
// applied per piece, keeping that piece's other properties: a URL at [4,20) over a bold [0,10) and
// a plain [10,30) becomes a bold link at [4,10) and a plain link at [10,20).
void RichEdit::markBlock(const QTextBlock& block) {
    const int base = block.position();
    const QString text = block.text();
    std::vector<std::pair<int, int>> urls = findUrls(text);
    // The links marked now, merged over fragments; nothing to do when they stay the same.
    std::vector<std::pair<int, int>> marked;
    struct Piece {
        int start, end;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const int s = f.position() - base;
        pieces.push_back(Piece{s, s + f.length(), f.charFormat()});
    }
    for (size_t k = 0; k < pieces.size(); k++) {
        const Piece& p = pieces[k];
        if (!p.format.boolProperty(AUTO_LINK)) {
            continue;
        }
        // Adjacent marked fragments with the same href are one link, so the result can be compared
        // with findUrls' runs.
        const bool continues = k > 0 && pieces[k - 1].format.boolProperty(AUTO_LINK) &&
                               pieces[k - 1].format.anchorHref() == p.format.anchorHref();
        if (continues) {
            marked.back().second = p.end;
        } else {
            marked.emplace_back(p.start, p.end);
        }
    }
    // When the marked runs already equal the URLs found, the block is left as it is and no formats
    // are rewritten.
    if (marked == urls) {
        return;
    }
    QTextCursor c(document());
    // Every old mark is removed before the new ones are set, so runs that stopped being URLs lose
    // their link formatting.
    for (const Piece& p : pieces) {
        if (p.format.boolProperty(AUTO_LINK)) {
            c.setPosition(base + p.start);
            c.setPosition(base + p.end, QTextCursor::KeepAnchor);
            c.setCharFormat(withoutLink(p.format));
        }
    }
    for (const auto& [s, e] : urls) {
        const QString href = text.mid(s, e - s);
        for (const Piece& p : pieces) {
            const int from = std::max(s, p.start);
            const int to = std::min(e, p.end);
            if (from >= to) {
                continue;
            }
            QTextCharFormat f = withoutLink(p.format);
            f.setAnchor(true);
            f.setAnchorHref(href);
            f.setFontUnderline(true);
            f.setForeground(QColor(0, 0, 255));
            f.setProperty(AUTO_LINK, true);
            c.setPosition(base + from);
            c.setPosition(base + to, QTextCursor::KeepAnchor);
            c.setCharFormat(f);
        }
    }
}

// Each block's marked ranges are gathered before any are changed, because changing formats alters
// the fragments being iterated. Fragment positions are already absolute, so the cursor uses them
// directly.
void RichEdit::unmarkAll() {
    scanning = true;
    QTextCursor c(document());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> marked;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().boolProperty(AUTO_LINK)) {
                marked.push_back({{f.position(), f.position() + f.length()}, f.charFormat()});
            }
        }
        for (const auto& [range, format] : marked) {
            c.setPosition(range.first);
            c.setPosition(range.second, QTextCursor::KeepAnchor);
            c.setCharFormat(withoutLink(format));
        }
    }
    scanning = false;
}

// Without a record, or while the window is being destroyed, input goes straight to the edit.
// Otherwise inputDefault is cleared and the message sent; the answer is whether it was set again
// during the send, meaning the input goes on to the edit. The previous values are restored so
// nested sends don't disturb an outer one.
bool RichEdit::sendInput(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = windowRecord(window);
    if (r == nullptr || r->destroying) {
        return true;
    }
    const UINT savedMessage = r->inputMessage;
    const bool savedDefault = r->inputDefault;
    r->inputMessage = message;
    r->inputDefault = false;
    SendMessageA(window, message, wParam, lParam);
    // The record is read again because the window may have been destroyed during the send; in that
    // case the input is dropped.
    r = windowRecord(window);
    if (r == nullptr) {
        return false;
    }
    const bool wantsDefault = r->inputDefault;
    r->inputMessage = savedMessage;
    r->inputDefault = savedDefault;
    return wantsDefault;
}

// cursorForPosition answers the nearest caret position, which can sit just after the clicked
// character, so both that position and the one before are tried. From the matching fragment the
// range grows over neighbours with the same href, giving absolute document positions.
bool RichEdit::findLink(const QPoint& point, CHARRANGE& range) {
    const QString href = anchorAt(point);
    if (href.isEmpty()) {
        return false;
    }
    QTextDocument* doc = document();
    const int near = cursorForPosition(point).position();
    for (int at : {near, near - 1}) {
        if (at < 0 || at >= count()) {
            continue;
        }
        const QTextBlock block = doc->findBlock(at);
        std::vector<QTextFragment> fragments;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            fragments.push_back(it.fragment());
        }
        for (size_t k = 0; k < fragments.size(); k++) {
            const QTextFragment& f = fragments[k];
            if (!f.contains(at) || !f.charFormat().isAnchor() ||
                f.charFormat().anchorHref() != href) {
                continue;
            }
            size_t first = k;
            size_t last = k;
            auto same = [&](size_t i) {
                return fragments[i].charFormat().isAnchor() &&
                       fragments[i].charFormat().anchorHref() == href;
            };
            while (first > 0 && same(first - 1)) {
                first--;
            }
            while (last + 1 < fragments.size() && same(last + 1)) {
                last++;
            }
            range.cpMin = fragments[first].position();
            range.cpMax = fragments[last].position() + fragments[last].length();
            return true;
        }
    }
    return false;
}

// Reports only the left and right buttons and Shift and Control.
WPARAM keyState(const QMouseEvent* e) {
    WPARAM s = 0;
    if (e->buttons() & Qt::LeftButton) {
        s |= MK_LBUTTON;
    }
    if (e->buttons() & Qt::RightButton) {
        s |= MK_RBUTTON;
    }
    if (e->modifiers() & Qt::ShiftModifier) {
        s |= MK_SHIFT;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        s |= MK_CONTROL;
    }
    return s;
}

// True when the event is kept from the edit.
bool RichEdit::mouse(QMouseEvent* e, UINT message) {
    QWidget* frame = parentWidget();
    const QPoint p = viewport()->mapTo(frame, e->position().toPoint());
    const LPARAM where = MAKELPARAM(p.x(), p.y());
    if (!sendInput(message, keyState(e), where)) {
        return true;
    }
    CHARRANGE range;
    if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) && (eventMask & ENM_LINK) != 0 &&
        findLink(e->position().toPoint(), range)) {
        HWND parent = GetParent(window);
        // With no parent there is no one to notify, so the edit handles the click.
        if (parent == nullptr) {
            return false;
        }
        ENLINK link{};
        link.nmhdr.hwndFrom = window;
        link.nmhdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtrA(window, GWLP_ID));
        link.nmhdr.code = EN_LINK;
        link.msg = message;
        link.wParam = keyState(e);
        link.lParam = where;
        link.chrg = range;
        return SendMessageA(parent, WM_NOTIFY, link.nmhdr.idFrom,
                            reinterpret_cast<LPARAM>(&link)) != 0;
    }
    return false;
}

// A double click is sent as another button-down; other buttons pass to the edit unfiltered.
bool RichEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            UINT m = e->button() == Qt::LeftButton ? WM_LBUTTONDOWN
                     : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                      : 0;
            return m != 0 && mouse(e, m);
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            UINT m = e->button() == Qt::LeftButton ? WM_LBUTTONUP
                     : e->button() == Qt::RightButton ? WM_RBUTTONUP
                                                      : 0;
            return m != 0 && mouse(e, m);
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The pointing hand over links appears only while EN_LINK notifications are requested.
            if ((eventMask & ENM_LINK) != 0) {
                viewport()->setCursor(anchorAt(e->position().toPoint()).isEmpty()
                                          ? Qt::IBeamCursor
                                          : Qt::PointingHandCursor);
            }
            return mouse(e, WM_MOUSEMOVE);
        }
        default: return false;
        }
    }
    if (watched == this) {
        if (event->type() == QEvent::KeyPress) {
            auto* e = static_cast<QKeyEvent*>(event);
            bool wantsDefault = true;
            // A key press becomes WM_KEYDOWN (when virtualKey knows the key) followed by one
            // WM_CHAR for each character of its text. sendInput comes first in the && so every
            // character is still sent after an earlier one was kept, and the edit sees the key
            // only if every message wanted the default.
            if (int vk = virtualKey(e->key()); vk != 0) {
                wantsDefault = sendInput(WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
            }
            for (QChar c : e->text()) {
                if (c.unicode() != 0 && windowRecord(window) != nullptr) {
                    wantsDefault = sendInput(WM_CHAR, c.unicode(), 1) && wantsDefault;
                }
            }
            return !wantsDefault;
        }
        // Focus loss is reported with the window that received the focus, or null, and is never
        // filtered.
        if (event->type() == QEvent::FocusOut) {
            QWidget* next = QApplication::focusWidget();
            SendMessageA(window, WM_KILLFOCUS,
                         reinterpret_cast<WPARAM>(next != nullptr ? widgetWindow(next) : nullptr),
                         0);
        }
    }
    return false;
}

// Starts from the base format and sets weight, italic, underline and strike-out in every case, so
// a run's values replace the base's; size and colour only when given. Half-points halve into
// points: 24 gives 12 pt.
QTextCharFormat runFormat(const KvRtfReader::Format& r, QTextCharFormat f) {
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    f.setFontStrikeOut(r.strike);
    if (r.halfPoints > 0) {
        f.setFontPointSize(r.halfPoints / 2.0);
    }
    if (r.hasColor) {
        f.setForeground(QColor(GetRValue(r.color), GetGValue(r.color), GetBValue(r.color)));
    }
    if (!r.font.empty()) {
        f.setFontFamilies(QStringList{QString::fromStdString(r.font)});
    }
    return f;
}

// Replaces the selection (or everything) with the bytes: rich text when they are a document and
// rich is allowed. Answers the number of characters inserted.
LRESULT putContent(RichEdit* e, const QByteArray& bytes, bool rich, bool selectionOnly) {
    QTextCursor c = e->textCursor();
    if (!selectionOnly) {
        c.select(QTextCursor::Document);
    }
    // Inserted text takes the selection's format, or for a whole text the defaults that
    // EM_SETCHARFORMAT built.
    const QTextCharFormat base = selectionOnly ? c.charFormat() : e->defaults;
    // One edit block groups the removal and the insertion.
    c.beginEditBlock();
    c.removeSelectedText();
    const int start = c.position();
    KvRtfReader reader;
    // Bytes that KvRtfReader does not accept go through the plain path below. Run starts and
    // lengths index UTF-16 units of the reader's text.
    if (rich && reader.read(bytes.constData(), static_cast<size_t>(bytes.size()))) {
        const std::u16string& text = reader.getText();
        for (const KvRtfReader::Run& run : reader.getRuns()) {
            QString piece(reinterpret_cast<const QChar*>(text.data() + run.start),
                          static_cast<qsizetype>(run.length));
            c.insertText(piece, e->plainMode ? base : runFormat(run.format, base));
        }
    } else {
        QString s = QString::fromUtf8(bytes);
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(QChar('\r'), QChar('\n'));
        c.insertText(s, base);
    }
    c.endEditBlock();
    // The answer counts characters inserted: plain "ab\r\ncd" becomes "ab\ncd", which gives 5.
    const int end = c.position();
    if (!selectionOnly) {
        // After replacing everything the caret goes back to the start.
        c.setPosition(0);
    }
    e->setTextCursor(c);
    e->scanLinks();
    return end - start;
}

// One buffer is reused for each call. Bytes are appended before the error check so the part
// delivered before an error is kept; a negative count clamps to 0 and ends the loop.
LRESULT streamIn(RichEdit* e, WPARAM format, EDITSTREAM* stream) {
    if (stream == nullptr || stream->pfnCallback == nullptr) {
        return 0;
    }
    stream->dwError = 0;
    QByteArray bytes;
    std::vector<BYTE> block(STREAM_BLOCK);
    for (;;) {
        LONG got = 0;
        DWORD error = stream->pfnCallback(stream->dwCookie, block.data(), STREAM_BLOCK, &got);
        // A callback that claims more than it was offered is held to what fits.
        got = std::clamp<LONG>(got, 0, STREAM_BLOCK);
        bytes.append(reinterpret_cast<const char*>(block.data()), got);
        if (error != 0) {
            stream->dwError = error;
            break;
        }
        if (got == 0) {
            break;
        }
    }
    return putContent(e, bytes, (format & SF_RTF) != 0, (format & SFF_SELECTION) != 0);
}

// Only the masked properties are set on f, so each merge below leaves unmasked properties as they
// were.
void applyCharFormat(RichEdit* e, WPARAM target, const CHARFORMATA& cf) {
    QTextCharFormat f;
    if (cf.dwMask & CFM_BOLD) {
        f.setFontWeight((cf.dwEffects & CFE_BOLD) != 0 ? QFont::Bold : QFont::Normal);
    }
    if (cf.dwMask & CFM_ITALIC) {
        f.setFontItalic((cf.dwEffects & CFE_ITALIC) != 0);
    }
    if (cf.dwMask & CFM_UNDERLINE) {
        f.setFontUnderline((cf.dwEffects & CFE_UNDERLINE) != 0);
    }
    if (cf.dwMask & CFM_STRIKEOUT) {
        f.setFontStrikeOut((cf.dwEffects & CFE_STRIKEOUT) != 0);
    }
    if ((cf.dwMask & CFM_SIZE) && cf.yHeight > 0) {
        // yHeight is in twentieths of a point: 240 gives 12 pt.
        f.setFontPointSize(cf.yHeight / 20.0);
    }
    if (cf.dwMask & CFM_COLOR) {
        // No brush: the palette's text colour.
        f.setForeground((cf.dwEffects & CFE_AUTOCOLOR) != 0
                            ? QBrush()
                            : QBrush(QColor(GetRValue(cf.crTextColor), GetGValue(cf.crTextColor),
                                            GetBValue(cf.crTextColor))));
    }
    if (cf.dwMask & CFM_FACE) {
        // strnlen bounds the face name to its array in case it lacks a terminator.
        f.setFontFamilies(QStringList{QString::fromUtf8(
            cf.szFaceName, static_cast<qsizetype>(strnlen(cf.szFaceName, sizeof cf.szFaceName)))});
    }
    QTextCursor c = e->textCursor();
    // SCF_ALL, or any request in plain-text mode, restyles the whole text, the typing format and
    // the defaults for later whole texts.
    if ((target & SCF_ALL) != 0 || e->plainMode) {
        QTextCursor all(e->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(f);
        e->mergeCurrentCharFormat(f);
        e->defaults.merge(f);
    } else if ((target & SCF_SELECTION) != 0) {
        if (c.hasSelection()) {
            c.mergeCharFormat(f);
        } else {
            e->mergeCurrentCharFormat(f);
        }
    } else {
        e->mergeCurrentCharFormat(f);
        e->defaults.merge(f);
    }
}

// The format of the character at position; a paragraph end has that of the text before it.
QTextCharFormat charFormatAt(QTextDocument* doc, int position) {
    const QTextBlock block = doc->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().contains(position)) {
            return it.fragment().charFormat();
        }
    }
    QTextCursor c(doc);
    c.setPosition(position);
    return c.charFormat();
}

// Reads the typing format, or with SCF_SELECTION the format of the selection's first character
// only. Every mask bit is always reported. resolve fills unset properties from the document's
// default font, so 12 pt gives yHeight 240 and any weight from DemiBold up counts as bold.
DWORD readCharFormat(RichEdit* e, WPARAM target, CHARFORMATA& cf) {
    QTextCharFormat f = e->currentCharFormat();
    const QTextCursor c = e->textCursor();
    if ((target & SCF_SELECTION) != 0 && c.selectionStart() < e->count()) {
        f = charFormatAt(e->document(), c.selectionStart());
    }
    const QFont font = f.font().resolve(e->document()->defaultFont());
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_LINK | CFM_SIZE |
                CFM_COLOR | CFM_FACE;
    cf.dwEffects = (font.weight() >= QFont::DemiBold ? CFE_BOLD : 0) |
                   (font.italic() ? CFE_ITALIC : 0) | (font.underline() ? CFE_UNDERLINE : 0) |
                   (font.strikeOut() ? CFE_STRIKEOUT : 0) | (f.isAnchor() ? CFE_LINK : 0);
    cf.yHeight = static_cast<LONG>(std::lround(font.pointSizeF() * 20));
    cf.yOffset = 0;
    // No brush means the palette colour, reported as CFE_AUTOCOLOR as applyCharFormat takes it.
    if (f.foreground().style() == Qt::NoBrush) {
        cf.dwEffects |= CFE_AUTOCOLOR;
        cf.crTextColor = 0;
    } else {
        const QColor q = f.foreground().color();
        cf.crTextColor = RGB(q.red(), q.green(), q.blue());
    }
    cf.bCharSet = 0;
    cf.bPitchAndFamily = 0;
    // Long face names are cut to leave room for the terminator.
    const QByteArray face = font.family().toUtf8();
    const size_t n = std::min(static_cast<size_t>(face.size()), sizeof cf.szFaceName - 1);
    std::memcpy(cf.szFaceName, face.constData(), n);
    cf.szFaceName[n] = 0;
    return cf.dwMask;
}

// The Base role paints the area behind the text.
void setBackground(RichEdit* e, COLORREF color) {
    e->back = color;
    QPalette p = e->palette();
    p.setColor(QPalette::Base, QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    e->setPalette(p);
}

// Hiding paints the selection in the base and text colours, so it is still there but invisible;
// showing takes the application palette's highlight colours back.
void hideSelection(RichEdit* e, bool hide) {
    QPalette p = e->palette();
    const QPalette system = QApplication::palette(e);
    p.setColor(QPalette::Highlight, hide ? p.color(QPalette::Base) : system.color(QPalette::Highlight));
    p.setColor(QPalette::HighlightedText,
               hide ? p.color(QPalette::Text) : system.color(QPalette::HighlightedText));
    e->setPalette(p);
}

// The edit fills the window's widget through a zero-margin layout, and the widget hands its focus
// to the edit. Without ES_MULTILINE lines stop wrapping; a frame is drawn only with
// WS_EX_CLIENTEDGE or the sunken style.
void create(HWND window, const CREATESTRUCTA* cs) {
    QWidget* frame = windowWidget(window);
    if (frame == nullptr) {
        return;
    }
    auto* e = new RichEdit(window, frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(e);
    frame->setFocusProxy(e);
    const DWORD style = cs != nullptr ? static_cast<DWORD>(cs->style) : 0;
    const DWORD exStyle = cs != nullptr ? cs->dwExStyle : 0;
    e->setReadOnly((style & ES_READONLY) != 0);
    if ((style & ES_MULTILINE) == 0) {
        e->setLineWrapMode(QTextEdit::NoWrap);
    }
    e->setVerticalScrollBarPolicy((style & WS_VSCROLL) != 0 ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((style & WS_HSCROLL) != 0 ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
    if ((exStyle & WS_EX_CLIENTEDGE) == 0 && (style & STYLE_SUNKEN) == 0) {
        e->setFrameShape(QFrame::NoFrame);
    }
    setBackground(e, RGB(255, 255, 255));
    e->show();
}

} // namespace

// WM_CREATE is handled before the lookup because the edit does not exist until create builds it.
// Off the GUI thread, or with no edit found, messages get the default handling.
LRESULT richEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        create(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
        return 0;
    }
    RichEdit* e = isGuiThread() ? richEdit(window) : nullptr;
    if (e == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    // Replaces the whole text; rich text is allowed, and a null pointer clears the edit.
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        putContent(e, QByteArray(text != nullptr ? text : ""), true, false);
        return TRUE;
    }
    // The UTF-8 byte count, matching what WM_GETTEXT copies.
    case WM_GETTEXTLENGTH: return rangeText(e->document(), 0, e->count()).size();
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        // wParam is the buffer size including the terminator: 4 and "hello" copy "hel" and answer
        // 3.
        if (out == nullptr || wParam == 0) {
            return 0;
        }
        const QByteArray t = rangeText(e->document(), 0, e->count());
        const size_t n = std::min(static_cast<size_t>(t.size()), static_cast<size_t>(wParam - 1));
        std::memcpy(out, t.constData(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    // The handle is kept only when fontOf turns it into a QFont; the default font applies to text
    // with no font of its own.
    case WM_SETFONT: {
        QFont font;
        if (fontOf(reinterpret_cast<HFONT>(wParam), font)) {
            e->font = reinterpret_cast<HFONT>(wParam);
            e->document()->setDefaultFont(font);
        }
        return 0;
    }
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lParam);
        if (range != nullptr) {
            range->cpMin = e->textCursor().selectionStart();
            range->cpMax = e->textCursor().selectionEnd();
        }
        return 0;
    }
    case EM_GETSEL: {
        const QTextCursor c = e->textCursor();
        if (wParam != 0) {
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(c.selectionStart());
        }
        if (lParam != 0) {
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(c.selectionEnd());
        }
        // The packed answer holds at most 0xFFFF per half, so a selection end at 70000 reads
        // 65535; the pointers get the full values.
        return MAKELPARAM(std::min(c.selectionStart(), 0xFFFF), std::min(c.selectionEnd(), 0xFFFF));
    }
    case EM_EXSETSEL:
    case EM_SETSEL: {
        LONG from = static_cast<LONG>(wParam);
        LONG to = static_cast<LONG>(lParam);
        if (message == EM_EXSETSEL) {
            const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
            if (range == nullptr) {
                return 0;
            }
            from = range->cpMin;
            to = range->cpMax;
        }
        QTextCursor c = e->textCursor();
        // EM_SETSEL with a start of -1 cancels the selection.
        if (from < 0) {
            // No selection: the caret stays where the selection ended.
            c.setPosition(c.selectionEnd());
        } else {
            // (0, -1) selects everything. The answer is the new selection end.
            clampRange(e, from, to);
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
        }
        e->setTextCursor(c);
        return c.selectionEnd();
    }
    case EM_REPLACESEL: {
        QTextCursor c = e->textCursor();
        // The inserted text takes the cursor's current format; line ends are unified as for whole
        // texts.
        c.insertText(fromInput(reinterpret_cast<const char*>(lParam)));
        e->setTextCursor(c);
        e->scanLinks();
        return 0;
    }
    case EM_GETSELTEXT: {
        const QTextCursor c = e->textCursor();
        return copyOut(rangeText(e->document(), c.selectionStart(), c.selectionEnd()),
                       reinterpret_cast<char*>(lParam));
    }
    case EM_GETTEXTRANGE: {
        auto* range = reinterpret_cast<TEXTRANGEA*>(lParam);
        if (range == nullptr) {
            return 0;
        }
        LONG from = range->chrg.cpMin;
        LONG to = range->chrg.cpMax;
        // The range is clamped, and the buffer must hold the whole range and its terminator.
        clampRange(e, from, to);
        return copyOut(rangeText(e->document(), from, to), range->lpstrText);
    }
    case EM_HIDESELECTION: hideSelection(e, wParam != 0); return 0;
    case EM_SETBKGNDCOLOR: {
        const COLORREF old = e->back;
        // A non-zero wParam picks white; otherwise lParam is the colour. The old colour is the
        // answer.
        setBackground(e, wParam != 0 ? RGB(255, 255, 255) : static_cast<COLORREF>(lParam));
        return static_cast<LRESULT>(old);
    }
    case EM_SETCHARFORMAT: {
        const auto* cf = reinterpret_cast<const CHARFORMATA*>(lParam);
        if (cf == nullptr) {
            return FALSE;
        }
        applyCharFormat(e, wParam, *cf);
        return TRUE;
    }
    case EM_GETCHARFORMAT: {
        auto* cf = reinterpret_cast<CHARFORMATA*>(lParam);
        return cf != nullptr ? static_cast<LRESULT>(readCharFormat(e, wParam, *cf)) : 0;
    }
    case EM_SETEVENTMASK: {
        const DWORD old = e->eventMask;
        e->eventMask = static_cast<DWORD>(lParam);
        return static_cast<LRESULT>(old);
    }
    case EM_GETEVENTMASK: return static_cast<LRESULT>(e->eventMask);
    case EM_AUTOURLDETECT: {
        const bool on = wParam != 0;
        // Work is done only when the setting changes: turning on scans all text, turning off
        // removes every mark.
        if (on != e->autoUrl) {
            e->autoUrl = on;
            if (on) {
                e->scanAll();
            } else {
                e->unmarkAll();
            }
        }
        return 0;
    }
    case EM_SETTEXTMODE:
        // Only an empty control changes its mode.
        if (e->count() > 0 || (wParam != TM_PLAINTEXT && wParam != TM_RICHTEXT)) {
            return 1;
        }
        e->plainMode = wParam == TM_PLAINTEXT;
        e->setAcceptRichText(!e->plainMode);
        return 0;
    case EM_GETTEXTMODE: return static_cast<LRESULT>(e->plainMode ? TM_PLAINTEXT : TM_RICHTEXT);
    case EM_STREAMIN: return streamIn(e, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
    case EM_SETREADONLY: e->setReadOnly(wParam != 0); return TRUE;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

namespace {

// The class exists as soon as the library is loaded, as the system's own classes do.
[[maybe_unused]] const WORD g_richEditClass = [] {
    // Only the procedure and the class name are set; every other field stays zero.
    WNDCLASSA c{};
    c.lpfnWndProc = richEditProc;
    c.lpszClassName = RICHEDIT_CLASS;
    return RegisterClassA(&c);
}();

} // namespace

} // namespace kvw

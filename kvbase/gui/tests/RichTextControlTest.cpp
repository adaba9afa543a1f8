/*
 * Tests drive a KvControlRichText inside a KvPanel through the control's own methods and through
 * raw edit messages sent to its window handle, then read back text, character formats and opened
 * links. The fixture creates the panel with itself as event handler, adds the control over the
 * whole panel, shows it and processes Qt events so that layout is done before any cursor rectangle
 * is measured. formatAt and click work on one character each: formatAt selects it and asks for its
 * format, and click finds the QTextEdit inside the control's window and presses where that
 * character is drawn. The link test reads what a RecordingOpener saw, so its waitFor and opened
 * results show which addresses were passed on to be opened.
 */
#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/KvControlRichText.h"
#include "kvbase/gui/KvFont.h"
#include "kvbase/gui/KvPanel.h"
#include "kvbase/gui/KvRichEditTypes.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvRepository.h"
#include "kvbase/system/KvSystem.h"
#include "testing/RecordingOpener.h"
#include "testing/TempFolder.h"

namespace {

// -1 cast to the unsigned position type gives its largest value; passed as an end, it stands for
// the end of the text, as the range and selection tests show.
constexpr KvULong ALL = static_cast<KvULong>(-1);

class RichTextControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel is its own event handler, so the control's notifications go to the panel's own
        // handling, which the link test relies on.
        panel.create(nullptr, "panel", &panel, KvWindow::StyleFramed, 0, 0, 400, 300);
        rich.create(&panel, "rich", 0, 0, 400, 300, KvControlRichText::StyleMultiLine, true);
        panel.showWindow();
        // One pass of the event loop lets the window appear and lay out before tests measure
        // character positions or click.
        QApplication::processEvents();
    }

    // This moves the control's selection to the one character, so a caller that needs a selection
    // afterwards must set it again.
    CHARFORMATA formatAt(LONG position) {
        CHARRANGE one{position, position + 1};
        kvw::SendMessageA(rich.getWindowHandle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
        CHARFORMATA cf{};
        cf.cbSize = sizeof cf;
        kvw::SendMessageA(rich.getWindowHandle(), EM_GETCHARFORMAT, SCF_SELECTION,
                          reinterpret_cast<LPARAM>(&cf));
        return cf;
    }
    std::string text() {
        KvString t;
        rich.getText(t);
        return t.c_str();
    }
    // The control's window maps to a Qt widget whose QTextEdit child holds the document; tests use
    // it to insert anchors directly and to find click points.
    QTextEdit* widget() { return kvw::widgetOf(rich.getWindowHandle())->findChild<QTextEdit*>(); }
    // The press lands 3 pixels right of the cursor's left edge, at the line's vertical centre, so
    // it hits the character at position rather than the gap before it.
    void click(int position) {
        QTextCursor c(widget()->document());
        c.setPosition(position);
        const QRect r = widget()->cursorRect(c);
        const QPoint p(r.left() + 3, r.center().y());
        QTest::mousePress(widget()->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(widget()->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    }

    KvPanel panel;
    KvControlRichText rich;
};

} // namespace

// The creation styles: Style 0 and 1 multi-line, scrolling and sunken, 1 also read-only.
TEST(RichTextControlStyle, StylesByNumber) {
    KvPanel panel;
    panel.create(nullptr, "panel", &panel, KvWindow::StyleFramed, 0, 0, 200, 100);
    // shared holds the bits that styles 0 and 1 both carry; the check masks the window style with
    // shared and ES_READONLY, so style 2 must show none of them.
    const DWORD shared = ES_MULTILINE | ES_AUTOVSCROLL | 0x4000;
    const std::pair<int, DWORD> cases[] = {{0, shared}, {1, shared | ES_READONLY}, {2, 0}};
    for (const auto& [style, bits] : cases) {
        SCOPED_TRACE(style);
        // The last argument is true only for style 0, and only style 0 is expected to carry
        // WS_EX_CLIENTEDGE.
        KvControlRichText r(&panel, "r", 0, 0, 100, 50, static_cast<KvControlRichText::Style>(style),
                            style == 0);
        const auto s = static_cast<DWORD>(kvw::GetWindowLongPtrA(r.getWindowHandle(), GWL_STYLE));
        EXPECT_EQ(bits, s & (shared | ES_READONLY));
        EXPECT_TRUE(s & WS_TABSTOP);
        EXPECT_EQ(style == 0, (kvw::GetWindowLongPtrA(r.getWindowHandle(), GWL_EXSTYLE) &
                               WS_EX_CLIENTEDGE) != 0);
        auto* edit = kvw::widgetOf(r.getWindowHandle())->findChild<QTextEdit*>();
        ASSERT_NE(nullptr, edit);
        EXPECT_EQ(style == 1, edit->isReadOnly());
        // The library's default font (points × 20) on all text from the start.
        r.setText("x");
        CHARRANGE all{0, 1};
        kvw::SendMessageA(r.getWindowHandle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
        CHARFORMATA cf{};
        kvw::SendMessageA(r.getWindowHandle(), EM_GETCHARFORMAT, SCF_SELECTION,
                          reinterpret_cast<LPARAM>(&cf));
        // Points times 20 gives twentieths of a point: an 8-point default font gives 160, the
        // height FontOnSelectionAndAll expects outside its selection.
        EXPECT_EQ(static_cast<LONG>(KvSystem::getSystemInfo().getDefaultFont().getHeight() * 20),
                  cf.yHeight);
    }
}

// setFont on the selection and on all: size in twentieths of a point, the four bold weights,
// style bits and colour.
TEST_F(RichTextControl, FontOnSelectionAndAll) {
    // Weights of 600 and above must come out bold, 400 and 500 not; each pass sets the text again
    // so formatting from an earlier weight does not carry over.
    const std::pair<KvULong, bool> weights[] = {{400, false}, {500, false}, {600, true},
                                                {700, true},  {800, true},  {900, true}};
    for (const auto& [weight, bold] : weights) {
        SCOPED_TRACE(weight);
        rich.setText("abcdef");
        KvFont font("DejaVu Serif", 14, KvFont::STYLE_ITALIC | KvFont::STYLE_UNDERLINE, weight,
                    RGB(10, 20, 30));
        rich.setSelection(1, 3);
        // With false the font goes only on the selection, characters 1 and 2, as the inside checks
        // below show.
        rich.setFont(font, false);
        for (LONG i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            const CHARFORMATA cf = formatAt(i);
            const bool inside = i >= 1 && i < 3;
            EXPECT_EQ(inside && bold, (cf.dwEffects & CFE_BOLD) != 0);
            EXPECT_EQ(inside, (cf.dwEffects & CFE_ITALIC) != 0);
            EXPECT_EQ(inside, (cf.dwEffects & CFE_UNDERLINE) != 0);
            // 14 points times 20 gives 280 inside; outside, the text keeps the 160 of the default
            // font.
            EXPECT_EQ(inside ? 280 : 160, cf.yHeight);
            if (inside) {
                EXPECT_EQ(RGB(10, 20, 30), cf.crTextColor);
                EXPECT_STREQ("DejaVu Serif", cf.szFaceName);
            }
        }
    }
    KvFont strike("DejaVu Sans", 10, KvFont::STYLE_STRIKEOUT, 400, RGB(0, 0, 0));
    // With true the font covers all text: 10 points gives 200 everywhere, and weight 400 removes
    // the bold that the 900 pass left on characters 1 and 2.
    rich.setFont(strike, true);
    for (LONG i = 0; i < 6; i++) {
        const CHARFORMATA cf = formatAt(i);
        EXPECT_TRUE(cf.dwEffects & CFE_STRIKEOUT);
        EXPECT_FALSE(cf.dwEffects & CFE_BOLD);
        EXPECT_EQ(200, cf.yHeight);
    }
}

TEST_F(RichTextControl, SelectionAndRanges) {
    rich.setText("one\ntwo three");
    // t starts with text so that the getters are seen to replace its contents, not append to them.
    KvString t("unchanged");
    rich.setSelection(4, 7);
    KvULong start = 0, end = 0;
    rich.getSelection(start, end);
    EXPECT_EQ(4u, start);
    EXPECT_EQ(7u, end);
    rich.getTextSelected(t);
    EXPECT_STREQ("two", t.c_str());
    // Range 2 to 5 crosses the line end, which counts as one character: "e", the newline, "t".
    rich.getTextRange(t, 2, 5);
    EXPECT_STREQ("e\nt", t.c_str());
    rich.getTextRange(t, 8, ALL);
    EXPECT_STREQ("three", t.c_str());
    rich.getTextRange(t, 3, 3);
    EXPECT_STREQ("", t.c_str());
    rich.replaceSelection("2");
    EXPECT_EQ("one\n2 three", text());
    // "one\n2 three" is 11 characters, with the line end counted once.
    EXPECT_EQ(11u, rich.getTextLength());
    rich.setSelection(0, ALL);
    rich.getTextSelected(t);
    EXPECT_STREQ("one\n2 three", t.c_str());
    // Multi-byte characters get their whole bytes.
    rich.setText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    // Positions count characters: each euro sign is three bytes, so starting at 1 skips three
    // bytes and returns the other six.
    rich.getTextRange(t, 1, ALL);
    EXPECT_STREQ("\xE2\x82\xAC\xE2\x82\xAC", t.c_str());
}

// Files in blocks: a plain text that ends inside a block, rich text, a repository member.
TEST_F(RichTextControl, LoadFile) {
    TempFolder dir("richtext");
    std::string plain;
    // Rows are added until the text passes 9000 bytes, so its end is not on a block boundary.
    for (int i = 0; plain.size() < 9000; i++) {
        plain += "row " + std::to_string(i) + "\n";
    }
    const auto plainPath = dir.file("plain.txt", plain);
    rich.loadFile(plainPath.c_str(), false);
    EXPECT_EQ(plain, text());

    const auto rtfPath = dir.file("doc.rtf", "{\\rtf1 be {\\b bold}\\par caf\\'e9}");
    // true parses the file as rich text, making "bold" bold and \'e9 an é; false, below, loads the
    // bytes as they are.
    rich.loadFile(rtfPath.c_str(), true);
    EXPECT_EQ("be bold\ncaf\xC3\xA9", text());
    EXPECT_TRUE(formatAt(4).dwEffects & CFE_BOLD);
    EXPECT_FALSE(formatAt(1).dwEffects & CFE_BOLD);

    // Rich text read as plain keeps its markup as text.
    rich.loadFile(rtfPath.c_str(), false);
    EXPECT_EQ("{\\rtf1 be {\\b bold}\\par caf\\'e9}", text());

    const std::string archive = (dir.path / "data.rep").string();
    KvRepository repository;
    repository.create(archive.c_str());
    repository.addFile(rtfPath.c_str(), "doc.rtf");
    repository.close();
    // A path that begins with "$" names a repository archive, then ":" and a member name; the
    // member loads like a file on disk.
    rich.loadFile(("$" + archive + ":doc.rtf").c_str(), true);
    EXPECT_EQ("be bold\ncaf\xC3\xA9", text());

    // A missing file throws, and the text from the previous load stays in place.
    EXPECT_THROW(rich.loadFile((dir.path / "missing.rtf").c_str(), true), KvFileNotFoundException);
    EXPECT_EQ("be bold\ncaf\xC3\xA9", text());
}

// A press on a link in a panel opens it when it is a web or mail address, and nothing else:
// detected addresses and the document's own anchors alike.
TEST_F(RichTextControl, PanelOpensOnlyWebAndMailLinks) {
    RecordingOpener opener;
    // Turning detection on also sets ENM_LINK in the event mask, and turning it off clears it, as
    // both mask checks show.
    rich.setURLDetection(true);
    EXPECT_TRUE(kvw::SendMessageA(rich.getWindowHandle(), EM_GETEVENTMASK, 0, 0) & ENM_LINK);
    // Each anchor goes straight into the Qt document and is clicked; if any of them reached the
    // opener, it would come first, and waitFor(1) below would not see the https address as its
    // first line.
    for (const char* hostile : {"-x", "file:///bin/sh", "javascript:x", "/usr/bin/xterm"}) {
        SCOPED_TRACE(hostile);
        rich.setText("");
        QTextCursor c(widget()->document());
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(hostile);
        c.insertText(hostile, f);
        click(1);
    }
    rich.setText("see https://example.org/ now");
    click(8);
    EXPECT_EQ("https://example.org/\n", opener.waitFor(1));
    rich.setText("www.example.org");
    click(3);
    EXPECT_EQ("https://example.org/\nhttp://www.example.org\n", opener.waitFor(2));

    // Without detection the panel hears of no link any more.
    rich.setURLDetection(false);
    EXPECT_FALSE(kvw::SendMessageA(rich.getWindowHandle(), EM_GETEVENTMASK, 0, 0) & ENM_LINK);
    rich.setText("https://example.net/");
    click(3);
    // The wait gives a wrongly delivered open time to be recorded before opened() is checked.
    QTest::qWait(200);
    EXPECT_EQ("https://example.org/\nhttp://www.example.org\n", opener.opened());
}

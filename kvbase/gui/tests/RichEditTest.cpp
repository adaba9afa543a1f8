#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvbase/gui/KvEditStreamFile.h"
#include "kvbase/gui/KvLinkOpener.h"
#include "kvbase/gui/KvRichEditTypes.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/gui/platform/KvwRichEdit.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvFile.h"
#include "testing/RecordingOpener.h"

namespace {

constexpr UINT_PTR EDIT_ID = 77;

// The parent of the edit: keeps every EN_LINK it hears; with follow set it opens the link's text
// as a panel does.
class LinkParent : public KvWindow::EventHandler {
public:
    std::vector<ENLINK> links;
    std::vector<std::string> texts;
    bool follow = false;

    LRESULT onWindowMessage(HWND, UINT message, WPARAM, LPARAM lParam) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (message != WM_NOTIFY || header == nullptr || header->code != EN_LINK) {
            return 0;
        }
        const auto* link = reinterpret_cast<const ENLINK*>(lParam);
        links.push_back(*link);
        std::vector<char> buffer(3 * static_cast<size_t>(link->chrg.cpMax - link->chrg.cpMin) + 1);
        TEXTRANGEA range{link->chrg, buffer.data()};
        kvw::SendMessageA(header->hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
        texts.push_back(buffer.data());
        if (follow && link->msg == WM_LBUTTONDOWN) {
            KvLinkOpener::open(buffer.data());
        }
        return 0;
    }
};

class RichEdit : public ::testing::Test {
protected:
    void SetUp() override {
        parent.create(nullptr, "rich", &handler, KvWindow::StyleFramed, 0, 0, 400, 300);
        edit = kvw::CreateWindowExA(WS_EX_CLIENTEDGE, kvw::RICHEDIT_CLASS, "",
                                    WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 300,
                                    parent.getWindowHandle(), reinterpret_cast<HMENU>(EDIT_ID),
                                    nullptr, nullptr);
        ASSERT_NE(nullptr, edit);
        parent.showWindow();
        QApplication::processEvents();
    }

    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return kvw::SendMessageA(edit, message, wParam, lParam);
    }
    template <class T>
    LRESULT send(UINT message, WPARAM wParam, T* record) {
        return send(message, wParam, reinterpret_cast<LPARAM>(record));
    }
    void setText(const std::string& text) { send(WM_SETTEXT, 0, text.c_str()); }
    std::string text() {
        std::vector<char> buffer(static_cast<size_t>(send(WM_GETTEXTLENGTH)) + 1);
        send(WM_GETTEXT, buffer.size(), buffer.data());
        return buffer.data();
    }
    void select(LONG from, LONG to) {
        CHARRANGE range{from, to};
        send(EM_EXSETSEL, 0, &range);
    }
    CHARRANGE selection() {
        CHARRANGE range{-7, -7};
        send(EM_EXGETSEL, 0, &range);
        return range;
    }
    std::string range(LONG from, LONG to) {
        std::vector<char> buffer(3 * 64 + 1);
        TEXTRANGEA r{{from, to}, buffer.data()};
        LRESULT n = send(EM_GETTEXTRANGE, 0, &r);
        EXPECT_EQ(static_cast<LRESULT>(std::strlen(buffer.data())), n);
        return buffer.data();
    }
    // The effects of the character at position.
    CHARFORMATA formatAt(LONG position) {
        select(position, position + 1);
        CHARFORMATA cf{};
        cf.cbSize = sizeof cf;
        send(EM_GETCHARFORMAT, SCF_SELECTION, &cf);
        return cf;
    }
    // One letter per character: mark where it has the effect, '.' where not, '|' for a
    // paragraph end.
    std::string shape(DWORD effect, char mark) {
        std::string out;
        QTextDocument* doc = widget()->document();
        const LONG n = static_cast<LONG>(doc->characterCount() - 1);
        for (LONG i = 0; i < n; i++) {
            out += doc->characterAt(i) == QChar::ParagraphSeparator ? '|'
                   : (formatAt(i).dwEffects & effect) != 0          ? mark
                                                                    : '.';
        }
        return out;
    }
    QTextEdit* widget() { return kvw::widgetOf(edit)->findChild<QTextEdit*>(); }
    // Where the character at position is drawn, inside the edit's viewport.
    QPoint pointOf(int position) {
        QTextCursor c(widget()->document());
        c.setPosition(position);
        QRect r = widget()->cursorRect(c);
        return QPoint(r.left() + 3, r.center().y());
    }
    void click(int position) {
        QTest::mousePress(widget()->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(position));
        QTest::mouseRelease(widget()->viewport(), Qt::LeftButton, Qt::NoModifier,
                            pointOf(position));
    }

    LinkParent handler;
    KvWindow parent;
    HWND edit = nullptr;
};

// A source of bytes for EM_STREAMIN that gives at most `step` bytes a call, then fails when
// failAfter bytes went out.
struct Source {
    std::string data;
    size_t at = 0;
    LONG step = 3;
    size_t failAfter = SIZE_MAX;
    int calls = 0;

    static DWORD give(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb) {
        auto* s = reinterpret_cast<Source*>(cookie);
        s->calls++;
        if (s->at >= s->failAfter) {
            *pcb = 0;
            return 42;
        }
        const size_t n = std::min({static_cast<size_t>(cb), static_cast<size_t>(s->step),
                                   s->data.size() - s->at});
        std::memcpy(buffer, s->data.data() + s->at, n);
        s->at += n;
        *pcb = static_cast<LONG>(n);
        return 0;
    }
};

} // namespace

TEST_F(RichEdit, TextSelectionAndRanges) {
    setText("Hello world\r\nline two");
    EXPECT_EQ("Hello world\nline two", text());
    EXPECT_EQ(20, send(WM_GETTEXTLENGTH));
    // A paragraph end is one character.
    EXPECT_EQ("line", range(12, 16));
    EXPECT_EQ("world\nline", range(6, 16));
    EXPECT_EQ("two", range(17, -1));
    EXPECT_EQ("two", range(17, 500));

    select(6, 11);
    CHARRANGE s = selection();
    EXPECT_EQ(6, s.cpMin);
    EXPECT_EQ(11, s.cpMax);
    char selected[64] = {};
    EXPECT_EQ(5, send(EM_GETSELTEXT, 0, selected));
    EXPECT_STREQ("world", selected);
    send(EM_REPLACESEL, 0, "there");
    EXPECT_EQ("Hello there\nline two", text());

    // Whole selection, out-of-range ends clamped, -1 drops the selection.
    select(0, -1);
    EXPECT_EQ(20, selection().cpMax);
    select(5, 1000);
    EXPECT_EQ(5, selection().cpMin);
    EXPECT_EQ(20, selection().cpMax);
    select(-1, 3);
    EXPECT_EQ(selection().cpMin, selection().cpMax);

    // Positions count characters, not bytes.
    setText("a\xC3\xA9\xE2\x82\xAC" "b");
    EXPECT_EQ("\xC3\xA9\xE2\x82\xAC", range(1, 3));
    EXPECT_EQ("b", range(3, 4));

    // A small buffer gets a cut, terminated text.
    char small[4];
    EXPECT_EQ(3, send(WM_GETTEXT, sizeof small, small));
    EXPECT_STREQ("a\xC3\xA9", small);
}

TEST_F(RichEdit, RichTextAndPlainTextMode) {
    setText("{\\rtf1 a\\b b\\b0 c\\par {\\i d}}");
    EXPECT_EQ("abc\nd", text());
    EXPECT_EQ(".b.|.", shape(CFE_BOLD, 'b'));
    EXPECT_EQ("...|i", shape(CFE_ITALIC, 'i'));
    // The mode changes only while the control is empty.
    EXPECT_NE(0, send(EM_SETTEXTMODE, TM_PLAINTEXT));
    EXPECT_EQ(static_cast<LRESULT>(TM_RICHTEXT), send(EM_GETTEXTMODE));
    setText("");
    EXPECT_EQ(0, send(EM_SETTEXTMODE, TM_PLAINTEXT));
    EXPECT_EQ(static_cast<LRESULT>(TM_PLAINTEXT), send(EM_GETTEXTMODE));
    setText("{\\rtf1 a\\b b\\b0 c}");
    EXPECT_EQ("abc", text());
    EXPECT_EQ("...", shape(CFE_BOLD, 'b'));
}

TEST_F(RichEdit, CharacterFormatOnSelectionAndAll) {
    setText("abcdef");
    CHARFORMATA bold{};
    bold.cbSize = sizeof bold;
    bold.dwMask = CFM_BOLD;
    bold.dwEffects = CFE_BOLD;
    select(2, 4);
    ASSERT_TRUE(send(EM_SETCHARFORMAT, SCF_SELECTION, &bold));
    EXPECT_EQ("..bb..", shape(CFE_BOLD, 'b'));

    CHARFORMATA all{};
    all.cbSize = sizeof all;
    all.dwMask = CFM_ITALIC | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
    all.dwEffects = CFE_ITALIC | CFE_STRIKEOUT;
    all.yHeight = 280; // 14 points
    all.crTextColor = RGB(200, 10, 20);
    std::strcpy(all.szFaceName, "DejaVu Serif");
    select(0, 1);
    ASSERT_TRUE(send(EM_SETCHARFORMAT, SCF_ALL, &all));
    for (LONG i : {0, 3, 5}) {
        SCOPED_TRACE(i);
        CHARFORMATA cf = formatAt(i);
        EXPECT_TRUE(cf.dwEffects & CFE_ITALIC);
        EXPECT_TRUE(cf.dwEffects & CFE_STRIKEOUT);
        EXPECT_FALSE(cf.dwEffects & CFE_AUTOCOLOR);
        EXPECT_EQ(280, cf.yHeight);
        EXPECT_EQ(RGB(200, 10, 20), cf.crTextColor);
        EXPECT_STREQ("DejaVu Serif", cf.szFaceName);
    }
    // Setting all keeps what the selection had: still bold in the middle only.
    EXPECT_EQ("..bb..", shape(CFE_BOLD, 'b'));

    CHARFORMATA autoColour{};
    autoColour.cbSize = sizeof autoColour;
    autoColour.dwMask = CFM_COLOR;
    autoColour.dwEffects = CFE_AUTOCOLOR;
    send(EM_SETCHARFORMAT, SCF_ALL, &autoColour);
    EXPECT_TRUE(formatAt(1).dwEffects & CFE_AUTOCOLOR);
}

TEST_F(RichEdit, StreamInKeepsWhatArrived) {
    // Small blocks: escapes and words cut between calls still read whole.
    Source rtf{"{\\rtf1 x\\b y\\'e9\\u8364?\\b0 z}"};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&rtf), 0, &Source::give};
    EXPECT_EQ(5, send(EM_STREAMIN, SF_RTF, &stream));
    EXPECT_EQ(0u, stream.dwError);
    EXPECT_EQ("xy\xC3\xA9\xE2\x82\xAC" "z", text());
    EXPECT_EQ(".bbb.", shape(CFE_BOLD, 'b'));
    EXPECT_GT(rtf.calls, 10);

    // Plain text keeps braces; an error ends the stream with the text so far.
    Source failing{"{plain} text that breaks off", 0, 5, 10};
    stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&failing), 0, &Source::give};
    EXPECT_EQ(10, send(EM_STREAMIN, SF_TEXT, &stream));
    EXPECT_EQ(42u, stream.dwError);
    EXPECT_EQ("{plain} te", text());

    // Into the selection only.
    select(1, 6);
    Source middle{"X"};
    stream = EDITSTREAM{reinterpret_cast<DWORD_PTR>(&middle), 0, &Source::give};
    send(EM_STREAMIN, SF_TEXT | SFF_SELECTION, &stream);
    EXPECT_EQ("{X} te", text());
}

TEST_F(RichEdit, StreamInFromFilesAcrossTheirEnd) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("richedit-" + std::to_string(getpid()));
    // Two whole blocks and a part: the last read meets the end with bytes to deliver.
    std::string content;
    for (int i = 0; content.size() < 2 * 4096 + 1000; i++) {
        content += "line " + std::to_string(i) + "\n";
    }
    std::ofstream(path, std::ios::binary) << content;
    {
        KvFile file;
        file.open(path.c_str(), false);
        EDITSTREAM stream = KvEditStreamFile::make(file);
        send(EM_STREAMIN, SF_TEXT, &stream);
        EXPECT_EQ(0u, stream.dwError);
        EXPECT_EQ(content, text());
    }
    {
        // A file exactly one block long: the end arrives with nothing left to deliver.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, 'q');
        KvFile file;
        file.open(path.c_str(), false);
        EDITSTREAM stream = KvEditStreamFile::make(file);
        send(EM_STREAMIN, SF_TEXT, &stream);
        EXPECT_EQ(std::string(4096, 'q'), text());
    }
    {
        // A read that fails otherwise ends the stream with an error.
        KvFile closed;
        EDITSTREAM stream = KvEditStreamFile::make(closed);
        send(EM_STREAMIN, SF_TEXT, &stream);
        EXPECT_EQ(KvEditStreamFile::STREAM_ERROR, stream.dwError);
        EXPECT_EQ("", text());
    }
    fs::remove(path);
}

TEST_F(RichEdit, UrlDetectionMarksLinkRuns) {
    struct Case {
        const char* text;
        const char* links;
    };
    const Case cases[] = {
        {"see http://example.org/x. ok", "....LLLLLLLLLLLLLLLLLLLL...."},
        {"HTTPS://A.B", "LLLLLLLLLLL"},
        {"WWW.example.org", "LLLLLLLLLLLLLLL"},
        {"mail mailto:a@b.c", ".....LLLLLLLLLLLL"},
        {"ftp://h/p\nnext", "LLLLLLLLL|...."},
        {"xhttp://a 1www.b", "................"},
        {"www. http:// mailto:", "...................."},
        {"(www.a.b) <https://c>", ".LLLLLLL...LLLLLLLLL."},
    };
    send(EM_AUTOURLDETECT, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setText(c.text);
        EXPECT_EQ(c.links, shape(CFE_LINK, 'L'));
    }
    // Text typed later is scanned too; switching detection off takes the links back.
    setText("go ");
    select(3, 3);
    send(EM_REPLACESEL, 0, "www.x.org");
    EXPECT_EQ("...LLLLLLLLL", shape(CFE_LINK, 'L'));
    select(3, 4);
    send(EM_REPLACESEL, 0, "v");
    EXPECT_EQ("............", shape(CFE_LINK, 'L'));
    setText("www.x.org");
    send(EM_AUTOURLDETECT, FALSE);
    EXPECT_EQ(".........", shape(CFE_LINK, 'L'));
}

TEST_F(RichEdit, LeftPressOnLinkNotifiesParent) {
    send(EM_AUTOURLDETECT, TRUE);
    setText("go to https://example.org/ now");
    // Without the event mask bit the parent hears nothing.
    click(10);
    EXPECT_TRUE(handler.links.empty());

    send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(ENM_LINK));
    EXPECT_EQ(static_cast<LRESULT>(ENM_LINK), send(EM_GETEVENTMASK));
    click(2);
    EXPECT_TRUE(handler.links.empty());
    click(10);
    ASSERT_EQ(2u, handler.links.size());
    EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDOWN), handler.links[0].msg);
    EXPECT_EQ(static_cast<UINT>(WM_LBUTTONUP), handler.links[1].msg);
    const ENLINK& link = handler.links[0];
    EXPECT_EQ(edit, link.nmhdr.hwndFrom);
    EXPECT_EQ(EDIT_ID, link.nmhdr.idFrom);
    EXPECT_EQ(6, link.chrg.cpMin);
    EXPECT_EQ(26, link.chrg.cpMax);
    EXPECT_EQ("https://example.org/", handler.texts[0]);
}

// What a press on each link text opens: only web and mail addresses reach the desktop.
TEST_F(RichEdit, PressedLinksOpenOnlyWebAndMail) {
    RecordingOpener opener;
    handler.follow = true;
    send(EM_AUTOURLDETECT, TRUE);
    send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(ENM_LINK));
    // Texts marked as links by a document (RTF fields are not followed, so the document's own
    // anchors stand in) reach the parent as they are; the opener decides.
    const std::string refused[] = {"file:///bin/sh", "-x", "javascript:x", "--help", "/bin/sh"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        setText("");
        QTextCursor c(widget()->document());
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(text));
        c.insertText(QString::fromStdString(text), f);
        click(1);
        ASSERT_FALSE(handler.texts.empty());
        EXPECT_EQ(text, handler.texts.back());
    }
    // Nothing was started for them: the first allowed link is the first line recorded.
    setText("www.example.org");
    click(2);
    EXPECT_EQ("http://www.example.org\n", opener.waitFor(1));
    setText("https://example.org/");
    click(2);
    EXPECT_EQ("http://www.example.org\nhttps://example.org/\n", opener.waitFor(2));
}

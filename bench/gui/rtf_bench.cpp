// Loading a 1 MiB rich-text document: our reader alone, and the whole load into a "RICHEDIT20A"
// window by EM_STREAMIN, next to Qt's own rich-text import (the same text and formatting as
// HTML into a QTextEdit) and a plain-text load of the same characters.
// Prints one line per case: "<case> <milliseconds>", medians of alternating rounds.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvbase/gui/KvRichEditTypes.h"
#include "kvbase/gui/KvRtfReader.h"
#include "kvbase/gui/KvWindow.h"
#include "kvbase/gui/platform/KvwRichEdit.h"
#include "kvbase/gui/platform/KvwWindow.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The same document three ways: rich text, HTML and plain text. Paragraphs of a few sentences
// with bold, italic and coloured words, escaped and Unicode characters.
struct Document {
    // rtf is what the reader and the rich edit parse; html and plain carry the same paragraphs for
    // the two Qt loads.
    std::string rtf, html, plain;
};

// Appends whole paragraphs until the RTF reaches bytes, so it ends over the target by less than
// one paragraph plus the closing brace. html and plain get the same number of paragraphs but have
// their own lengths.
Document makeDocument(size_t bytes) {
    Document d;
    // Header with two fonts and a colour table. The table's leading empty entry makes \cf1 and
    // \cf2 below refer to the red and the blue entries.
    d.rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
            "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}\n";
    d.html = "<html><body>";
    for (int p = 0; d.rtf.size() < bytes; p++) {
        d.rtf += "\\pard\\f0\\fs20 Paragraph " + std::to_string(p) + ": plain words, ";
        d.html += "<p style=\"font-family:Arial;font-size:10pt\">Paragraph " + std::to_string(p) +
                  ": plain words, ";
        d.plain += "Paragraph " + std::to_string(p) + ": plain words, ";
        // The bookmark group has no counterpart in html or plain.
        d.rtf += "{\\b bold words} and {\\i italic ones}, {\\cf1 red} {\\f1\\cf2 blue serif}, "
                 "caf\\'e9 \\u8364? 12,50 \\emdash  a {\\*\\bkmkstart m" + std::to_string(p) +
                 "}longer tail of ordinary text to make the paragraph wrap over a line or two "
                 "in the window.\\par\n";
        d.html += "<b>bold words</b> and <i>italic ones</i>, <span style=\"color:#c80000\">red"
                  "</span> <span style=\"font-family:'Times New Roman';color:#0000a0\">blue serif"
                  "</span>, caf&eacute; &euro; 12,50 &mdash; a longer tail of ordinary text to "
                  "make the paragraph wrap over a line or two in the window.</p>\n";
        d.plain += "bold words and italic ones, red blue serif, caf\xC3\xA9 \xE2\x82\xAC 12,50 "
                   "\xE2\x80\x94 a longer tail of ordinary text to make the paragraph wrap over a "
                   "line or two in the window.\n";
    }
    d.rtf += "}";
    d.html += "</body></html>";
    return d;
}

// Hands a string to EM_STREAMIN; data is the text and at is how much of it has been handed out so
// far.
struct Source {
    const std::string* data;
    size_t at;
    // EDITSTREAM callback: copies up to cb bytes from at, advances at and reports the count
    // through pcb; returning 0 means no error. Once at reaches the end, n is 0, which ends the
    // stream. For 1,050,000 bytes and a cb of 4096, 256 full calls give 1,048,576 bytes, the next
    // gives 1,424 and the one after that gives 0.
    static DWORD give(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb) {
        auto* s = reinterpret_cast<Source*>(cookie);
        const size_t n = std::min(static_cast<size_t>(cb), s->data->size() - s->at);
        std::memcpy(buffer, s->data->data() + s->at, n);
        s->at += n;
        *pcb = static_cast<LONG>(n);
        return 0;
    }
};

double millis(const std::function<void()>& body) {
    QElapsedTimer t;
    t.start();
    body();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    KvSystem::startup("RtfBench", argc, argv);
    // 1 << 20 asks for 1,048,576 bytes of RTF.
    const Document doc = makeDocument(1 << 20);
    // Sizes go to stderr, so stdout holds only the result lines.
    std::fprintf(stderr, "rtf %zu bytes, html %zu bytes, text %zu bytes\n", doc.rtf.size(),
                 doc.html.size(), doc.plain.size());

    KvWindow top;
    top.create(nullptr, "bench", nullptr, KvWindow::StyleFramed, 0, 0, 600, 400);
    // The rich edit and the QTextEdit are created and shown once, before any round, and reused by
    // every round.
    HWND edit = kvw::CreateWindowExA(0, kvw::RICHEDIT_CLASS, "", WS_CHILD | WS_VISIBLE | 0x0004,
                                     0, 0, 600, 400, top.getWindowHandle(), nullptr, nullptr,
                                     nullptr);
    auto* qtEdit = new QTextEdit;
    qtEdit->resize(600, 400);
    top.showWindow();
    qtEdit->show();
    QApplication::processEvents();

    const int rounds = 5;
    std::vector<double> reader, stream, html, plain;
    size_t characters = 0;
    // Each round runs the four cases in the same order, and each sample goes into its own vector.
    for (int r = 0; r < rounds; r++) {
        reader.push_back(millis([&] {
            // A fresh reader parses the whole RTF every round; its text length is kept as the
            // visible result.
            KvRtfReader rtf;
            rtf.read(doc.rtf.data(), doc.rtf.size());
            characters = rtf.getText().size();
        }));
        stream.push_back(millis([&] {
            // Each round gets a fresh Source starting at 0. EM_STREAMIN with SF_RTF and no
            // selection flag replaces the whole content, so every round loads the full document
            // again.
            Source source{&doc.rtf, 0};
            EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&source), 0, &Source::give};
            kvw::SendMessageA(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
            // Flushes the events the new content causes, so layout falls inside the timing; the
            // two Qt cases do the same.
            QApplication::processEvents();
        }));
        html.push_back(millis([&] {
            qtEdit->setHtml(QString::fromUtf8(doc.html.data(), static_cast<qsizetype>(doc.html.size())));
            QApplication::processEvents();
        }));
        plain.push_back(millis([&] {
            qtEdit->setPlainText(QString::fromUtf8(doc.plain.data(),
                                                   static_cast<qsizetype>(doc.plain.size())));
            QApplication::processEvents();
        }));
    }
    // Character count from the last reader round.
    std::fprintf(stderr, "%zu characters\n", characters);
    std::printf("rtf-reader-1MiB %.1f\n", median(reader));
    std::printf("richedit-streamin-1MiB %.1f\n", median(stream));
    std::printf("qt-html-import-same-text %.1f\n", median(html));
    std::printf("qt-plain-text-same-text %.1f\n", median(plain));
    delete qtEdit;
    return 0;
}

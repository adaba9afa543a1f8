#ifndef KVBASE_GUI_KVRTFREADER_H
#define KVBASE_GUI_KVRTFREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvbase/gui/KvWinTypes.h"

// Reads a rich-text document from a buffer into plain text and character-formatting runs.
// Any thread; one object per document. It never throws and never reads past the buffer: bad
// input (unbalanced braces, bad escapes, a truncated \bin, \' or \u) gives the text read so far.
// Groups nested deeper than MAX_DEPTH keep their text but lose their formatting, so the state
// stack stays bounded whatever the input. Destinations the control does not show (\* groups,
// pictures, document information, style and list tables) are skipped.
//
// The text is UTF-16 so that run offsets are the edit control's character positions: a
// paragraph end is one '\n', a line break U+2028, \tab a tab.
class KvRtfReader {
public:
    static constexpr int MAX_DEPTH = 100;

    struct Format {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        // Half points (\fs); 0 when the document gave none.
        int halfPoints = 0;
        // From the colour table (\cf); none for entry 0 and unknown entries.
        bool hasColor = false;
        COLORREF color = 0;
        // From the font table (\f); empty when unknown.
        std::string font;

        bool operator==(const Format&) const = default;
    };

    struct Run {
        size_t start;
        size_t length;
        Format format;
    };

    // True when data starts like a rich-text document ("{\rtf", leading white space allowed).
    static bool isRichText(const char* data, size_t size);

    // Reads the document; false (nothing read) when it does not look like one.
    bool read(const char* data, size_t size);

    const std::u16string& getText() const { return text; }
    // Runs in text order, covering the whole text, adjacent runs differing in format.
    const std::vector<Run>& getRuns() const { return runs; }

private:
    struct State {
        bool bold = false, italic = false, underline = false, strike = false;
        int halfPoints = 0;
        int color = 0;
        int font = -1;
        int skipAfterUnicode = 1;
        // What the group's text is: shown, skipped, or a table entry being read.
        enum Destination : uint8_t { TEXT, SKIP, FONTS, COLORS } destination = TEXT;
    };

    State::Destination destination() const;
    void controlWord(std::string_view word, bool hasParam, int64_t param);
    // \* and hidden destinations: the rest of the group is dropped.
    void hide();
    void commitFont();
    void put(char16_t c);
    void putByte(unsigned char b);
    void finish();

    State state;
    std::vector<State> stack;
    // Groups opened beyond MAX_DEPTH, and the first of them that is hidden (0: none).
    int overflow = 0;
    int skipFrom = 0;
    // Characters still to drop after \u.
    int64_t pendingSkip = 0;

    std::u16string text;
    std::vector<Run> runs;
    // Font table entries (index, name) in document order; colour table entries (0 is "auto").
    std::vector<std::pair<int, std::string>> fonts;
    int currentFont = -1;
    int defaultFont = -1;
    std::string fontName;
    std::vector<COLORREF> colors;
    int red = 0, green = 0, blue = 0;

    // Where the character state changed while reading: text offset and state.
    std::vector<std::pair<size_t, State>> marks;
};

#endif

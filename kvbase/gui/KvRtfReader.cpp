/*
 * Turns RTF into plain text and runs of formatting. read scans the bytes once, pushing a State per
 * group, and sends control words to controlWord and characters to putByte or put. The current
 * destination decides whether characters become text, font names, colour entries, or nothing. put
 * marks each change of formatting, and finish turns the marks into runs resolved against the font
 * and colour tables, merging neighbours that come out the same. Groups deeper than MAX_DEPTH are
 * only counted in overflow, and skipFrom remembers the overflow level where an ignorable group
 * began.
 */
#include "kvbase/gui/KvRtfReader.h"

#include <algorithm>
#include <string_view>

namespace {

// Windows-1252 at 0x80-0x9F; the five unassigned bytes keep their C1 code point.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their value as the code point; only 0x80-0x9F go through
// the table.
char16_t fromCp1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? CP1252_HIGH[b - 0x80] : static_cast<char16_t>(b);
}

// Encodes one UTF-16 unit, dropping surrogate halves. Example: 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// -1 marks a character that is no hex digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Groups whose content is no visible text of the document.
bool isHiddenDestination(std::string_view w) {
    static constexpr std::string_view names[] = {
        "pict", "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "object", "themedata", "colorschememapping",
        "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
        "datastore", "fldinst", "filetbl", "revtbl", "annotation", "atnid", "atnauthor", "falt",
        "panose", "nonshppict", "shpinst", "txe", "xe", "tc", "private", "pgdsctbl"};
    // Exact, case-sensitive match against the list.
    return std::find(std::begin(names), std::end(names), w) != std::end(names);
}

bool sameFormat(const KvRtfReader::Format& a, const KvRtfReader::Format& b) {
    return a == b;
}

// Parameters beyond any meaningful value saturate instead of overflowing.
constexpr int64_t PARAM_LIMIT = 1000000000000LL;

} // namespace

// A UTF-8 byte order mark and leading white space are allowed, so "  {\rtf1" passes; i never
// exceeds size, so size - i cannot wrap.
bool KvRtfReader::isRichText(const char* data, size_t size) {
    size_t i = 0;
    if (size >= 3 && std::string_view(data, 3) == "\xEF\xBB\xBF") {
        i = 3;
    }
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) {
        i++;
    }
    return size - i >= 5 && std::string_view(data + i, 5) == "{\\rtf";
}

bool KvRtfReader::read(const char* data, size_t size) {
    // Every piece of state is reset, so one reader can parse several documents in turn.
    state = State();
    stack.clear();
    overflow = 0;
    skipFrom = 0;
    pendingSkip = 0;
    text.clear();
    runs.clear();
    fonts.clear();
    currentFont = -1;
    defaultFont = -1;
    fontName.clear();
    colors.clear();
    red = green = blue = 0;
    marks.clear();
    if (data == nullptr || !isRichText(data, size)) {
        return false;
    }
    size_t i = 0;
    // Anything before the first brace is ignored.
    while (i < size && data[i] != '{') {
        i++;
    }
    while (i < size) {
        const char c = data[i];
        if (c == '{') {
            i++;
            pendingSkip = 0;
            // Past the depth bound, the group is counted instead of pushed, and state stays that
            // of the outer group.
            if (stack.size() >= static_cast<size_t>(MAX_DEPTH)) {
                overflow++;
            } else {
                stack.push_back(state);
            }
        } else if (c == '}') {
            i++;
            pendingSkip = 0;
            if (overflow > 0) {
                // Closing the overflowed group where skipping began ends the skipping.
                if (overflow == skipFrom) {
                    skipFrom = 0;
                }
                overflow--;
                continue;
            }
            // A font-table entry without its closing semicolon is kept when the group closes.
            if (state.destination == State::FONTS) {
                commitFont();
            }
            if (stack.empty()) {
                break;
            }
            state = stack.back();
            stack.pop_back();
            // Closing the outermost group ends the parse; data after it is ignored.
            if (stack.empty()) {
                break; // the document's own group is closed
            }
        } else if (c == '\\') {
            // A lone backslash at the very end stops the parse.
            if (i + 1 >= size) {
                break;
            }
            const char next = data[i + 1];
            if (isLetter(next)) {
                size_t j = i + 1;
                while (j < size && isLetter(data[j])) {
                    j++;
                }
                // Longer words are no word of the format; they stay unknown.
                std::string_view word(data + i + 1, std::min<size_t>(j - i - 1, 32));
                if (j - i - 1 > 32) {
                    // Its parameter is still read and consumed below; the empty word matches
                    // nothing.
                    word = std::string_view();
                }
                bool hasParam = false;
                int64_t param = 0;
                bool negative = false;
                // A minus counts only when a digit follows it.
                if (j + 1 < size && data[j] == '-' && isDigit(data[j + 1])) {
                    negative = true;
                    j++;
                }
                while (j < size && isDigit(data[j])) {
                    hasParam = true;
                    // Saturates at PARAM_LIMIT; param * 10 stays within int64_t, since param never
                    // exceeds the limit.
                    param = std::min(param * 10 + (data[j] - '0'), PARAM_LIMIT);
                    j++;
                }
                if (negative) {
                    param = -param;
                }
                // One space after a control word is its delimiter, not text.
                if (j < size && data[j] == ' ') {
                    j++;
                }
                i = j;
                if (word == "bin") {
                    // Raw bytes follow; a count past the end means a cut document.
                    if (hasParam && param > 0) {
                        if (static_cast<uint64_t>(param) > size - i) {
                            break;
                        }
                        i += static_cast<size_t>(param);
                    }
                    if (pendingSkip > 0) {
                        pendingSkip--;
                    }
                    continue;
                }
                if (pendingSkip > 0) {
                    pendingSkip--;
                    continue;
                }
                controlWord(word, hasParam, param);
            } else if (next == '\'') {
                // \'hh needs four bytes; fewer means a cut document.
                if (size - i < 4) {
                    break;
                }
                int high = hexValue(data[i + 2]);
                int low = hexValue(data[i + 3]);
                if (high < 0 || low < 0) {
                    // Not an escape after all: the characters after it are read as text.
                    i += 2;
                    continue;
                }
                i += 4;
                if (pendingSkip > 0) {
                    pendingSkip--;
                    continue;
                }
                putByte(static_cast<unsigned char>(high * 16 + low));
            } else {
                i += 2;
                if (pendingSkip > 0) {
                    pendingSkip--;
                    continue;
                }
                switch (next) {
                // \* makes the rest of the group ignorable.
                case '*': hide(); break;
                case '{':
                case '}':
                case '\\': putByte(static_cast<unsigned char>(next)); break;
                case '~': put(0x00A0); break;
                case '_': put(0x2011); break;
                case '\t': put(u'\t'); break;
                case '\r':
                case '\n': put(u'\n'); break;
                default: break; // \- optional hyphen, \| and the rest show nothing
                }
            }
        } else if (c == '\r' || c == '\n') {
            i++;
        } else {
            i++;
            if (pendingSkip > 0) {
                pendingSkip--;
                continue;
            }
            putByte(static_cast<unsigned char>(c));
        }
    }
    // Runs in the file are built even when the document's closing brace is missing.
    finish();
    return true;
}

KvRtfReader::State::Destination KvRtfReader::destination() const {
    // Inside overflowed groups state cannot change, so skipFrom stands for SKIP until that group
    // closes.
    return skipFrom != 0 ? State::SKIP : state.destination;
}

void KvRtfReader::hide() {
    if (overflow > 0) {
        // An overflowed group's state is not restored on close, so the skip is recorded by level;
        // the first level set is kept.
        if (skipFrom == 0 && state.destination != State::SKIP) {
            skipFrom = overflow;
        }
    } else {
        state.destination = State::SKIP;
    }
}

void KvRtfReader::commitFont() {
    // Trims spaces; an empty name or a name before any \f number is dropped.
    size_t b = fontName.find_first_not_of(' ');
    size_t e = fontName.find_last_not_of(' ');
    if (currentFont >= 0 && b != std::string::npos) {
        fonts.emplace_back(currentFont, fontName.substr(b, e - b + 1));
    }
    fontName.clear();
}

void KvRtfReader::controlWord(std::string_view word, bool hasParam, int64_t param) {
    const State::Destination dest = destination();
    // No parameter or a non-zero one turns an effect on, so \b0 turns bold off.
    const bool on = !hasParam || param != 0;
    if (word == "u") {
        // The character, then its stand-in for readers without Unicode, which is dropped.
        if (param >= -32768 && param <= 65535) {
            put(static_cast<char16_t>(param < 0 ? param + 65536 : param));
        }
        pendingSkip = state.skipAfterUnicode;
        return;
    }
    if (word == "fonttbl" || word == "colortbl") {
        // A table inside an ignorable or overflowed group is hidden, not read.
        if (overflow > 0 || dest == State::SKIP) {
            hide();
            return;
        }
        if (word == "fonttbl") {
            state.destination = State::FONTS;
            currentFont = -1;
            fontName.clear();
        } else {
            state.destination = State::COLORS;
            colors.clear();
            red = green = blue = 0;
        }
        return;
    }
    if (isHiddenDestination(word)) {
        hide();
        return;
    }
    if (dest == State::SKIP) {
        return;
    }
    if (dest == State::FONTS) {
        if (word == "f" && hasParam && param >= 0 && param <= 0x7FFFFFFF) {
            commitFont();
            currentFont = static_cast<int>(param);
        }
        return;
    }
    if (dest == State::COLORS) {
        // Clamped to 0-255; a word without a parameter gives 0.
        int v = static_cast<int>(std::clamp<int64_t>(param, 0, 255));
        if (word == "red") {
            red = v;
        } else if (word == "green") {
            green = v;
        } else if (word == "blue") {
            blue = v;
        }
        return;
    }
    // Text: breaks and special characters first; these are kept even beyond the depth bound.
    static constexpr std::pair<std::string_view, char16_t> characters[] = {
        {"par", u'\n'},     {"sect", u'\n'},    {"row", u'\n'},       {"line", 0x2028},
        {"tab", u'\t'},     {"cell", u'\t'},    {"emdash", 0x2014},   {"endash", 0x2013},
        {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},   {"ldblquote", 0x201C},
        {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}};
    for (const auto& [name, ch] : characters) {
        if (word == name) {
            put(ch);
            return;
        }
    }
    if (word == "uc") {
        state.skipAfterUnicode = static_cast<int>(std::clamp<int64_t>(param, 0, 255));
        return;
    }
    if (word == "deff" && hasParam && param >= 0 && param <= 0x7FFFFFFF) {
        defaultFont = static_cast<int>(param);
        return;
    }
    // Formatting changes past the depth bound are ignored, since no state would undo them at the
    // group's end.
    if (overflow > 0) {
        return;
    }
    if (word == "b") {
        state.bold = on;
    } else if (word == "i") {
        state.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" ||
               word == "uldash" || word == "ulth" || word == "ulwave") {
        state.underline = on;
    } else if (word == "ulnone") {
        state.underline = false;
    } else if (word == "strike" || word == "striked") {
        state.strike = on;
    } else if (word == "fs") {
        // Half points; missing, zero or out-of-range sizes become 0.
        state.halfPoints = hasParam && param > 0 && param <= 3276 ? static_cast<int>(param) : 0;
    } else if (word == "cf") {
        // Index 0 or no parameter means no colour of its own.
        state.color = hasParam && param > 0 && param <= 0x7FFFFFFF ? static_cast<int>(param) : 0;
    } else if (word == "f") {
        state.font = hasParam && param >= 0 && param <= 0x7FFFFFFF ? static_cast<int>(param) : -1;
    } else if (word == "plain") {
        State plain;
        plain.skipAfterUnicode = state.skipAfterUnicode;
        plain.destination = state.destination;
        state = plain;
    }
}

void KvRtfReader::putByte(unsigned char b) {
    switch (destination()) {
    case State::TEXT:
        // Control bytes other than tab never reach the text.
        if (b >= 0x20 || b == '\t') {
            put(fromCp1252(b));
        }
        break;
    case State::FONTS:
        if (b == ';') {
            commitFont();
        } else if (b >= 0x20) {
            appendUtf8(fontName, fromCp1252(b));
        }
        break;
    case State::COLORS:
        if (b == ';') {
            // Each semicolon closes one colour entry, even an empty one, so indexes follow the
            // table's order.
            colors.push_back(RGB(red, green, blue));
            red = green = blue = 0;
        }
        break;
    case State::SKIP: break;
    }
}

void KvRtfReader::put(char16_t c) {
    State::Destination dest = destination();
    if (dest == State::FONTS) {
        appendUtf8(fontName, c);
        return;
    }
    if (dest != State::TEXT) {
        return;
    }
    const State& s = state;
    // A new mark is added only when the formatting differs from the last mark; other State fields
    // are not compared.
    if (marks.empty()) {
        marks.emplace_back(text.size(), s);
    } else {
        const State& m = marks.back().second;
        if (m.bold != s.bold || m.italic != s.italic || m.underline != s.underline ||
            m.strike != s.strike || m.halfPoints != s.halfPoints || m.color != s.color ||
            m.font != s.font) {
            marks.emplace_back(text.size(), s);
        }
    }
    text += c;
}

void KvRtfReader::finish() {
    for (size_t k = 0; k < marks.size(); k++) {
        const size_t start = marks[k].first;
        const size_t end = k + 1 < marks.size() ? marks[k + 1].first : text.size();
        // Marks that cover no characters add no run.
        if (end <= start) {
            continue;
        }
        const State& s = marks[k].second;
        Format f;
        f.bold = s.bold;
        f.italic = s.italic;
        f.underline = s.underline;
        f.strike = s.strike;
        f.halfPoints = s.halfPoints;
        // Colour 0 and indexes past the table give no colour.
        if (s.color > 0 && static_cast<size_t>(s.color) < colors.size()) {
            f.hasColor = true;
            f.color = colors[static_cast<size_t>(s.color)];
        }
        // Text without its own font uses the \deff font.
        const int font = s.font >= 0 ? s.font : defaultFont;
        for (const auto& [index, name] : fonts) {
            if (index == font) {
                f.font = name; // the last definition wins
            }
        }
        // Different marks can resolve to equal formats, for instance two font numbers of the same
        // name, so neighbouring runs merge.
        if (!runs.empty() && sameFormat(runs.back().format, f)) {
            runs.back().length += end - start;
        } else {
            runs.push_back(Run{start, end - start, f});
        }
    }
    marks.clear();
}

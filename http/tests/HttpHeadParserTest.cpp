// The head parser on buffers: what a socket delivers in any pieces gives the same head, and the
// parser says exactly which bytes were head.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/HTTPHeadParser.h"

namespace {

// Walks the parser's line list from its first node along `next`, copying each value with its
// explicit length; a parser that kept no lines gives an empty vector.
std::vector<std::string> linesOf(HTTPHeadParser& parser) {
    std::vector<std::string> out;
    for (auto* n = parser.getLines().getFirst(); n != nullptr; n = n->next) {
        out.emplace_back(n->value.c_str(), n->value.length());
    }
    return out;
}

// What one run ends with: the last state, the summed `consumed` counts, the parser's lines and its
// error text, so a whole-input run and split runs can be compared field by field.
struct Outcome {
    HTTPHeadParser::State state;
    size_t headBytes; // consumed over all calls
    std::vector<std::string> lines;
    std::string error;
};

// Feeds `input` cut at `cuts` (ascending offsets), then ends the stream when `close` is set.
Outcome run(const std::string& input, const std::vector<size_t>& cuts, bool close) {
    HTTPHeadParser parser;
    // Only a starting value: `ends` always holds at least `input.size()`, so `feed` runs at least
    // once, even with zero bytes for an empty input.
    HTTPHeadParser::Result r{HTTPHeadParser::State::NEED_MORE, 0};
    size_t used = 0;
    size_t from = 0;
    // The input's size closes the list so the bytes after the last cut are fed too; with no cuts
    // the whole input goes in one `feed`.
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t end : ends) {
        // Each call gets the bytes between the previous end and this one; for a 10-byte input cut
        // at {4} that is [0,4) and then [4,10).
        r = parser.feed(input.data() + from, end - from);
        used += r.consumed;
        from = end;
        // Once a verdict is given nothing more is fed, so `used` counts head bytes only and never
        // the body that follows.
        if (r.state != HTTPHeadParser::State::NEED_MORE) {
            break;
        }
    }
    // `finish` stands for the peer closing, and is only asked for while the parser still waits for
    // more.
    if (close && r.state == HTTPHeadParser::State::NEED_MORE) {
        r = parser.finish();
    }
    // The error text is taken through `c_str`, so it is an empty string when the parser recorded
    // none.
    return {r.state, used, linesOf(parser), parser.getErrorMessage().c_str()};
}

using State = HTTPHeadParser::State;
const std::string bareCR = "Bad HTTP request. Carriage return without line feed.";

} // namespace

// Each case is parsed whole, then cut once at every offset, then fed one byte at a time, and every
// way must end in the same state with the same lines.
TEST(HttpHeadParser, Table) {
    struct Case {
        const char* name;
        std::string input;
        bool close;
        State state;
        size_t headBytes;
        std::vector<std::string> lines;
        std::string error;
    };
    const std::string head = "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\n";
    const Case cases[] = {
        {"body stays", head + "body", false, State::COMPLETE, head.size(),
         {"POST /p HTTP/1.1", "Host: h", "Content-Length: 4"}, ""},
        {"bare line feeds", "GET / HTTP/1.0\nA: b\n\nrest", false, State::COMPLETE, 21,
         {"GET / HTTP/1.0", "A: b"}, ""},
        {"head goes on", "GET / HTTP/1.1\r\nHost:", false, State::NEED_MORE, 21,
         {"GET / HTTP/1.1"}, ""},
        {"peer closed mid-line", "GET / HTTP/1.1\r\nHost:", true, State::COMPLETE, 21,
         {"GET / HTTP/1.1"}, ""},
        {"peer closed at once", "", true, State::COMPLETE, 0, {}, ""},
        {"leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n", false, State::COMPLETE, 2, {}, ""},
        {"bare carriage return", "GET /\rX: y\r\n\r\n", false, State::REFUSED, 0, {}, bareCR},
        {"carriage return cut by the end", "GET /\r", true, State::REFUSED, 6, {}, bareCR},
        {"request line too long", std::string(8193, 'a'), false, State::REFUSED, 0, {},
         "Bad HTTP request. Request line too long."},
        {"header line too long", "GET / HTTP/1.1\r\nX: " + std::string(8190, 'a'), false,
         State::REFUSED, 0, {"GET / HTTP/1.1"}, "Bad HTTP request. Header line too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = run(c.input, {}, c.close);
        EXPECT_EQ(c.state, whole.state);
        // On refusal the consumed count is not compared, so the `headBytes` written in refused
        // cases is never checked.
        if (c.state != State::REFUSED) {
            EXPECT_EQ(c.headBytes, whole.headBytes);
        }
        EXPECT_EQ(c.lines, whole.lines);
        EXPECT_EQ(c.error, whole.error);
        // Every single cut, and byte by byte, end the same way.
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.input.size(); cut++) {
            everyByte.push_back(cut);
            // Inputs of 8193 bytes would need thousands of single-cut runs; cuts past 200 are only
            // added to the byte-by-byte run.
            if (cut > 200) {
                continue; // long inputs: the byte-by-byte run covers the rest
            }
            const Outcome split = run(c.input, {cut}, c.close);
            EXPECT_EQ(whole.state, split.state) << "cut at " << cut;
            EXPECT_EQ(whole.lines, split.lines) << "cut at " << cut;
            if (c.state != State::REFUSED) {
                EXPECT_EQ(whole.headBytes, split.headBytes) << "cut at " << cut;
            }
        }
        // Here the error text is compared too, which the single-cut runs leave out.
        const Outcome bytes = run(c.input, everyByte, c.close);
        EXPECT_EQ(whole.state, bytes.state);
        EXPECT_EQ(whole.lines, bytes.lines);
        EXPECT_EQ(whole.error, bytes.error);
    }
}

// A target too long is 414, header lines beyond their bounds 431, anything else 400.
TEST(HttpHeadParser, RefusalsCarryTheirStatus) {
    // The request line plus 101 header lines is refused by count, while nine lines of about 8000
    // bytes each are refused by their total size.
    std::string hundredAndOne = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; i++) {
        hundredAndOne += "X: v\r\n";
    }
    std::string large = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 9; i++) {
        large += "X: " + std::string(8000, 'v') + "\r\n";
    }
    const std::pair<std::string, unsigned> cases[] = {
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", 414},
        {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), 431},
        {hundredAndOne, 431},
        {large, 431},
        {"GET /\rX\r\n", 400},
    };
    for (const auto& [input, status] : cases) {
        SCOPED_TRACE(status);
        HTTPHeadParser parser;
        // One `feed` of the whole input is enough to reach the refusal; the 431 for a header line
        // without any line end shows the bound applies before the line is complete.
        EXPECT_EQ(State::REFUSED, parser.feed(input.data(), input.size()).state);
        EXPECT_EQ(status, parser.getErrorStatus().getCode());
    }
}

// Once COMPLETE or REFUSED is reached, later calls keep that state and change neither the lines
// nor the error text.
TEST(HttpHeadParser, AVerdictStands) {
    HTTPHeadParser done;
    // "GET /\n\n" is exactly 7 bytes: the request line and the empty line that ends the head.
    EXPECT_EQ(State::COMPLETE, done.feed("GET /\n\n", 7).state);
    const HTTPHeadParser::Result again = done.feed("X: y\n\n", 6);
    EXPECT_EQ(State::COMPLETE, again.state);
    EXPECT_EQ(0u, again.consumed); // the bytes after a head are never taken
    EXPECT_EQ(std::vector<std::string>{"GET /"}, linesOf(done));

    HTTPHeadParser refused;
    // A carriage return followed by 'x' refuses at once; the "\n\n" fed after it, which would
    // otherwise end a head, no longer counts.
    EXPECT_EQ(State::REFUSED, refused.feed("GET /\rx", 7).state);
    EXPECT_EQ(State::REFUSED, refused.feed("\n\n", 2).state);
    EXPECT_EQ(State::REFUSED, refused.finish().state);
    EXPECT_EQ(bareCR, refused.getErrorMessage().c_str());
}

// The scanner of a CGI child's header block, on buffers: the verdict does not depend on how the
// output arrived, only well-formed blocks pass, and a block keeps every byte but its Status line.
#include <string>

#include <gtest/gtest.h>

#include "gateways/CGIHeaderScanner.h"

namespace {

using State = CGIHeaderScanner::State;
using Fault = CGIHeaderScanner::Fault;

const unsigned char* bytes(const std::string& s) {
    // Views the string's bytes, zero bytes included, as the scanner's unsigned input.
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Scans `output` as it grows by `step` bytes at a time.
State scanGrowing(CGIHeaderScanner& scanner, const std::string& output, size_t step) {
    State state = State::NEED_MORE;
    // Each call passes the same buffer from its start with a longer length, not only the new
    // bytes: a 10-byte output with step 7 is scanned at lengths 7 and 10.
    for (size_t length = step; state == State::NEED_MORE; length += step) {
        const size_t n = length < output.size() ? length : output.size();
        state = scanner.scan(bytes(output), n);
        // Once the whole output has been offered the loop stops, so an unfinished block comes back
        // as NEED_MORE instead of looping on.
        if (n == output.size()) {
            break;
        }
    }
    return state;
}

} // namespace

TEST(CgiHeaderScanner, Table) {
    struct Case {
        const char* name;
        std::string output;
        State state;
        Fault fault; // of MALFORMED
        // The offset of the first body byte: in plain, 24 bytes of field plus two line feeds give
        // 26.
        size_t end;  // the rest: of COMPLETE
        unsigned status;
        bool location;
        // The block as it is passed on. Each line ends in CR LF, and the Status line and the
        // server's own Date and Connection fields are removed.
        std::string kept;
    };
    const size_t limit = CGIHeaderScanner::HEADER_LIMIT;
    // A code outside 100 to 599 or of other than three digits is BAD_STATUS. A valid Status sets
    // status even when a Location is present, and location is true whenever a Location field
    // appears, whatever the case of its name.
    const Case cases[] = {
        {"plain", "Content-Type: text/plain\n\nhello", State::COMPLETE, Fault::NONE, 26, 0, false,
         "Content-Type: text/plain\r\n\r\n"},
        {"status and CR LF", "Content-Type: a\r\nStatus: 404 Not Found\r\nX: 1\r\n\r\nmissing",
         State::COMPLETE, Fault::NONE, 48, 404, false, "Content-Type: a\r\nX: 1\r\n\r\n"},
        {"the server's own fields go", "Date: x\nConnection: keep-alive\nX: 1\n\n", State::COMPLETE,
         Fault::NONE, 37, 0, false, "X: 1\r\n\r\n"},
        {"location", "Location: /next\n\n", State::COMPLETE, Fault::NONE, 17, 0, true,
         "Location: /next\r\n\r\n"},
        {"status wins over location", "Status: 303 See Other\nLocation: /n\n\n", State::COMPLETE,
         Fault::NONE, 36, 303, true, "Location: /n\r\n\r\n"},
        {"name case", "STATUS: 599 x\nlocation: /y\n\n", State::COMPLETE, Fault::NONE, 28, 599,
         true, "location: /y\r\n\r\n"},
        {"every token character, tabs and high bytes in values",
         "a1!#$%&'*+-.^_`|~Z:\tcaf\xC3\xA9 x\n\n", State::COMPLETE, Fault::NONE, 29, 0, false,
         "a1!#$%&'*+-.^_`|~Z:\tcaf\xC3\xA9 x\r\n\r\n"},
        {"status without a code", "Status: 20\nX: 1\n\n", State::MALFORMED, Fault::BAD_STATUS, 0, 0,
         false, ""},
        {"status of letters", "X: 1\nStatus: abc\n\n", State::MALFORMED, Fault::BAD_STATUS, 0, 0,
         false, ""},
        {"status of four digits", "Status: 2000\n\n", State::MALFORMED, Fault::BAD_STATUS, 0, 0,
         false, ""},
        {"status above 599", "Status: 999 Odd\n\n", State::MALFORMED, Fault::BAD_STATUS, 0, 0,
         false, ""},
        {"status below 100", "Status: 099\n\n", State::MALFORMED, Fault::BAD_STATUS, 0, 0, false,
         ""},
        {"text first", "just text\nStatus: 500\n\nmore", State::MALFORMED, Fault::NOT_A_FIELD, 0, 0,
         false, ""},
        {"blank in a name", "Content Type: x\n\n", State::MALFORMED, Fault::BAD_NAME, 0, 0, false,
         ""},
        {"separator in a name", "X(y): 1\n\n", State::MALFORMED, Fault::BAD_NAME, 0, 0, false, ""},
        {"empty name", ": x\n\n", State::MALFORMED, Fault::BAD_NAME, 0, 0, false, ""},
        {"folded line", "X: a\n\tY: b\n\n", State::MALFORMED, Fault::BAD_NAME, 0, 0, false, ""},
        // A client may end a line at a lone CR: it must not see a field the block lacks.
        {"lone CR in a value", "X: a\rSet-Cookie: s=1\n\n", State::MALFORMED, Fault::BAD_VALUE, 0,
         0, false, ""},
        {"zero byte in a value", std::string("X: a\0b\n\n", 8), State::MALFORMED, Fault::BAD_VALUE,
         0, 0, false, ""},
        {"no end yet", "Content-Type: text/plain\n", State::NEED_MORE, Fault::NONE, 0, 0, false,
         ""},
        {"beyond the limit", "X: " + std::string(limit, 'v'), State::MALFORMED, Fault::TOO_LONG, 0,
         0, false, ""},
        // Whole lines do not make a longer block acceptable when they come in one read.
        {"whole lines beyond the limit", "X: " + std::string(limit, 'v') + "\n\nbody",
         State::MALFORMED, Fault::TOO_LONG, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The verdict must be the same whether the output comes whole, a byte at a time or seven
        // bytes at a time; an empty output would give a zero step, so it falls back to one.
        for (size_t step :
             {c.output.size() == 0 ? size_t{1} : c.output.size(), size_t{1}, size_t{7}}) {
            SCOPED_TRACE(step);
            CGIHeaderScanner scanner;
            // ASSERT leaves the whole test on a wrong state, since the checks below would then
            // compare the wrong thing.
            ASSERT_EQ(c.state, scanGrowing(scanner, c.output, step));
            // Checked for every state; it must be NONE unless the state is MALFORMED.
            EXPECT_EQ(c.fault, scanner.getFault());
            if (c.state != State::COMPLETE) {
                continue;
            }
            EXPECT_EQ(c.end, scanner.getEnd());
            // interpret sees only the bytes up to getEnd, so body bytes such as hello or missing
            // never reach kept.
            const CGIHeaderScanner::Block block =
                CGIHeaderScanner::interpret(bytes(c.output), scanner.getEnd());
            EXPECT_EQ(c.status, block.status);
            EXPECT_EQ(c.location, block.location);
            EXPECT_EQ(c.kept, std::string(reinterpret_cast<const char*>(block.kept.getBuf()),
                                          block.kept.length()));
        }
    }
}

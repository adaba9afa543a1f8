// The scanner of a CGI child's header block, on buffers: the verdict does not depend on how the
// output arrived, and the block keeps every byte but its Status line.
#include <string>

#include <gtest/gtest.h>

#include "gateways/CGIHeaderScanner.h"

namespace {

using State = CGIHeaderScanner::State;

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Scans `output` as it grows by `step` bytes at a time.
State scanGrowing(CGIHeaderScanner& scanner, const std::string& output, size_t step) {
    State state = State::NEED_MORE;
    for (size_t length = step; state == State::NEED_MORE; length += step) {
        const size_t n = length < output.size() ? length : output.size();
        state = scanner.scan(bytes(output), n);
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
        size_t end;
        unsigned status;
        bool location;
        std::string kept;
    };
    const Case cases[] = {
        {"plain", "Content-Type: text/plain\n\nhello", State::COMPLETE, 26, 0, false,
         "Content-Type: text/plain\r\n\r\n"},
        {"status and CR LF", "Content-Type: a\r\nStatus: 404 Not Found\r\nX: 1\r\n\r\nmissing",
         State::COMPLETE, 48, 404, false, "Content-Type: a\r\nX: 1\r\n\r\n"},
        {"the server's own fields go", "Date: x\nConnection: keep-alive\nX: 1\n\n",
         State::COMPLETE, 37, 0, false, "X: 1\r\n\r\n"},
        {"location", "Location: /next\n\n", State::COMPLETE, 17, 0, true,
         "Location: /next\r\n\r\n"},
        {"status wins over location", "Status: 303 See Other\nLocation: /n\n\n", State::COMPLETE,
         36, 303, true, "Location: /n\r\n\r\n"},
        {"status without a code stays", "Status: 20\nStatus: abc\n\n", State::COMPLETE, 24, 0,
         false, "Status: 20\r\nStatus: abc\r\n\r\n"},
        {"status of four digits stays", "Status: 2000\n\n", State::COMPLETE, 14, 0, false,
         "Status: 2000\r\n\r\n"},
        {"name case", "STATUS: 500 x\nlocation: /y\n\n", State::COMPLETE, 28, 500, true,
         "location: /y\r\n\r\n"},
        {"text first", "just text\nStatus: 500\n\nmore", State::NOT_A_HEADER, 0, 0, false, ""},
        {"blank in a name", "Content Type: x\n\n", State::NOT_A_HEADER, 0, 0, false, ""},
        {"no end yet", "Content-Type: text/plain\n", State::NEED_MORE, 0, 0, false, ""},
        {"beyond the limit", "X: " + std::string(CGIHeaderScanner::HEADER_LIMIT, 'v'),
         State::NOT_A_HEADER, 0, 0, false, ""},
        // Whole lines do not make a longer block acceptable when they come in one read.
        {"whole lines beyond the limit",
         "X: " + std::string(CGIHeaderScanner::HEADER_LIMIT, 'v') + "\n\nbody", State::NOT_A_HEADER,
         0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t step :
             {c.output.size() == 0 ? size_t{1} : c.output.size(), size_t{1}, size_t{7}}) {
            SCOPED_TRACE(step);
            CGIHeaderScanner scanner;
            ASSERT_EQ(c.state, scanGrowing(scanner, c.output, step));
            if (c.state != State::COMPLETE) {
                continue;
            }
            EXPECT_EQ(c.end, scanner.getEnd());
            const CGIHeaderScanner::Block block =
                CGIHeaderScanner::interpret(bytes(c.output), scanner.getEnd());
            EXPECT_EQ(c.status, block.status);
            EXPECT_EQ(c.location, block.location);
            EXPECT_EQ(c.kept, std::string(reinterpret_cast<const char*>(block.kept.getBuf()),
                                          block.kept.length()));
        }
    }
}

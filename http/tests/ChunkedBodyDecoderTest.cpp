// The chunked body decoder on buffers: what a socket delivers in any pieces decodes to the same
// bytes and verdict, the decoder says exactly which bytes were body, and every bound holds.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/ChunkedBodyDecoder.h"

namespace {

using State = ChunkedBodyDecoder::State;

// What one run ended with: the last verdict, the bytes taken summed over every feed call, all
// decoded output joined, and the decoder's status and error text.
struct Outcome {
    State state;
    size_t consumed; // over all calls
    std::string output;
    int status;
    std::string error;
};

// Feeds `input` cut at `cuts` (ascending offsets), emptying the output after each call as the
// caller does, then ends the stream when `close` is set.
Outcome run(const std::string& input, uint64_t limit, const std::vector<size_t>& cuts, bool close) {
    ChunkedBodyDecoder decoder(limit);
    ChunkedBodyDecoder::Result r{State::NEED_MORE, 0};
    Outcome o{State::NEED_MORE, 0, "", 0, ""};
    KvString out;
    size_t from = 0;
    // The input's length closes the list, so the last piece always reaches the end; with no cuts
    // the whole input goes in one call.
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t end : ends) {
        r = decoder.feed(input.data() + from, end - from, out);
        EXPECT_LE(r.consumed, end - from);
        // Framing is dropped and data is copied one for one, so a call's output cannot exceed what
        // it took.
        EXPECT_LE(out.length(), r.consumed) << "more decoded than taken";
        o.output.append(out.c_str(), out.length());
        out.truncate(0);
        o.consumed += r.consumed;
        from = end;
        // After a verdict the remaining pieces are not fed, so consumed counts only the bytes up
        // to where the decoder stopped.
        if (r.state != State::NEED_MORE) {
            break;
        }
    }
    // The end of the stream is signalled only to a decoder still waiting, and it must take no
    // bytes; in every closing case below the verdict becomes "ended early".
    if (close && r.state == State::NEED_MORE) {
        r = decoder.finish();
        EXPECT_EQ(0u, r.consumed);
    }
    // The decoder's own count must match the bytes the caller collected across all calls.
    EXPECT_EQ(o.output.size(), decoder.getDecodedSize());
    o.state = r.state;
    o.status = decoder.getStatus();
    o.error = decoder.getErrorMessage().c_str();
    return o;
}

// Compared exactly against getErrorMessage().
const std::string malformed = "Bad HTTP request. Malformed chunked body.";
const std::string outOfRange = "Bad HTTP request. Chunk size out of range.";
const std::string bareCR = "Bad HTTP request. Carriage return without line feed.";
const std::string early = "Bad HTTP request. Chunked body ended early.";
const std::string tooLarge = "Request body too large.";
// 1048576 bytes, far above every body here, so most cases never meet the limit.
constexpr uint64_t MiB = 1 << 20;

} // namespace

TEST(ChunkedBodyDecoder, Table) {
    struct Case {
        const char* name;
        std::string input;
        uint64_t limit;
        bool close;
        State state;
        size_t consumed;
        std::string output;
        int status;
        std::string error;
    };
    // Two five-byte chunks and the final chunk: 25 bytes, 10 of them data.
    const std::string body = "5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n";
    // Two plus 4094 characters make a size line of 4096 before its line end, which is accepted;
    // one more character is refused once 4096 bytes are taken.
    const std::string longExtension = "1;" + std::string(4094, 'x'); // the line at its bound
    // 3 + 65530 + 2 = 65535 bytes. The bare line feed that ends the trailer brings it to 65536,
    // which is accepted, while a CR LF ending goes one past and is refused after the CR.
    const std::string trailer = "A: " + std::string(65536 - 6, 'b') + "\r\n"; // with "\n" below
    // Limit example: with limit 9 the first chunk's 5 bytes pass, but the second's 5 would make
    // 10. The decoder refuses after taking 11 bytes (the first chunk's 10 plus the size digit) and
    // has emitted only "hello".
    const Case cases[] = {
        {"rest is not ours", "5\r\nhello\r\n0\r\n\r\nGET", MiB, false, State::COMPLETE, 15, "hello",
         0, ""},
        {"hex of both cases", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n", MiB, false,
         State::COMPLETE, 36, "0123456789abcdefghijk", 0, ""},
        {"bare line feeds", "3\nabc\n0\n\n", MiB, false, State::COMPLETE, 9, "abc", 0, ""},
        {"extensions skipped", "5;a=b;c=\"d\"\r\nhello\r\n0 ; last\r\n\r\n", MiB, false,
         State::COMPLETE, 32, "hello", 0, ""},
        {"trailer discarded", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY:2\r\n\r\nx", MiB, false,
         State::COMPLETE, 28, "abc", 0, ""},
        {"leading zeros up to sixteen digits", "0000000000000003\r\nabc\r\n0\r\n\r\n", MiB, false,
         State::COMPLETE, 28, "abc", 0, ""},
        {"still going", "5\r\nhel", MiB, false, State::NEED_MORE, 6, "hel", 0, ""},
        {"limit reached exactly", body, 10, false, State::COMPLETE, body.size(), "helloworld", 0,
         ""},
        {"limit passed by the second chunk", body, 9, false, State::REFUSED, 11, "hello", 413,
         tooLarge},
        {"limit passed by the first chunk", body, 4, false, State::REFUSED, 1, "", 413, tooLarge},
        {"sixteen digits past the limit", "ffffffffffffffff\r\n", MiB, false, State::REFUSED, 16,
         "", 413, tooLarge},
        {"seventeen digits", "00000000000000003\r\nabc\r\n0\r\n\r\n", MiB, false, State::REFUSED,
         16, "", 400, outOfRange},
        {"size that would wrap", "ffffffffffffffffff\r\n", UINT64_MAX, false, State::REFUSED, 16,
         "", 400, outOfRange},
        {"missing final chunk", "5\r\nhello\r\n", MiB, true, State::REFUSED, 10, "hello", 400,
         early},
        {"ended inside data", "5\r\nhel", MiB, true, State::REFUSED, 6, "hel", 400, early},
        {"ended inside the trailer", "0\r\nA: b\r\n", MiB, true, State::REFUSED, 9, "", 400, early},
        {"nothing at all", "", MiB, true, State::REFUSED, 0, "", 400, early},
        {"no size", "\r\n", MiB, false, State::REFUSED, 0, "", 400, malformed},
        {"negative size", "-5\r\n", MiB, false, State::REFUSED, 0, "", 400, malformed},
        {"hex prefix", "0x5\r\n", MiB, false, State::REFUSED, 1, "", 400, malformed},
        {"blank inside the size", "5 5\r\n", MiB, false, State::REFUSED, 2, "", 400, malformed},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", MiB, false, State::REFUSED, 6,
         "abc", 400, malformed},
        {"data shorter than its size", "5\r\nabc\r\n0\r\n\r\n", MiB, false, State::REFUSED, 8,
         "abc\r\n", 400, malformed},
        {"bare carriage return after the size", "5\rhello", MiB, false, State::REFUSED, 2, "", 400,
         bareCR},
        {"bare carriage return after data", "3\r\nabc\rX", MiB, false, State::REFUSED, 7, "abc",
         400, bareCR},
        {"bare carriage return in the trailer", "0\r\nA: b\rc\r\n\r\n", MiB, false, State::REFUSED,
         8, "", 400, bareCR},
        {"trailer line without a colon", "0\r\nGET / HTTP/1.1\r\n\r\n", MiB, false, State::REFUSED,
         18, "", 400, malformed},
        {"size line at its bound", longExtension + "\r\na\r\n0\r\n\r\n", MiB, false,
         State::COMPLETE, longExtension.size() + 10, "a", 0, ""},
        {"size line past its bound", longExtension + "x\r\na\r\n0\r\n\r\n", MiB, false,
         State::REFUSED, longExtension.size(), "", 400,
         "Bad HTTP request. Chunk size line too long."},
        {"trailer at its bound", "0\r\n" + trailer + "\n", MiB, false, State::COMPLETE,
         3 + trailer.size() + 1, "", 0, ""},
        {"trailer past its bound", "0\r\n" + trailer + "\r\n", MiB, false, State::REFUSED,
         3 + trailer.size() + 1, "", 400, "Bad HTTP request. Chunk trailer too large."},
    };
    // Every case runs three ways: whole, split once at each offset, and byte by byte, and the
    // split runs must match the whole run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = run(c.input, c.limit, {}, c.close);
        EXPECT_EQ(c.state, whole.state);
        EXPECT_EQ(c.consumed, whole.consumed);
        EXPECT_EQ(c.output, whole.output);
        EXPECT_EQ(c.status, whole.status);
        EXPECT_EQ(c.error, whole.error);
        // Every single cut, and byte by byte, end the same way.
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.input.size(); cut++) {
            everyByte.push_back(cut);
            // Beyond 400 bytes only the first and last 200 offsets get a single-cut run; for the
            // 65536-byte trailer cases that is about 400 runs instead of 65000. The offset still
            // joins everyByte above.
            if (cut > 200 && cut + 200 < c.input.size()) {
                continue; // long inputs: the byte-by-byte run covers the middle
            }
            const Outcome split = run(c.input, c.limit, {cut}, c.close);
            EXPECT_EQ(whole.state, split.state) << "cut at " << cut;
            EXPECT_EQ(whole.consumed, split.consumed) << "cut at " << cut;
            EXPECT_EQ(whole.output, split.output) << "cut at " << cut;
            EXPECT_EQ(whole.error, split.error) << "cut at " << cut;
        }
        const Outcome bytes = run(c.input, c.limit, everyByte, c.close);
        EXPECT_EQ(whole.state, bytes.state);
        EXPECT_EQ(whole.consumed, bytes.consumed);
        EXPECT_EQ(whole.output, bytes.output);
        EXPECT_EQ(whole.status, bytes.status);
        EXPECT_EQ(whole.error, bytes.error);
    }
}

// Once a decoder has a verdict, further input and the end of the stream leave it as it was. A
// completed decoder takes nothing more and keeps its count of one decoded byte; a refused one
// keeps status 400 and its message.
TEST(ChunkedBodyDecoder, AVerdictStands) {
    KvString out;
    ChunkedBodyDecoder done(MiB);
    EXPECT_EQ(State::COMPLETE, done.feed("1\r\na\r\n0\r\n\r\n", 11, out).state);
    out.truncate(0);
    const ChunkedBodyDecoder::Result again = done.feed("1\r\nb\r\n0\r\n\r\n", 11, out);
    EXPECT_EQ(State::COMPLETE, again.state);
    EXPECT_EQ(0u, again.consumed);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(State::COMPLETE, done.finish().state);
    EXPECT_EQ(0, done.getStatus());
    EXPECT_EQ(1u, done.getDecodedSize());

    // 'z' is no hex digit, so the very first byte already draws the malformed-body verdict.
    ChunkedBodyDecoder refused(MiB);
    EXPECT_EQ(State::REFUSED, refused.feed("z\r\n", 3, out).state);
    EXPECT_EQ(State::REFUSED, refused.feed("1\r\na\r\n0\r\n\r\n", 11, out).state);
    EXPECT_EQ(State::REFUSED, refused.finish().state);
    // Nothing has been written to out since it was emptied: neither the late feed to done nor
    // either refused feed added bytes.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(400, refused.getStatus());
    EXPECT_EQ(malformed, refused.getErrorMessage().c_str());
}

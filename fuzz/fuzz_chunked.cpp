// Chunked request bodies: the input is what follows a request head. The decoder takes it in
// memory whole, in up to three pieces (the last four bytes pick the cuts) and, for short
// inputs, byte by byte; the two bytes before those pick the limit. All runs must agree on
// verdict, decoded bytes and bytes taken; the limit and the given sizes are never passed, and a
// complete body decodes again from exactly the bytes it took and from its own re-encoding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/ChunkedBodyDecoder.h"

namespace {

// Above the trailer bound, so that the bound itself is exercised.
constexpr size_t MAX_INPUT = ChunkedBodyDecoder::MAX_TRAILER + 4096;
constexpr size_t MAX_BYTEWISE = 4096;

using State = ChunkedBodyDecoder::State;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_chunked: %s\n%s\n", what, detail.c_str());
    std::abort();
}

struct Outcome {
    State state = State::NEED_MORE;
    size_t consumed = 0;
    std::string output;
    int status = 0;
    std::string error;
};

// Feeds the input in pieces ending at `ends`, then ends the stream.
Outcome run(const uint8_t* data, size_t size, uint64_t limit, const std::vector<size_t>& ends) {
    ChunkedBodyDecoder decoder(limit);
    Outcome o;
    KvString out;
    size_t from = 0;
    for (size_t i = 0; i <= ends.size() && o.state == State::NEED_MORE; i++) {
        const size_t end = i < ends.size() ? ends[i] : size;
        const ChunkedBodyDecoder::Result r = decoder.feed(data + from, end - from, out);
        if (r.consumed > end - from || out.length() > r.consumed) {
            fail("took or gave more than it was given", std::to_string(r.consumed));
        }
        if (r.state == State::NEED_MORE && r.consumed != end - from) {
            fail("wants more without taking everything", std::to_string(r.consumed));
        }
        o.output.append(out.c_str(), out.length());
        out.truncate(0);
        o.state = r.state;
        o.consumed += r.consumed;
        from = end;
    }
    if (o.state == State::NEED_MORE) {
        o.state = decoder.finish().state;
    }
    if (decoder.getDecodedSize() != o.output.size() || decoder.getDecodedSize() > limit) {
        fail("decoded size wrong or past the limit", std::to_string(decoder.getDecodedSize()));
    }
    const ChunkedBodyDecoder::Result after = decoder.feed("0\r\n\r\n", 5, out);
    if (after.state != o.state || after.consumed != 0 || !out.isEmpty()) {
        fail("a verdict did not stand", "");
    }
    o.status = decoder.getStatus();
    o.error = decoder.getErrorMessage().c_str();
    const bool refused = o.state == State::REFUSED;
    if (refused != (o.status == 400 || o.status == 413) || refused == o.error.empty()) {
        fail("status and message do not match the verdict", o.error);
    }
    return o;
}

void agree(const Outcome& a, const Outcome& b, const char* how) {
    if (a.state != b.state || a.consumed != b.consumed || a.output != b.output ||
        a.status != b.status || a.error != b.error) {
        fail(how, "whole: " + std::to_string(static_cast<int>(a.state)) + " " +
                      std::to_string(a.consumed) + " " + a.error +
                      "\nother: " + std::to_string(static_cast<int>(b.state)) + " " +
                      std::to_string(b.consumed) + " " + b.error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) {
        return -1;
    }
    std::vector<size_t> cuts;
    if (size >= 4) {
        cuts = {(data[size - 1] | data[size - 2] << 8) % (size + 1),
                (data[size - 3] | data[size - 4] << 8) % (size + 1)};
        std::sort(cuts.begin(), cuts.end());
    }
    // Mostly small limits, so that they are reached; sometimes none at all.
    const unsigned pick = size >= 6 ? data[size - 5] | data[size - 6] << 8 : 0xFFFF;
    const uint64_t limit = pick % 8 == 7 ? UINT64_MAX : pick % 512;

    const Outcome whole = run(data, size, limit, {});
    agree(whole, run(data, size, limit, cuts), "pieces and whole differ");
    if (size <= MAX_BYTEWISE) {
        std::vector<size_t> every;
        for (size_t i = 1; i < size; i++) {
            every.push_back(i);
        }
        agree(whole, run(data, size, limit, every), "byte by byte and whole differ");
    }
    if (whole.state != State::COMPLETE) {
        return 0;
    }
    agree(whole, run(data, whole.consumed, limit, {}), "the bytes taken alone differ");
    // The decoded body as one chunk must give itself back, at a limit it just reaches.
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", whole.output.size());
    const std::string again =
        whole.output.empty() ? std::string("0\r\n\r\n") : head + whole.output + "\r\n0\r\n\r\n";
    const Outcome re =
        run(reinterpret_cast<const uint8_t*>(again.data()), again.size(), whole.output.size(), {});
    if (re.state != State::COMPLETE || re.output != whole.output || re.consumed != again.size()) {
        fail("the re-encoded body does not decode to itself", re.error);
    }
    return 0;
}

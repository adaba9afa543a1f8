// A CGI child's output: the header scanner must reach the same verdict whether the output
// arrives at once or in growing pieces (the last two bytes pick the step), and a block it lets
// pass must leave with CR LF line ends only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateways/CGIHeaderScanner.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_cgi_header: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * CGIHeaderScanner::HEADER_LIMIT) {
        return -1;
    }
    CGIHeaderScanner whole;
    const CGIHeaderScanner::State verdict = whole.scan(data, size);

    const size_t step = size >= 2 ? 1 + (data[size - 1] | data[size - 2] << 8) % 4096 : 1;
    CGIHeaderScanner growing;
    CGIHeaderScanner::State state = CGIHeaderScanner::State::NEED_MORE;
    for (size_t length = 0; state == CGIHeaderScanner::State::NEED_MORE && length < size;) {
        length = length + step < size ? length + step : size;
        state = growing.scan(data, length);
    }
    if (size == 0) {
        state = growing.scan(data, 0);
    }
    if (state != verdict) {
        fail("the verdict depends on how the output arrives",
             std::to_string(static_cast<int>(verdict)) + " vs " +
                 std::to_string(static_cast<int>(state)));
    }
    if (verdict != CGIHeaderScanner::State::COMPLETE) {
        return 0;
    }
    if (growing.getEnd() != whole.getEnd() || whole.getEnd() > size) {
        fail("the block ends in different places", std::to_string(whole.getEnd()));
    }
    const CGIHeaderScanner::Block block = CGIHeaderScanner::interpret(data, whole.getEnd());
    // Every line leaves with CR LF, and nothing but line ends is added.
    const unsigned char* kept = block.kept.getBuf();
    const KvULong keptLength = block.kept.length();
    if (keptLength < 2 || kept[keptLength - 2] != '\r' || kept[keptLength - 1] != '\n') {
        fail("the block does not end in CR LF", std::to_string(keptLength));
    }
    for (KvULong i = 0; i < keptLength; i++) {
        if (kept[i] == '\n' && (i == 0 || kept[i - 1] != '\r')) {
            fail("a bare line feed left in the block", std::to_string(i));
        }
    }
    if (keptLength > whole.getEnd() * 2) {
        fail("the block grew beyond its line ends", std::to_string(keptLength));
    }
    if (block.status != 0 && (block.status < 100 || block.status > 599)) {
        fail("a status outside 100 to 599", std::to_string(block.status));
    }
    // A block that passed holds no byte a client could take for a line end of its own.
    for (KvULong i = 0; i < keptLength; i++) {
        const bool loneReturn = kept[i] == '\r' && (i + 1 == keptLength || kept[i + 1] != '\n');
        if (loneReturn || kept[i] == 0) {
            fail("a lone carriage return or a zero byte in the block", std::to_string(i));
        }
    }
    return 0;
}

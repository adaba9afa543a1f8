// Request paths: the input is a path as the request parser hands it on (any bytes). An accepted
// path must not name anything the plain path could not: no zero byte, control character or
// dot segment, no separator that was not in the input, and the same answer every time. The
// query rule must accept whatever the path rule found well escaped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/HTTPHeaderException.h"
#include "http/HTTPPathDecoder.h"

namespace {

constexpr size_t MAX_INPUT = 8192;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_path_decoder: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// The decoded path, or "!" and the refusal's text.
std::string decode(const KvString& path) {
    KvString decoded;
    try {
        HTTPPathDecoder::decodePath(path, decoded);
    } catch (const HTTPHeaderException& e) {
        return "!" + std::string(e.getMessage().c_str());
    }
    return std::string(decoded.c_str(), decoded.length());
}

size_t count(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) {
        n += x == c;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) {
        return -1;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    const KvString path(data, static_cast<KvULong>(size));
    const std::string first = decode(path);
    if (decode(path) != first) {
        fail("two decodings differ", input);
    }
    if (!first.empty() && first[0] == '!') {
        return 0;
    }
    // An accepted path holds no zero byte, so the query rule sees all of it.
    if (!HTTPPathDecoder::isValidQueryEscapes(input.c_str())) {
        fail("the query rule refuses escapes the path rule took", input);
    }
    const size_t escapes = count(input, '%');
    if (first.size() + 2 * escapes != input.size()) {
        fail("decoded length does not match the escapes", input + "\n" + first);
    }
    if (escapes == 0 && first != input) {
        fail("a path without escapes changed", input + "\n" + first);
    }
    if (!input.empty() && input[0] == '/' && first[0] != '/') {
        fail("the leading '/' was lost", input + "\n" + first);
    }
    if (count(first, '/') != count(input, '/') || count(first, '\\') != count(input, '\\')) {
        fail("decoding made a separator", input + "\n" + first);
    }
    size_t start = 0;
    for (size_t i = 0; i <= first.size(); i++) {
        if (i == first.size() || first[i] == '/') {
            const std::string segment = first.substr(start, i - start);
            if (segment == "." || segment == "..") {
                fail("dot segment in an accepted path", input + "\n" + first);
            }
            start = i + 1;
        } else if (static_cast<unsigned char>(first[i]) < 0x20 || first[i] == 0x7F) {
            fail("zero byte or control character in an accepted path", input + "\n" + first);
        }
    }
    return 0;
}

// Request heads: the input is what a client sends on one connection. The head parser takes it
// in memory, whole and in up to three pieces (the last four bytes of the input pick the two
// cuts); both must agree, must take exactly the bytes up to the empty line, and a parsed head
// must give a path that stays inside the document root.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/HTTPHeadParser.h"
#include "http/HTTPHeaderException.h"
#include "http/HTTPRequest.h"

namespace {

// Above the header-block bound, so that the bound itself is exercised.
constexpr size_t MAX_INPUT = HTTPRequest::MAX_HEADER_BLOCK + 4096;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_request: %s\n%s\n", what, detail.c_str());
    std::abort();
}

struct Outcome {
    HTTPHeadParser::State state = HTTPHeadParser::State::NEED_MORE;
    size_t consumed = 0;
    std::string text; // the lines, or the error message
};

// Feeds the input in pieces ending at `ends`, then ends the stream.
Outcome feed(HTTPHeadParser& parser, const uint8_t* data, size_t size, const size_t* ends,
             size_t endCount) {
    Outcome out;
    size_t from = 0;
    for (size_t i = 0; i <= endCount && out.state == HTTPHeadParser::State::NEED_MORE; i++) {
        const size_t end = i < endCount ? ends[i] : size;
        if (end < from) {
            continue;
        }
        const HTTPHeadParser::Result r = parser.feed(data + from, end - from);
        if (r.consumed > end - from) {
            fail("consumed more than it was given", std::to_string(r.consumed));
        }
        out.state = r.state;
        out.consumed += r.consumed;
        from = end;
    }
    if (out.state == HTTPHeadParser::State::NEED_MORE) {
        out.state = parser.finish().state;
    }
    if (out.state == HTTPHeadParser::State::REFUSED) {
        out.text = parser.getErrorMessage().c_str();
        return out;
    }
    for (auto* n = parser.getLines().getFirst(); n != nullptr; n = n->next) {
        out.text.append(n->value.c_str(), n->value.length());
        out.text += '\n';
    }
    return out;
}

// Where the head ends by the reader's rule (carriage returns do not count, a line of nothing
// else is the empty line), or `size` when the input has no empty line.
size_t headerEnd(const uint8_t* data, size_t size) {
    bool blank = true;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            if (blank) {
                return i + 1;
            }
            blank = true;
        } else if (data[i] != '\r') {
            blank = false;
        }
    }
    return size;
}

void checkPath(const std::string& scriptName) {
    if (scriptName.empty() || scriptName[0] != '/') {
        fail("path does not start with '/'", scriptName);
    }
    if (HTTPRequest::hasDotSegment(scriptName.c_str())) {
        fail("dot segment in an accepted path", scriptName);
    }
    size_t start = 1;
    for (size_t i = 1; i <= scriptName.size(); i++) {
        if (i == scriptName.size() || scriptName[i] == '/') {
            const std::string segment = scriptName.substr(start, i - start);
            if (segment == "." || segment == "..") {
                fail("dot segment in an accepted path", scriptName);
            }
            if (i < scriptName.size() && segment.empty()) {
                fail("empty segment in an accepted path", scriptName);
            }
            start = i + 1;
        }
    }
    for (unsigned char c : scriptName) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            fail("control character or backslash in an accepted path", scriptName);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) {
        return -1;
    }
    size_t cuts[2] = {size >= 2 ? (data[size - 1] | data[size - 2] << 8) % (size + 1) : 0,
                      size >= 4 ? (data[size - 3] | data[size - 4] << 8) % (size + 1) : 0};
    if (cuts[0] > cuts[1]) {
        std::swap(cuts[0], cuts[1]);
    }
    HTTPHeadParser wholeParser;
    const Outcome whole = feed(wholeParser, data, size, nullptr, 0);
    HTTPHeadParser piecesParser;
    const Outcome pieces = feed(piecesParser, data, size, cuts, 2);
    if (whole.state != pieces.state || whole.text != pieces.text ||
        (whole.state != HTTPHeadParser::State::REFUSED && whole.consumed != pieces.consumed)) {
        fail("the outcome depends on how the bytes arrive",
             "whole:  " + whole.text + "\npieces: " + pieces.text + "\ncuts " +
                 std::to_string(cuts[0]) + " " + std::to_string(cuts[1]));
    }
    if (whole.state == HTTPHeadParser::State::REFUSED) {
        return 0;
    }
    if (whole.consumed != headerEnd(data, size)) {
        fail("the head took bytes past its empty line", "took " + std::to_string(whole.consumed) +
                                                            ", head " +
                                                            std::to_string(headerEnd(data, size)));
    }
    HTTPRequest request;
    try {
        request.parse(wholeParser.getLines());
    } catch (const HTTPHeaderException&) {
        return 0;
    }
    checkPath(request.scriptName.c_str());
    // What was accepted frames the body one way only and names a plausible host.
    const std::string protocol = request.protocol.c_str();
    if (!protocol.empty() && protocol != "HTTP/1.1" && protocol != "HTTP/1.0") {
        fail("a version other than HTTP/1.0 and HTTP/1.1 accepted", protocol);
    }
    if (protocol == "HTTP/1.1" && request.headers.get("HOST") == nullptr) {
        fail("an HTTP/1.1 request without Host accepted", request.uri.c_str());
    }
    const std::string length = request.getHeader("CONTENT-LENGTH");
    if (!length.empty() && length != std::to_string(request.contentLength)) {
        fail("Content-Length passed on other than the length that frames the body", length);
    }
    for (unsigned char c : std::string(request.getHeader("HOST"))) {
        if (c <= ' ' || c >= 0x7F || std::strchr("<>\"{}|\\^`/?#@", c) != nullptr) {
            fail("a host with a character no host name holds accepted", request.getHeader("HOST"));
        }
    }
    return 0;
}

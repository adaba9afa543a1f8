// Rich text: the input is a document as the edit control streams it in. Besides the sanitizers:
// the runs tile the text, every character took at least one input byte, and a second reading
// with the same object gives the same result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kvbase/gui/KvRtfReader.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_rtf_reader: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    KvRtfReader reader;
    const bool rich = reader.read(text, size);
    if (rich != KvRtfReader::isRichText(text, size)) {
        fail("read and isRichText disagree");
    }
    if (reader.getText().size() > size) {
        fail("more characters than input bytes");
    }
    size_t at = 0;
    for (size_t k = 0; k < reader.getRuns().size(); k++) {
        const KvRtfReader::Run& run = reader.getRuns()[k];
        if (run.start != at || run.length == 0) {
            fail("runs leave a gap or are empty");
        }
        if (k > 0 && reader.getRuns()[k - 1].format == run.format) {
            fail("adjacent runs share one format");
        }
        at += run.length;
    }
    if (at != reader.getText().size()) {
        fail("runs do not cover the text");
    }
    const std::u16string first = reader.getText();
    const size_t runCount = reader.getRuns().size();
    reader.read(text, size);
    if (reader.getText() != first || reader.getRuns().size() != runCount) {
        fail("a second reading differs");
    }
    return 0;
}

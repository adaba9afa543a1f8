// GIF files opened as bitmaps: the input is a GIF (the signature is put in front when it is
// missing, so every input reaches the GIF decoder). A refused file must leave the bitmap closed;
// an accepted one must stay inside the size bounds, compose every frame, and survive a save and
// reload with the same frames, delays and pixels.
#include <QImage>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "kvbase/core/KvException.h"
#include "kvbase/graphics/base/KvBitmap.h"

namespace {

// Frames composed and compared per input; the rest only goes through decoding.
constexpr KvULong MAX_FRAMES = 24;

QImage frame(KvBitmap& b, KvULong index) {
    b.setFrame(index);
    return b.getImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.compare(0, 4, "GIF8") != 0) {
        bytes.insert(0, "GIF89a");
    }
    std::string path =
        fuzzfiles::writeFile("input.gif", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    KvBitmap b;
    try {
        b.open(path.c_str());
    } catch (const KvBitmapException&) {
        if (b.getWidth() != 0 || b.getFrameCount() != 0 || b.getBitmapHandle() != nullptr) {
            fuzzfiles::fail("a refused file left an image behind", "");
        }
        return 0;
    }
    if (b.getWidth() == 0 || b.getWidth() > 32767 || b.getHeight() == 0 || b.getHeight() > 32767 ||
        b.getFrameCount() == 0 || b.getBPP() != 8) {
        fuzzfiles::fail("an accepted GIF has impossible properties", "");
    }
    KvULong count = b.getFrameCount();
    KvULong frames = count < MAX_FRAMES ? count : MAX_FRAMES;

    std::string saved = fuzzfiles::scratchPath("saved.gif");
    b.save(saved.c_str(), 0);
    KvBitmap again(saved.c_str());
    if (again.getFrameCount() != count || again.getWidth() != b.getWidth() ||
        again.getHeight() != b.getHeight() || again.isColorKey() != b.isColorKey()) {
        fuzzfiles::fail("a saved GIF reads back different", "");
    }
    for (KvULong i = 0; i < frames; i++) {
        if (frame(b, i) != frame(again, i) || b.getFrameDelay() != again.getFrameDelay()) {
            fuzzfiles::fail("a saved frame reads back different", std::to_string(i));
        }
    }
    // Backwards after forwards: the screen is composed again from the start.
    if (frames > 1 && frame(b, 0) != frame(again, 0)) {
        fuzzfiles::fail("the first frame differs after going back", "");
    }
    b.getBitmapHandle();
    b.resample(3, 2);
    for (KvULong i = 0; i < frames; i++) {
        b.setFrame(i);
        b.getPixel(2, 1);
    }
    return 0;
}

/*
 * Builds GIF files in memory with giflib's encoder. encode opens an encoder that writes through
 * sink into a string and writes the screen descriptor with the global table. Then, for each Frame,
 * it writes a graphics control extension, an image descriptor with its optional local table, and
 * the rows in plain or interlaced order. mapOf pads tables to the power-of-two sizes GIF needs,
 * and check turns each GIF_ERROR into an exception naming the step. The file helpers and
 * writeImage put those bytes, or images written by Qt, on disk.
 */
#include "kvbase/graphics/base/tests/GifFixture.h"

#include <gif_lib.h>

#include <QImageWriter>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace giftest {

namespace {

// giflib's output callback: UserData is the string given to EGifOpen, and returning length reports
// every byte as written.
int sink(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data),
                                                     static_cast<size_t>(length));
    return length;
}

ColorMapObject* mapOf(const std::vector<QRgb>& colors) {
    // The smallest power of two, at least 2, that holds all the colours: 3 colours give 4 entries,
    // 5 give 8. Padding entries stay black.
    int n = 2;
    while (n < static_cast<int>(colors.size())) {
        n *= 2;
    }
    std::vector<GifColorType> entries(static_cast<size_t>(n), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); i++) {
        entries[i] = GifColorType{static_cast<GifByteType>(qRed(colors[i])),
                                  static_cast<GifByteType>(qGreen(colors[i])),
                                  static_cast<GifByteType>(qBlue(colors[i]))};
    }
    // giflib rejects counts that are not a power of two and copies the entries, so entries may go
    // out of scope.
    return GifMakeMapObject(n, entries.data());
}

void check(int result, const char* what) {
    if (result == GIF_ERROR) {
        throw std::runtime_error(what);
    }
}

} // namespace

Frame solid(QRect rect, uint8_t index, int disposal, int delay) {
    Frame f;
    f.rect = rect;
    // width * height indices, one per pixel, all set to index.
    f.pixels.assign(static_cast<size_t>(rect.width() * rect.height()), index);
    f.disposal = disposal;
    f.delay = delay;
    return f;
}

std::string encode(int width, int height, const std::vector<QRgb>& global,
                   const std::vector<Frame>& frames) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, sink, &error);
    if (gif == nullptr) {
        throw std::runtime_error("EGifOpen");
    }
    // Writes a GIF89a header, which the graphics control extensions need.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = mapOf(global);
    // Colour resolution 8 and background index 0. The encoder takes its own copy of map, so map is
    // freed right away.
    check(EGifPutScreenDesc(gif, width, height, 8, 0, map), "screen");
    GifFreeMapObject(map);
    for (const Frame& f : frames) {
        // Fields are disposal, user-input flag, delay and transparent index; transparent -1 means
        // no transparent entry.
        GraphicsControlBlock control{f.disposal, false, f.delay, f.transparent};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), "control");
        ColorMapObject* local = f.local.empty() ? nullptr : mapOf(f.local);
        if (local == nullptr && gif->Image.ColorMap != nullptr) {
            // The encoder would drop the previous frame's table without freeing it.
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        check(EGifPutImageDesc(gif, f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height(),
                               f.interlaced, local),
              "descriptor");
        // The descriptor took its own copy of local; freeing a null map does nothing.
        GifFreeMapObject(local);
        std::vector<int> rows;
        if (f.interlaced) {
            // The encoder writes rows as given: interlaced order is the caller's.
            const int start[] = {0, 4, 2, 1};
            const int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++) {
                for (int y = start[pass]; y < f.rect.height(); y += step[pass]) {
                    rows.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < f.rect.height(); y++) {
                rows.push_back(y);
            }
        }
        for (int y : rows) {
            // EGifPutLine takes a non-const row pointer; row y starts y * width indices into
            // pixels.
            auto* row = const_cast<GifPixelType*>(f.pixels.data() + y * f.rect.width());
            check(EGifPutLine(gif, row, f.rect.width()), "line");
        }
    }
    // Closing writes the trailer, so out holds the whole file only after this call.
    check(EGifCloseFile(gif, &error), "close");
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An ASSERT in a void helper ends only this helper, not the test that called it.
    ASSERT_TRUE(out.good()) << path;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeImage(const std::filesystem::path& path, const QImage& image, const char* format,
                int quality) {
    QImageWriter writer(QString::fromStdString(path.string()), format);
    // A negative quality keeps the writer's default.
    if (quality >= 0) {
        writer.setQuality(quality);
    }
    ASSERT_TRUE(writer.write(image)) << path << ": " << writer.errorString().toStdString();
}

} // namespace giftest

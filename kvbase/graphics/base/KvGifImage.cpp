/*
 * Decodes a GIF held in memory into one byte per pixel for each frame, all frames sharing a single
 * allocated block, then composes them on demand into one ARGB screen; it also scales every frame
 * by nearest neighbour, builds a one-frame GIF from a QImage and encodes the frames back into GIF
 * bytes through giflib. read walks the records twice: the first pass checks sizes against the
 * bounds and collects each frame's rectangle, colours, delay, disposal and key without decoding
 * pixels; only then is the block allocated and decodePixels fills it. select draws forward from
 * the last composed frame, disposing each frame before drawing the next, and starts again from a
 * cleared screen when asked for an earlier frame. scale and clear replace the block and reset that
 * composition state.
 */
#include "kvbase/graphics/base/KvGifImage.h"

#include <gif_lib.h>

#include <QHash>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// What a frame costs besides its pixels: its record here and in the decoder, its colour table.
constexpr uint64_t FrameOverhead = 2048;

// A read cursor over the caller's bytes; pos never passes size, and read compares it with size to
// see where the data ended.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies at most length bytes from the cursor and returns how many it copied: fewer near the end,
// 0 once the data is used up or when length is negative.
int readSource(GifFileType* gif, GifByteType* buffer, int length) {
    auto* s = static_cast<Source*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(length, 0)), s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

// Appends the encoder's bytes to the QByteArray held in UserData and always reports the full
// length as written.
int writeSink(GifFileType* gif, const GifByteType* buffer, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(buffer), length);
    return length;
}

// Deleter that closes the decoder on every return path; the close's error code is ignored.
struct DecoderClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The encoder's counterpart; write releases the pointer before its own close so that the file is
// not closed twice.
struct EncoderClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The table's colours, opaque, padded to 256 (black) so every pixel byte finds one.
QList<QRgb> paddedColors(const ColorMapObject* map, int& count) {
    // count receives the entries the table really has, capped at 256; for example a table of 4
    // colours gives count 4 and 252 black entries after them.
    QList<QRgb> colors;
    colors.reserve(256);
    if (map != nullptr) {
        count = std::min(map->ColorCount, 256);
        for (int i = 0; i < count; i++) {
            const GifColorType& c = map->Colors[i];
            colors.append(qRgb(c.Red, c.Green, c.Blue));
        }
    } else {
        // No table at all: a grey ramp, as the format's authors suggest.
        count = 256;
        for (int i = 0; i < 256; i++) {
            colors.append(qRgb(i, i, i));
        }
    }
    while (colors.size() < 256) {
        colors.append(qRgb(0, 0, 0));
    }
    return colors;
}

// Smallest power of two >= count, from 2 to 256: the sizes a GIF colour table may have.
int tableSize(int count) {
    // For example count 5 goes 2, 4, 8 and gives 8; count 0 or 1 gives 2; count 300 stops at 256.
    int n = 2;
    while (n < count && n < 256) {
        n *= 2;
    }
    return n;
}

// Entries past count, or past the end of colors, stay black; the result is null when the library
// cannot make the map, and callers check that.
std::unique_ptr<ColorMapObject, MapFree> makeMap(const QList<QRgb>& colors, int count) {
    int n = tableSize(count);
    std::vector<GifColorType> entries(static_cast<size_t>(n), GifColorType{0, 0, 0});
    for (int i = 0; i < std::min<int>(count, static_cast<int>(colors.size())); i++) {
        entries[static_cast<size_t>(i)] =
            GifColorType{static_cast<GifByteType>(qRed(colors[i])),
                         static_cast<GifByteType>(qGreen(colors[i])),
                         static_cast<GifByteType>(qBlue(colors[i]))};
    }
    return std::unique_ptr<ColorMapObject, MapFree>(GifMakeMapObject(n, entries.data()));
}

// For each destination column (or row), the source one nearest its centre.
std::vector<int> nearest(int from, int to) {
    // Integer form of floor((i + 0.5) * from / to), in 64 bits so that the product cannot
    // overflow. For example 3 to 2 gives {0, 2}, and 2 to 4 gives {0, 0, 1, 1}. The values never
    // decrease and lie in [0, from), which span relies on.
    std::vector<int> map(static_cast<size_t>(to));
    for (int i = 0; i < to; i++) {
        map[static_cast<size_t>(i)] =
            static_cast<int>((static_cast<int64_t>(2 * i + 1) * from) / (2 * static_cast<int64_t>(to)));
    }
    return map;
}

// The destination span whose sources lie in [start, end).
std::pair<int, int> span(const std::vector<int>& map, int start, int end) {
    // Binary search on the sorted map: with {0, 0, 1, 1} and [1, 2) it returns (2, 4). A source
    // range that no destination maps into gives an empty span.
    auto first = std::lower_bound(map.begin(), map.end(), start);
    auto last = std::lower_bound(map.begin(), map.end(), end);
    return {static_cast<int>(first - map.begin()), static_cast<int>(last - map.begin())};
}

} // namespace

// drawn counts the frames composed onto screen; 0 means nothing is composed yet.
KvGifImage::KvGifImage() : width(0), height(0), drawn(0) {}

// Only the six-byte signature is checked; anything shorter than six bytes is not a GIF.
bool KvGifImage::isGif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// Resetting pixelBlock frees every frame's pixels, since they all point into it.
void KvGifImage::clear() {
    width = 0;
    height = 0;
    globalColors.clear();
    frames.clear();
    pixelBlock.reset();
    screen = QImage();
    under = QImage();
    drawn = 0;
}

// On any failure the object is left cleared and false is returned.
bool KvGifImage::read(const uint8_t* data, size_t size) {
    clear();
    if (!isGif(data, size)) {
        return false;
    }
    // source.pos is read before each record, so a file that ends exactly at a record boundary can
    // be told apart from one cut inside a record.
    Source source{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, DecoderClose> gif(DGifOpen(&source, readSource, &error));
    if (!gif) {
        return false;
    }
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    // The logical screen must be non-empty and at most MaxSide on each side before anything
    // depends on its size.
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > MaxSide || screenHeight > MaxSide) {
        return false;
    }
    // The ARGB screen costs 4 bytes a pixel, so 1000 x 1000 starts used at 4,000,000 before any
    // frame is counted.
    uint64_t used = static_cast<uint64_t>(screenWidth) * static_cast<uint64_t>(screenHeight) * 4;
    if (used > MaxBytes) {
        return false;
    }
    // Only the table's own entries are kept, without padding, so write can reproduce the table's
    // size.
    if (gif->SColorMap != nullptr) {
        int count = 0;
        QList<QRgb> colors = paddedColors(gif->SColorMap, count);
        globalColors = colors.mid(0, count);
    }

    // The pending graphic control block; it applies only to the next image and is reset after it.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    std::vector<uint64_t> offsets;
    uint64_t pixelBytes = 0;
    do {
        size_t recordStart = source.pos;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            // A file whose trailer is missing but whose last frame is whole is still shown.
            if (!frames.empty() && recordStart == size) {
                break;
            }
            clear();
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                clear();
                return false;
            }
            const GifImageDesc& d = gif->Image;
            // A frame must lie wholly inside the screen, since draw writes its pixels straight
            // into the screen's scan lines.
            if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
                d.Left + d.Width > screenWidth || d.Top + d.Height > screenHeight) {
                clear();
                return false;
            }
            // Each frame adds its pixel bytes plus the overhead: a 100 x 50 frame adds 5000 + 2048
            // = 7048, and the file fails as soon as the total passes MaxBytes.
            used += static_cast<uint64_t>(d.Width) * static_cast<uint64_t>(d.Height) + FrameOverhead;
            if (used > MaxBytes) {
                clear();
                return false;
            }
            Frame frame;
            frame.rect = QRect(d.Left, d.Top, d.Width, d.Height);
            // The frame's start within the shared block, in file order; decodePixels fills the
            // frames in the same order.
            offsets.push_back(pixelBytes);
            pixelBytes += static_cast<uint64_t>(d.Width) * static_cast<uint64_t>(d.Height);
            // The pixels are decoded once all sizes are known; here their blocks are only
            // walked, which finds a truncated file before anything large is allocated.
            int codeSize = 0;
            GifByteType* code = nullptr;
            // Reading every sub-block to the end moves the decoder past the frame's data and fails
            // on a truncated file.
            if (DGifGetCode(gif.get(), &codeSize, &code) == GIF_ERROR) {
                clear();
                return false;
            }
            while (code != nullptr) {
                if (DGifGetCodeNext(gif.get(), &code) == GIF_ERROR) {
                    clear();
                    return false;
                }
            }
            // The local table, else the global one; a frame with neither gets paddedColors' grey
            // ramp.
            frame.colors = paddedColors(d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap,
                                        frame.colorCount);
            frame.delay = control.DelayTime;
            // DISPOSAL_UNSPECIFIED, or any value outside the known modes, is treated as
            // DISPOSE_NONE.
            frame.disposal = control.DisposalMode >= DISPOSE_NONE && control.DisposalMode <= DISPOSE_PREVIOUS
                                 ? control.DisposalMode
                                 : DISPOSE_NONE;
            // The key's entry gets alpha 0 in this frame's table; draw still skips key pixels
            // itself.
            if (control.TransparentColor >= 0 && control.TransparentColor < 256) {
                frame.transparent = control.TransparentColor;
                QRgb& c = frame.colors[frame.transparent];
                c = qRgba(qRed(c), qGreen(c), qBlue(c), 0);
            }
            frames.push_back(std::move(frame));
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            // The decoder keeps a record per frame read; nothing here needs them.
            GifFreeSavedImages(gif.get());
            gif->ImageCount = 0;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                clear();
                return false;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                // A malformed control block is ignored, as viewers do.
                GraphicsControlBlock parsed;
                // block[0] is the sub-block's length and the control data follows it.
                if (DGifExtensionToGCB(block[0], block + 1, &parsed) == GIF_OK) {
                    control = parsed;
                }
            }
            // Drains the extension's remaining sub-blocks so that the next record type is read
            // from the right place.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    clear();
                    return false;
                }
            }
        }
    } while (type != TERMINATE_RECORD_TYPE);

    if (frames.empty()) {
        clear();
        return false;
    }
    // The first decoder is closed before the large block is allocated.
    gif.reset();
    pixelBlock = allocatePixels(pixelBytes);
    for (size_t i = 0; i < frames.size(); i++) {
        frames[i].pixels = pixelBlock.get() + offsets[i];
    }
    // A second pass over the same bytes; if it fails, the block and frames are cleared again.
    if (!decodePixels(data, size)) {
        clear();
        return false;
    }
    // The size is set only after success, so a failed read leaves width and height at 0.
    width = screenWidth;
    height = screenHeight;
    return true;
}

// Reopens the data from the start and expects the images in the order and sizes of the first pass;
// extensions are only skipped because read already parsed them.
bool KvGifImage::decodePixels(const uint8_t* data, size_t size) {
    Source source{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, DecoderClose> gif(DGifOpen(&source, readSource, &error));
    if (!gif) {
        return false;
    }
    // The four interlace passes: rows 0, 8, 16...; then 4, 12...; then 2, 6...; then 1, 3, 5....
    // For h = 5 the rows arrive as 0, 4, 2, 1, 3.
    static const int passStart[] = {0, 4, 2, 1};
    static const int passStep[] = {8, 8, 4, 2};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    for (Frame& frame : frames) {
        do {
            if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
                return false;
            }
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                    return false;
                }
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                        return false;
                    }
                }
            }
        } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
        // A file that ends before every recorded frame has been found fails.
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            return false;
        }
        GifFreeSavedImages(gif.get());
        gif->ImageCount = 0;
        const GifImageDesc& d = gif->Image;
        const int w = frame.rect.width();
        const int h = frame.rect.height();
        // Sizes must match the first pass, because each frame's share of the block was sized from
        // it.
        if (d.Width != w || d.Height != h) {
            return false;
        }
        if (!d.Interlace) {
            // One call for the whole frame: the decoder's work per call is per pixel anyway.
            if (DGifGetLine(gif.get(), frame.pixels, w * h) == GIF_ERROR) {
                return false;
            }
            continue;
        }
        for (int pass = 0; pass < 4; pass++) {
            for (int y = passStart[pass]; y < h; y += passStep[pass]) {
                if (DGifGetLine(gif.get(), frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(w), w) ==
                    GIF_ERROR) {
                    return false;
                }
            }
        }
    }
    return true;
}

// At least one byte is allocated, so a total of 0 still yields a block; the bytes are not
// initialised.
std::unique_ptr<uint8_t[]> KvGifImage::allocatePixels(uint64_t bytes) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<uint64_t>(bytes, 1)]);
    // Huge is 2 MiB, and advice is given only for blocks of at least 4 MiB. The range is rounded
    // inward to whole 2 MiB pages: a 5 MiB block at 0x10001000 gives 0x10200000 to 0x10400000.
    constexpr uintptr_t Huge = 2u << 20;
    if (bytes >= 2 * Huge) {
        uintptr_t start = (reinterpret_cast<uintptr_t>(block.get()) + Huge - 1) & ~(Huge - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(block.get()) + bytes) & ~(Huge - 1);
        if (end > start) {
            // Advice only: without huge pages the block works the same.
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
    }
    return block;
}

// A one-frame GIF image the size of source; transparent names the key only for indexed sources,
// and a failed quantisation returns an empty image with no frames.
KvGifImage KvGifImage::fromImage(const QImage& source, int transparent) {
    KvGifImage out;
    QImage image = source;
    // Mono images become 8-bit indexed so that every pixel is one byte.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(QImage::Format_Indexed8);
    }
    Frame frame;
    frame.rect = QRect(0, 0, image.width(), image.height());
    const size_t w = static_cast<size_t>(image.width());
    const size_t area = w * static_cast<size_t>(image.height());
    out.pixelBlock = allocatePixels(area);
    frame.pixels = out.pixelBlock.get();

    if (image.format() == QImage::Format_Indexed8) {
        // Rows are copied one at a time because Qt pads each scan line, and at most 256 table
        // entries are kept.
        frame.colors = image.colorTable().mid(0, 256);
        frame.colorCount = static_cast<int>(frame.colors.size());
        for (int y = 0; y < image.height(); y++) {
            std::memcpy(frame.pixels + y * w, image.constScanLine(y), w);
        }
        // A key index outside the colour table is ignored.
        if (transparent >= 0 && transparent < frame.colorCount) {
            frame.transparent = transparent;
        }
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Exact colours while there are few enough; the transparent entry, when needed, last.
        QHash<QRgb, int> index;
        bool needsKey = false;
        bool exact = true;
        // Pixels with alpha below 128 count as transparent; other colours are indexed with alpha
        // forced to 255 in first-seen order, and the scan stops at the 257th distinct colour.
        for (int y = 0; y < image.height() && exact; y++) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (size_t x = 0; x < w; x++) {
                if (qAlpha(line[x]) < 128) {
                    needsKey = true;
                    continue;
                }
                QRgb c = line[x] | 0xFF000000u;
                if (!index.contains(c)) {
                    if (index.size() >= 256) {
                        exact = false;
                        break;
                    }
                    index.insert(c, static_cast<int>(index.size()));
                }
            }
        }
        // With a key, one entry is kept free for it: 256 opaque colours plus any transparent pixel
        // make the image go through quantisation.
        const int limit = needsKey ? 255 : 256;
        if (exact && index.size() <= limit) {
            frame.colors.resize(index.size());
            for (auto it = index.cbegin(); it != index.cend(); ++it) {
                frame.colors[it.value()] = it.key();
            }
        } else {
            // Too many colours: the library's median cut, one entry spared for the key.
            std::vector<GifByteType> red(area), green(area), blue(area);
            for (int y = 0; y < image.height(); y++) {
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (size_t x = 0; x < w; x++) {
                    red[y * w + x] = static_cast<GifByteType>(qRed(line[x]));
                    green[y * w + x] = static_cast<GifByteType>(qGreen(line[x]));
                    blue[y * w + x] = static_cast<GifByteType>(qBlue(line[x]));
                }
            }
            int colorCount = limit;
            std::vector<GifColorType> map(256);
            if (GifQuantizeBuffer(static_cast<unsigned>(image.width()), static_cast<unsigned>(image.height()),
                                  &colorCount, red.data(), green.data(), blue.data(),
                                  frame.pixels, map.data()) == GIF_ERROR) {
                return KvGifImage();
            }
            // The library's count is clamped into 1..limit, so the key's entry still fits.
            colorCount = std::clamp(colorCount, 1, limit);
            for (int i = 0; i < colorCount; i++) {
                frame.colors.append(qRgb(map[static_cast<size_t>(i)].Red, map[static_cast<size_t>(i)].Green,
                                         map[static_cast<size_t>(i)].Blue));
            }
            // An empty index tells the final loop to keep the quantised indices.
            index.clear();
        }
        if (needsKey) {
            // The key is appended after the colours, at most at index 255.
            frame.transparent = static_cast<int>(frame.colors.size());
            frame.colors.append(qRgba(0, 0, 0, 0));
        }
        // Transparent pixels get the key; in the exact case every other pixel gets its index,
        // looked up by its colour with alpha forced to 255.
        for (int y = 0; y < image.height(); y++) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uint8_t* row = frame.pixels + y * w;
            for (size_t x = 0; x < w; x++) {
                if (qAlpha(line[x]) < 128) {
                    row[x] = static_cast<uint8_t>(frame.transparent);
                } else if (!index.isEmpty()) {
                    row[x] = static_cast<uint8_t>(index.value(line[x] | 0xFF000000u));
                }
            }
        }
        frame.colorCount = static_cast<int>(frame.colors.size());
    }
    // Alpha is cleared on the key's entry for both paths, indexed sources included.
    if (frame.transparent >= 0) {
        QRgb& c = frame.colors[frame.transparent];
        c = qRgba(qRed(c), qGreen(c), qBlue(c), 0);
    }
    // Padding to 256 entries lets draw index the table with any byte.
    while (frame.colors.size() < 256) {
        frame.colors.append(qRgb(0, 0, 0));
    }
    out.width = image.width();
    out.height = image.height();
    // The frame's used colours become the global table, so write can leave this frame without a
    // local one.
    out.globalColors = frame.colors.mid(0, frame.colorCount);
    out.frames.push_back(std::move(frame));
    return out;
}

// On a false return out holds only whatever part of the stream had been written by then.
bool KvGifImage::write(QByteArray& out) const {
    out.clear();
    if (frames.empty()) {
        return false;
    }
    int error = 0;
    std::unique_ptr<GifFileType, EncoderClose> gif(EGifOpen(&out, writeSink, &error));
    if (!gif) {
        return false;
    }
    // Marks the output as GIF89a, the version that carries the graphic control and application
    // extensions written below.
    EGifSetGifVersion(gif.get(), true);

    // A table must reach the highest pixel value its frame uses.
    auto usedCount = [](const Frame& f) {
        // The transparent entry too, so that the colour key reads back the same.
        int highest = std::max(f.colorCount - 1, f.transparent);
        const size_t area = static_cast<size_t>(f.rect.width()) * static_cast<size_t>(f.rect.height());
        for (size_t i = 0; i < area; i++) {
            highest = std::max<int>(highest, f.pixels[i]);
        }
        return std::max(highest + 1, 1);
    };
    // The colours as a file's table holds them: opaque, padded with black to size n.
    auto tableOf = [](const QList<QRgb>& colors, int n) {
        QList<QRgb> table;
        table.reserve(n);
        for (int i = 0; i < n; i++) {
            table.append(i < colors.size() ? (colors[i] | 0xFF000000u) : qRgb(0, 0, 0));
        }
        return table;
    };
    const Frame& first = frames.front();
    // The global table's entry count: the stored global colours, else what the first frame uses.
    int globalCount = globalColors.isEmpty() ? usedCount(first) : static_cast<int>(globalColors.size());
    QList<QRgb> global = tableOf(globalColors.isEmpty() ? first.colors : globalColors, tableSize(globalCount));
    auto globalMap = makeMap(global, globalCount);
    if (!globalMap ||
        EGifPutScreenDesc(gif.get(), width, height, 8, 0, globalMap.get()) == GIF_ERROR) {
        return false;
    }
    if (frames.size() > 1) {
        // Loop for ever.
        static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block id 1, then a loop count of 0 in little-endian order, which means looping for
        // ever.
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif.get(), sizeof application, application) == GIF_ERROR ||
            EGifPutExtensionBlock(gif.get(), sizeof loop, loop) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif.get()) == GIF_ERROR) {
            return false;
        }
    }
    for (const Frame& f : frames) {
        // A frame scaled down to nothing stays as one transparent pixel.
        bool empty = f.rect.isEmpty();
        QRect rect = empty ? QRect(0, 0, 1, 1) : f.rect;
        // Such a frame without a key uses index 0 as its key, so that its one pixel is not shown.
        int transparent = empty && f.transparent < 0 ? 0 : f.transparent;

        // The user-input flag is false.
        GraphicsControlBlock control{f.disposal, false, f.delay, transparent};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_ERROR) {
            return false;
        }
        std::unique_ptr<ColorMapObject, MapFree> local;
        int count = usedCount(f);
        // The frame gets its own table when it needs more entries than the global one has, or when
        // its colours differ over the used range; tableOf makes alpha opaque so the key's entry
        // compares equal.
        if (count > global.size() || tableOf(f.colors, count) != global.mid(0, count)) {
            local = makeMap(f.colors, count);
            if (!local) {
                return false;
            }
        }
        if (!local && gif->Image.ColorMap != nullptr) {
            // The encoder forgets (and leaks) the last frame's table when a frame has none.
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        // Not interlaced: rows are written from the top down.
        if (EGifPutImageDesc(gif.get(), rect.left(), rect.top(), rect.width(), rect.height(), false,
                             local.get()) == GIF_ERROR) {
            return false;
        }
        if (empty) {
            GifPixelType pixel = static_cast<GifPixelType>(transparent);
            if (EGifPutLine(gif.get(), &pixel, 1) == GIF_ERROR) {
                return false;
            }
            continue;
        }
        for (int y = 0; y < rect.height(); y++) {
            GifPixelType* row = f.pixels + static_cast<size_t>(y) * static_cast<size_t>(rect.width());
            if (EGifPutLine(gif.get(), row, rect.width()) == GIF_ERROR) {
                return false;
            }
        }
    }
    // The close writes the trailer, so its result decides success; the pointer is released first
    // so that the deleter does not close the file a second time.
    GifFileType* done = gif.release();
    return EGifCloseFile(done, &error) == GIF_OK;
}

void KvGifImage::scale(int newWidth, int newHeight) {
    // A size of 0 or less, or an image without frames, leaves everything unchanged.
    if (frames.empty() || newWidth <= 0 || newHeight <= 0) {
        return;
    }
    // The same column and row maps serve every frame, so the frames stay aligned on the new
    // screen.
    std::vector<int> columns = nearest(width, newWidth);
    std::vector<int> rows = nearest(height, newHeight);
    std::vector<QRect> spans;
    uint64_t bytes = 0;
    for (const Frame& f : frames) {
        // A frame's new rectangle is the destination span whose sources fall inside it, and it may
        // be empty.
        auto [x0, x1] = span(columns, f.rect.left(), f.rect.left() + f.rect.width());
        auto [y0, y1] = span(rows, f.rect.top(), f.rect.top() + f.rect.height());
        spans.push_back(QRect(x0, y0, x1 - x0, y1 - y0));
        bytes += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    }
    std::unique_ptr<uint8_t[]> block = allocatePixels(bytes);
    uint8_t* out = block.get();
    for (size_t i = 0; i < frames.size(); i++) {
        Frame& f = frames[i];
        const QRect& to = spans[i];
        // Keeps the frame's start before out advances through its pixels.
        uint8_t* pixels = out;
        for (int y = to.top(); y < to.top() + to.height(); y++) {
            // span ensures rows[y] and columns[x] fall inside the frame, so the differences are
            // offsets within it.
            const uint8_t* line = f.pixels + static_cast<size_t>(rows[static_cast<size_t>(y)] - f.rect.top()) *
                                                 static_cast<size_t>(f.rect.width());
            for (int x = to.left(); x < to.left() + to.width(); x++) {
                *out++ = line[columns[static_cast<size_t>(x)] - f.rect.left()];
            }
        }
        f.pixels = pixels;
        f.rect = to;
    }
    // The old block is freed only here, after every frame has been copied out of it.
    pixelBlock = std::move(block);
    width = newWidth;
    height = newHeight;
    // The screen is dropped so that the next select composes at the new size.
    screen = QImage();
    under = QImage();
    drawn = 0;
}

// An index past the last frame returns the current screen untouched, which is null when nothing
// has been composed.
const QImage& KvGifImage::select(size_t index) {
    if (index >= frames.size()) {
        return screen;
    }
    // If drawn is 6, select(5) returns the screen unchanged and select(1) starts again, while
    // select(8) draws on: it disposes frame 5, then draws 6, disposes 6 and draws 7, then disposes
    // 7 and draws 8.
    if (drawn == 0 || index + 1 < drawn) {
        if (screen.isNull()) {
            // Allocated once at the current size and filled with transparent black.
            screen = QImage(width, height, QImage::Format_ARGB32);
        }
        screen.fill(0);
        drawn = 0;
    }
    while (drawn <= index) {
        if (drawn > 0) {
            dispose(frames[drawn - 1]);
        }
        draw(frames[drawn]);
        drawn++;
    }
    return screen;
}

// under keeps the covered area before drawing so that DISPOSE_PREVIOUS can restore it; an empty
// frame leaves under null. Key pixels leave the screen as it was.
void KvGifImage::draw(const Frame& f) {
    if (f.rect.isEmpty()) {
        under = QImage();
        return;
    }
    under = f.disposal == DISPOSE_PREVIOUS ? screen.copy(f.rect) : QImage();
    const size_t w = static_cast<size_t>(f.rect.width());
    const QRgb* colors = f.colors.constData();
    for (int y = 0; y < f.rect.height(); y++) {
        const uint8_t* in = f.pixels + static_cast<size_t>(y) * w;
        QRgb* line = reinterpret_cast<QRgb*>(screen.scanLine(f.rect.top() + y)) + f.rect.left();
        if (f.transparent < 0) {
            for (size_t x = 0; x < w; x++) {
                line[x] = colors[in[x]];
            }
            continue;
        }
        for (size_t x = 0; x < w; x++) {
            if (in[x] != f.transparent) {
                line[x] = colors[in[x]];
            }
        }
    }
}

// Called only for the frame drawn just before, so under still holds that frame's area. Background
// disposal clears it to transparent black, and other modes leave the pixels.
void KvGifImage::dispose(const Frame& f) {
    if (f.rect.isEmpty()) {
        return;
    }
    const size_t bytes = static_cast<size_t>(f.rect.width()) * sizeof(QRgb);
    for (int y = 0; y < f.rect.height(); y++) {
        QRgb* line = reinterpret_cast<QRgb*>(screen.scanLine(f.rect.top() + y)) + f.rect.left();
        if (f.disposal == DISPOSE_BACKGROUND) {
            std::memset(line, 0, bytes);
        } else if (f.disposal == DISPOSE_PREVIOUS && !under.isNull()) {
            std::memcpy(line, under.constScanLine(y), bytes);
        }
    }
}

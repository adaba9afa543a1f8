/*
 * Loads, holds and draws images through Qt. open reads the whole file under fixed byte and side
 * bounds. GIF data is decoded with KvGifImage, which keeps every frame and its delay and builds
 * the screen up to the selected frame; other formats go through QImageReader. create takes a
 * platform bitmap instead. Both store a new Data behind a shared pointer, and loadProperties then
 * sets the frame count, delays and colour key. Copies share that Data, so setFrame, setPixel or
 * resample on one copy shows in every copy. toDevice draws onto the QPainter behind a device
 * context, and getBitmapHandle builds a platform bitmap and keeps it until resample drops it.
 */
#include "kvbase/graphics/base/KvBitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/core/KvFormattedString.h"
#include "kvbase/graphics/base/KvGifImage.h"
#include "kvbase/graphics/base/KvPalette.h"
#include "kvbase/gui/platform/KvwGdi.h"
#include "kvbase/gui/platform/KvwImage.h"
#include "kvbase/gui/platform/KvwPalette.h"
#include "kvbase/gui/platform/KvwQt.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The bounds come from KvGifImage, so GIF and other images share one side limit and one byte
// limit.
constexpr int MaxSide = KvGifImage::MaxSide;
constexpr uint64_t MaxBytes = KvGifImage::MaxBytes;

// Pixels of w x h at 4 bytes (8 for the 64-bit formats) within the bounds.
bool withinBounds(int64_t width, int64_t height, int bytesPerPixel = 4) {
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                   static_cast<uint64_t>(bytesPerPixel) <= MaxBytes;
}

void allowLargeImages() {
    // Qt's own limit (128 MB) would refuse images our bound admits, a 6000 x 6000 PNG among them.
    static std::once_flag once;
    // setAllocationLimit takes megabytes, hence the shift by 20. call_once sets it once even when
    // several threads open images at the same time.
    std::call_once(once, [] { QImageReader::setAllocationLimit(static_cast<int>(MaxBytes >> 20)); });
}

KvULong bppOf(QImage::Format format) {
    // The depth a file of this format would have, not Qt's storage depth; formats not listed give
    // 0.
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return 8;
    case QImage::Format_RGB16:
    case QImage::Format_RGB555:
    case QImage::Format_RGB444:
    case QImage::Format_Grayscale16: return 16;
    // Qt widens 24-bit files to 32-bit pixels without alpha.
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888: return 24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return 32;
    case QImage::Format_RGBX64: return 48;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: return 64;
    default: return 0;
    }
}

bool isIndexed(const QImage& image) {
    return image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
           image.format() == QImage::Format_MonoLSB;
}

// Nearest neighbour for 8-bit indexed pixels: each destination pixel takes the source pixel
// nearest its centre.
QImage scaleIndexed(const QImage& source, int width, int height) {
    // Mono images are first widened to 8-bit indexes so each pixel is one byte to copy.
    QImage image = source.format() == QImage::Format_Indexed8
                       ? source
                       : source.convertToFormat(QImage::Format_Indexed8);
    QImage out(width, height, QImage::Format_Indexed8);
    out.setColorTable(image.colorTable());
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; x++) {
        // The source column is floor((2x + 1) * srcWidth / (2 * width)). Scaling 10 columns to 4
        // picks source columns 1, 3, 6 and 8.
        columns[static_cast<size_t>(x)] =
            static_cast<int>((static_cast<int64_t>(2 * x + 1) * image.width()) / (2 * static_cast<int64_t>(width)));
    }
    for (int y = 0; y < height; y++) {
        int sy = static_cast<int>((static_cast<int64_t>(2 * y + 1) * image.height()) / (2 * static_cast<int64_t>(height)));
        const uchar* in = image.constScanLine(sy);
        uchar* line = out.scanLine(y);
        for (int x = 0; x < width; x++) {
            line[x] = in[columns[static_cast<size_t>(x)]];
        }
    }
    if (source.format() != QImage::Format_Indexed8) {
        // Narrowed back to the source's mono format with its own colour table, so the format does
        // not change.
        out = out.convertToFormat(source.format(), source.colorTable());
    }
    return out;
}

[[noreturn]] void throwLoad(const char* filename) {
    throw KvBitmapException(KvFormattedString("Cannot load bitmap: %s", filename).c_str());
}

} // namespace

// The decoded state, shared by every copy of a bitmap through the shared pointer and released with
// the last copy.
struct KvBitmap::Data {
    // A still image, or the GIF screen composed up to the selected frame.
    QImage image;
    std::unique_ptr<KvGifImage> gif;
    KvULong bpp = 0;
    KvULong frameIdx = 0;
    KvULong frameCount = 0;
    // Hundredths of a second per frame; empty for a still image.
    std::vector<KvULong> delays;
    KvULong colorKey = 0;
    bool hasColorKey = false;
    // A platform bitmap built by getBitmapHandle and freed with the Data or by resample.
    HBITMAP handle = nullptr;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { dropHandle(); }

    void dropHandle() {
        if (handle != nullptr) {
            kvw::DeleteObject(handle);
            handle = nullptr;
        }
    }
};

KvBitmap::KvBitmap() {
    initialize();
}

KvBitmap::KvBitmap(const char* name) {
    initialize();
    open(name);
}

KvBitmap::KvBitmap(HBITMAP bitmap, HPALETTE palette) {
    initialize();
    create(bitmap, palette);
}

// Shares the other bitmap's Data rather than copying pixels.
KvBitmap::KvBitmap(const KvBitmap& other) : filename(other.filename), data(other.data) {}

KvBitmap& KvBitmap::operator=(const KvBitmap& other) {
    if (this != &other) {
        filename = other.filename;
        data = other.data;
    }
    return *this;
}

KvBitmap::~KvBitmap() {
    close();
}

void KvBitmap::initialize() {
    data.reset();
}

void KvBitmap::close() {
    data.reset();
}

void KvBitmap::open(const char* name) {
    close();
    filename = name != nullptr ? name : "";
    allowLargeImages();

    QByteArray bytes;
    try {
        KvFile file;
        file.open(filename.c_str(), false);
        // The size is checked before the whole file is read into memory in one piece.
        int64_t size = file.getSize64();
        // No image within the bounds needs a larger file.
        if (size <= 0 || static_cast<uint64_t>(size) > MaxBytes) {
            throwLoad(filename.c_str());
        }
        bytes.resize(static_cast<qsizetype>(size));
        file.read(bytes.data(), static_cast<KvULong>(size));
    } catch (const KvBitmapException&) {
        throw;
    } catch (const KvException&) {
        // Missing, unreadable, a member that is not there: all one failure to the caller.
        throwLoad(filename.c_str());
    }

    // The new Data is filled completely before it replaces data. open began with close, so any
    // failure leaves the bitmap closed.
    auto loaded = std::make_shared<Data>();
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (KvGifImage::isGif(raw, static_cast<size_t>(bytes.size()))) {
        auto gif = std::make_unique<KvGifImage>();
        if (!gif->read(raw, static_cast<size_t>(bytes.size()))) {
            throwLoad(filename.c_str());
        }
        // The GIF screen starts at frame 0; GIF images always report 8 bits per pixel.
        loaded->image = gif->select(0);
        loaded->bpp = 8;
        loaded->gif = std::move(gif);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QSize size = reader.size();
        // The header size is checked before decoding, so an oversized image is refused without
        // decoding it. When the header gives no size, the check after reading still applies.
        if (size.isValid() && !withinBounds(size.width(), size.height())) {
            throwLoad(filename.c_str());
        }
        QImage image;
        if (!reader.read(&image) || image.isNull() ||
            !withinBounds(image.width(), image.height(), std::max(image.depth() / 8, 1))) {
            throwLoad(filename.c_str());
        }
        loaded->bpp = bppOf(image.format());
        loaded->image = std::move(image);
    }
    data = std::move(loaded);
    loadProperties();
}

void KvBitmap::create(HBITMAP bitmap, HPALETTE palette) {
    close();
    QImage image;
    if (bitmap == nullptr || !kvw::bitmapImage(bitmap, image) || image.isNull()) {
        throw KvBitmapException("Cannot create bitmap.");
    }
    QList<QRgb> colors;
    // A palette is applied only to indexed images. A 16-colour palette on a 256-entry table
    // replaces the first 16 entries.
    if (palette != nullptr && isIndexed(image) && kvw::paletteColors(palette, colors)) {
        // Entries the palette lacks keep the image's own, so every pixel still has a colour.
        QList<QRgb> table = image.colorTable();
        for (qsizetype i = 0; i < colors.size() && i < table.size(); i++) {
            table[i] = colors[i];
        }
        image.setColorTable(table);
    }
    auto made = std::make_shared<Data>();
    made->bpp = bppOf(image.format());
    made->image = std::move(image);
    data = std::move(made);
    loadProperties();
}

void KvBitmap::loadProperties() {
    if (!data) {
        return;
    }
    data->frameIdx = 0;
    // A still image counts as one frame with no delays, so getFrameDelay returns 0 for it.
    data->frameCount = 1;
    data->delays.clear();
    data->hasColorKey = false;
    data->colorKey = 0;
    if (data->gif) {
        const KvGifImage& gif = *data->gif;
        data->frameCount = static_cast<KvULong>(gif.getFrameCount());
        for (size_t i = 0; i < gif.getFrameCount(); i++) {
            data->delays.push_back(static_cast<KvULong>(gif.getFrame(i).delay));
        }
        // The colour key comes from the first frame's transparent index only.
        const KvGifImage::Frame& first = gif.getFrame(0);
        if (first.transparent >= 0) {
            data->hasColorKey = true;
            data->colorKey = kvw::toColorRef(first.colors[first.transparent]);
        }
        return;
    }
    if (isIndexed(data->image)) {
        const QList<QRgb> table = data->image.colorTable();
        // Each fully transparent entry overwrites the key, so the last one in the table wins.
        for (QRgb c : table) {
            if (qAlpha(c) == 0) {
                data->hasColorKey = true;
                data->colorKey = kvw::toColorRef(c);
            }
        }
    }
}

void KvBitmap::save(const char* name, KvULong quality) {
    KvString extension;
    KvSystem::extractFileExtension(name != nullptr ? name : "", extension);
    extension.toLowerCase();
    // Only "jpg" and "gif" are accepted, compared in lower case; "jpeg" is refused.
    bool jpeg = extension.equals("jpg");
    if (!jpeg && !extension.equals("gif")) {
        throw KvBitmapException("Bitmap format is not supported for saving!");
    }
    // JPEG quality must lie from 0 to 100.
    if (!data || (jpeg && quality > 100)) {
        throw KvBitmapException("Error while saving image!");
    }

    QByteArray encoded;
    bool ok;
    if (jpeg) {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(static_cast<int>(quality));
        ok = writer.write(data->image);
    } else if (data->gif) {
        ok = data->gif->write(encoded);
    } else {
        // A still image is saved as GIF through fromImage, using the last fully transparent table
        // index, or -1 when there is none.
        int transparent = -1;
        if (isIndexed(data->image) && data->hasColorKey) {
            const QList<QRgb> table = data->image.colorTable();
            for (qsizetype i = 0; i < table.size(); i++) {
                if (qAlpha(table[i]) == 0) {
                    transparent = static_cast<int>(i);
                }
            }
        }
        ok = KvGifImage::fromImage(data->image, transparent).write(encoded);
    }
    if (!ok || encoded.isEmpty()) {
        throw KvBitmapException("Error while saving image!");
    }

    // Beside the target, then renamed over it: the old file stays whole until the new one is.
    KvString tempName = KvFormattedString::formatUnbounded("%s.%ld.tmp", name, static_cast<long>(::getpid()));
    KvFile file;
    file.create(tempName.c_str(), false);
    try {
        file.write(encoded.constData(), static_cast<KvULong>(encoded.size()));
        file.close();
        if (::rename(tempName.c_str(), name) != 0) {
            throw KvBitmapException("Error while saving image!");
        }
    } catch (const KvBitmapException&) {
        // On any failure the temporary file is closed and removed, and the target keeps its old
        // contents.
        file.close();
        ::unlink(tempName.c_str());
        throw;
    } catch (const KvException&) {
        file.close();
        ::unlink(tempName.c_str());
        throw KvBitmapException("Error while saving image!");
    }
}

KvULong KvBitmap::getWidth() const {
    return data ? static_cast<KvULong>(data->image.width()) : 0;
}

KvULong KvBitmap::getHeight() const {
    return data ? static_cast<KvULong>(data->image.height()) : 0;
}

KvULong KvBitmap::getBPP() const {
    return data ? data->bpp : 0;
}

KvULong KvBitmap::getPixel(KvULong x, KvULong y) {
    // Returns 0 for a closed bitmap or a position outside the image.
    if (!data || x >= getWidth() || y >= getHeight()) {
        return 0;
    }
    return kvw::toColorRef(data->image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

void KvBitmap::setPixel(KvULong x, KvULong y, KvULong color) {
    // Writes are silently ignored on GIF and indexed images and outside the image.
    if (!data || data->gif || isIndexed(data->image) || x >= getWidth() || y >= getHeight()) {
        return;
    }
    data->image.setPixel(static_cast<int>(x), static_cast<int>(y), kvw::toQRgb(color));
}

void KvBitmap::getPalette(KvPalette& palette) const {
    if (!data) {
        return;
    }
    QList<QRgb> colors;
    if (data->gif) {
        colors = data->gif->getGlobalColors();
        if (colors.isEmpty()) {
            const KvGifImage::Frame& first = data->gif->getFrame(0);
            colors = first.colors.mid(0, first.colorCount);
        }
    } else if (isIndexed(data->image)) {
        colors = data->image.colorTable();
    }
    if (colors.isEmpty()) {
        return;
    }
    // The RGBQUAD array below holds at most 256 entries.
    if (colors.size() > 256) {
        throw KvBitmapException("Cannot load palette from bitmap.");
    }
    RGBQUAD quads[256];
    for (qsizetype i = 0; i < colors.size(); i++) {
        // RGBQUAD order is blue, green, red, then a fourth byte, which here takes the alpha.
        quads[i] = RGBQUAD{static_cast<BYTE>(qBlue(colors[i])), static_cast<BYTE>(qGreen(colors[i])),
                           static_cast<BYTE>(qRed(colors[i])), static_cast<BYTE>(qAlpha(colors[i]))};
    }
    try {
        palette.create(quads, static_cast<KvULong>(colors.size()), getBPP());
    } catch (const KvPaletteException&) {
        throw KvBitmapException("Cannot load palette from bitmap.");
    }
}

void KvBitmap::setFrame(KvULong index) {
    // An index past the last frame is ignored, and the current frame stays.
    if (!data || index >= data->frameCount) {
        return;
    }
    data->frameIdx = index;
    if (data->gif) {
        // Let go of the screen first, or drawing on it would copy it.
        data->image = QImage();
        data->image = data->gif->select(index);
    }
}

KvULong KvBitmap::getFrameCount() const {
    return data ? data->frameCount : 0;
}

KvULong KvBitmap::getFrameIdx() const {
    return data ? data->frameIdx : 0;
}

KvULong KvBitmap::getFrameDelay() const {
    if (!data || data->frameIdx >= data->delays.size()) {
        return 0;
    }
    // Delays are stored in hundredths of a second, so a stored 7 becomes 70 ms.
    return data->delays[data->frameIdx] * 10;
}

bool KvBitmap::isColorKey() const {
    return data && data->hasColorKey;
}

bool KvBitmap::getColorKey(KvULong& color) const {
    if (!isColorKey()) {
        return false;
    }
    color = data->colorKey;
    return true;
}

void KvBitmap::resample(KvULong width, KvULong height) {
    if (!data) {
        return;
    }
    uint64_t frameBytes = 0;
    if (data->gif) {
        // Each frame may grow to the whole screen.
        frameBytes = static_cast<uint64_t>(width) * height * data->gif->getFrameCount();
    }
    int bytesPerPixel = std::max(data->image.depth() / 8, 1);
    if (!withinBounds(width, height, bytesPerPixel) ||
        static_cast<uint64_t>(width) * height * 4 + frameBytes > MaxBytes) {
        throw KvBitmapException(
            KvFormattedString("Cannot resample bitmap to %ux%u.", width, height).c_str());
    }
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    QImage scaled;
    if (data->gif) {
        data->image = QImage();
        data->gif->scale(w, h);
        // The current frame is selected again at the new size.
        scaled = data->gif->select(data->frameIdx);
    } else if (isIndexed(data->image)) {
        scaled = scaleIndexed(data->image, w, h);
    } else {
        // Smooth scaling may change the pixel format, so the result is converted back to the
        // original one.
        scaled = data->image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(data->image.format());
    }
    data->image = std::move(scaled);
    // The cached handle holds the old pixels, so it is dropped and rebuilt on the next request.
    data->dropHandle();
}

void KvBitmap::toDevice(HDC dc, int x, int y) const {
    QPainter* painter = kvw::painterOf(dc);
    if (!data || painter == nullptr) {
        return;
    }
    // Drawn 1:1 with its top-left corner at (x, y).
    painter->drawImage(QPoint(x, y), data->image);
}

void KvBitmap::toDevice(HDC dc, const RECT& destination, const RECT& source) const {
    QPainter* painter = kvw::painterOf(dc);
    if (!data || painter == nullptr) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The RECTs become QRects of right - left by bottom - top with no normalisation, and the
    // source part is scaled smoothly onto the destination.
    QRect to(destination.left, destination.top, destination.right - destination.left,
             destination.bottom - destination.top);
    QRect from(source.left, source.top, source.right - source.left, source.bottom - source.top);
    painter->drawImage(to, data->image, from);
    painter->restore();
}

void KvBitmap::toDevice(HDC dc, const POINT* points, KvULong count, bool smooth) const {
    QPainter* painter = kvw::painterOf(dc);
    // Needs 3 or 4 points, but only the first three are used: top-left, top-right and bottom-left.
    if (!data || painter == nullptr || points == nullptr || (count != 3 && count != 4) ||
        data->image.isNull()) {
        return;
    }
    // The image rectangle onto top-left, top-right and bottom-left.
    const double w = data->image.width();
    const double h = data->image.height();
    // Maps image pixels onto the three points. For a 30 x 40 image with p0 (10, 5), p1 (40, 5) and
    // p2 (10, 45), the map is a plain shift by (10, 5).
    QTransform map((points[1].x - points[0].x) / w, (points[1].y - points[0].y) / w,
                   (points[2].x - points[0].x) / h, (points[2].y - points[0].y) / h, points[0].x,
                   points[0].y);
    painter->save();
    // Combined with the painter's current transform rather than replacing it.
    painter->setTransform(map, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter->drawImage(QPoint(0, 0), data->image);
    painter->restore();
}

HBITMAP KvBitmap::getBitmapHandle() const {
    if (!data) {
        return nullptr;
    }
    if (data->handle == nullptr) {
        QImage flat(data->image.size(), QImage::Format_ARGB32);
        // Pixels are composed onto the key colour, or onto black without a key, so transparent
        // parts become that colour in the handle.
        flat.fill(data->hasColorKey ? kvw::toQRgb(data->colorKey) : qRgb(0, 0, 0));
        QPainter painter(&flat);
        painter.drawImage(QPoint(0, 0), data->image);
        painter.end();
        data->handle = kvw::createBitmap(flat);
    }
    return data->handle;
}

const QImage& KvBitmap::getImage() const {
    // A closed bitmap returns a static empty image, so the reference stays valid.
    static const QImage none;
    return data ? data->image : none;
}

#ifndef KVBASE_GRAPHICS_BASE_KVBITMAP_H
#define KVBASE_GRAPHICS_BASE_KVBITMAP_H

#include <memory>

#include "kvbase/core/KvString.h"
#include "kvbase/core/KvTypes.h"
#include "kvbase/gui/KvWinTypes.h"

class KvPalette;
class QImage;

// One raster image: JPEG, PNG, BMP, ICO and Qt's other formats, and GIF with every frame, from
// a file or a repository member ("$<repository>:<member>"). Colours in and out are COLORREF
// (0x00BBGGRR).
//
// Copies share one image (a pixel set through one shows through the other) and its bitmap
// handle; each copy may be closed or destroyed alone, the last one releases the image. A bitmap
// and its copies are used by one thread at a time.
//
// Images are bounded: at most 32767 pixels a side and 256 MiB of decoded pixels (GIF: the
// frames' data plus one screen), checked from the file's header before anything is decoded.
//
// Failures throw KvBitmapException (id -1): "Cannot load bitmap: %s" (the name; bitmap closed),
// "Cannot create bitmap.", "Cannot load palette from bitmap.", "Bitmap format is not supported
// for saving!", "Error while saving image!", "Cannot resample bitmap to %ux%u.".
class KvBitmap {
public:
    KvBitmap();
    explicit KvBitmap(const char* filename);
    KvBitmap(HBITMAP bitmap, HPALETTE palette);
    KvBitmap(const KvBitmap& other);
    KvBitmap& operator=(const KvBitmap& other);
    virtual ~KvBitmap();

    // The file is read whole; the name is kept even when loading fails.
    void open(const char* filename);
    // A copy of the bitmap's image; palette (may be null) replaces an indexed image's colours.
    void create(HBITMAP bitmap, HPALETTE palette);
    // "jpg" (quality 0-100) or "gif" by the name's extension in any case. The image is encoded
    // first and replaces the file only when that succeeded, so a failed save keeps an old file.
    void save(const char* filename, KvULong quality);
    // Releases this object's share of the image; the filename stays.
    void close();

    // 0 when closed.
    KvULong getWidth() const;
    KvULong getHeight() const;
    // Depth of the source: GIF 8, JPEG 24 (grey 8); otherwise by pixel format: 1, 8, 16, 24,
    // 32, 48, 64, or 0 for any other.
    KvULong getBPP() const;

    // The pixel's colour; 0 when closed or outside.
    KvULong getPixel(KvULong x, KvULong y);
    // Opaque; nothing on indexed images (GIF included), outside the image or when closed.
    void setPixel(KvULong x, KvULong y, KvULong color);

    // The image's colour table into palette (bits: getBPP()); nothing when it has none.
    void getPalette(KvPalette& palette) const;

    // Selects a frame below the frame count (the GIF screen composed up to it); else nothing.
    void setFrame(KvULong index);
    KvULong getFrameCount() const;
    KvULong getFrameIdx() const;
    // Milliseconds; 0 for a still image.
    KvULong getFrameDelay() const;

    // GIF: the first frame's transparent colour; indexed images: the last colour-table entry of
    // alpha 0.
    bool isColorKey() const;
    bool getColorKey(KvULong& color) const;

    // Indexed images (GIF frames included) by nearest neighbour, keeping their colours; others
    // smoothly, keeping their pixel format. A size of 0 or past the bounds throws and keeps the
    // image. Frame count, delays and colour key stay.
    void resample(KvULong width, KvULong height);

    // Drawing on a device context's painter; nothing when closed or for a dead context.
    void toDevice(HDC dc, int x, int y) const;
    // The source part stretched into destination, smoothly.
    void toDevice(HDC dc, const RECT& destination, const RECT& source) const;
    // 3 or 4 points: the image onto the parallelogram of the first three (top-left, top-right,
    // bottom-left); nearest neighbour unless smooth. Any other count draws nothing.
    void toDevice(HDC dc, const POINT* points, KvULong count, bool smooth) const;

    // Made on first use from the image laid on the colour key (else opaque black); owned by the
    // image, released with it or by resample. Null when closed.
    HBITMAP getBitmapHandle() const;
    operator HBITMAP() const { return getBitmapHandle(); }

    const KvString& getFilename() const { return filename; }
    // The selected frame; a null image when closed.
    const QImage& getImage() const;

protected:
    void initialize();
    void loadProperties();

private:
    struct Data;

    KvString filename;
    std::shared_ptr<Data> data;
};

#endif

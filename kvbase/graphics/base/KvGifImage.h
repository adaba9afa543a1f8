#ifndef KVBASE_GRAPHICS_BASE_KVGIFIMAGE_H
#define KVBASE_GRAPHICS_BASE_KVGIFIMAGE_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>

#include <cstdint>
#include <vector>

// The frames of a GIF as the file holds them (8-bit pixels, each frame's colour table, delay,
// disposal, transparent index) and the logical screen composed up to a selected frame, as
// viewers show it. Only the one 32-bit screen is kept, never one per frame. Used by one thread
// at a time.
class KvGifImage {
public:
    // How a frame leaves the screen before the next one is drawn.
    enum Disposal { DISPOSE_NONE = 0, DISPOSE_KEEP = 1, DISPOSE_BACKGROUND = 2, DISPOSE_PREVIOUS = 3 };

    struct Frame {
        QRect rect;
        std::vector<uint8_t> pixels;
        // 256 entries, so that every pixel byte has one; the transparent entry has alpha 0.
        QList<QRgb> colors;
        // Entries the file gave (local table, else the global one).
        int colorCount = 0;
        int transparent = -1;
        int disposal = DISPOSE_NONE;
        // Hundredths of a second.
        int delay = 0;
    };

    // A side of the logical screen, and the bytes of frame data plus one screen, at most.
    static constexpr int MaxSide = 32767;
    static constexpr uint64_t MaxBytes = 256ull << 20;

    KvGifImage();

    // True for the six signature bytes of a GIF.
    static bool isGif(const uint8_t* data, size_t size);

    // Decodes every frame. Sizes are checked against the bounds before anything is allocated;
    // false (and this image empty) for anything malformed, truncated or too large.
    bool read(const uint8_t* data, size_t size);

    // One frame from an indexed image (its colour table, at most 256 entries) or from any other
    // image: up to 256 colours kept exactly, more reduced; pixels of alpha below 128 become the
    // transparent entry. transparent: an entry of an indexed image to mark so, or -1.
    static KvGifImage fromImage(const QImage& image, int transparent);

    // GIF89a into out: every frame with its delay, disposal and transparent entry; the loop
    // extension when there are several. False when the encoder fails.
    bool write(QByteArray& out) const;

    // Every frame scaled by nearest neighbour, exactly as scaling the composed screen would.
    void scale(int width, int height);

    // The logical screen after frames 0 to index were drawn (index below getFrameCount()).
    const QImage& select(size_t index);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    size_t getFrameCount() const { return frames.size(); }
    const Frame& getFrame(size_t index) const { return frames[index]; }
    // The global colour table as the file gave it; empty without one.
    const QList<QRgb>& getGlobalColors() const { return globalColors; }

private:
    void clear();
    void draw(const Frame& frame);
    void dispose(const Frame& frame);

    int width;
    int height;
    QList<QRgb> globalColors;
    std::vector<Frame> frames;

    QImage screen;
    // Frames drawn onto screen so far; 0 when it must start again.
    size_t drawn;
    // The part of the screen under the last frame drawn, for DISPOSE_PREVIOUS.
    QImage under;
};

#endif

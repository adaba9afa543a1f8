/*
 * Implements Kv2DBlitter::blit on 32-bit pixel rows of QImage. blit checks the rectangles and
 * formats, narrows the destination to the image and bounds, and copies the source when it is the
 * target itself. It then calls blitPart once, or once for each clip rectangle that overlaps.
 * blitPart either moves rows one-to-one, clipped to the source image by the rectangles' offset, or
 * maps each destination pixel to its nearest source pixel. In the second case it uses validRange
 * to find the destination span whose sources fall inside the image, and a column table xs shared
 * by all rows.
 */
#include "kvbase/graphics/Kv2DBlitter.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Edges are 64-bit so that the products of int coordinates in sourceOf cannot overflow. right and
// bottom are exclusive.
struct Box {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
    // Zero or negative width or height counts as empty, so the results of intersect need no
    // separate check.
    bool empty() const { return right <= left || bottom <= top; }
};

Box boxOf(const RECT& r) {
    return Box{r.left, r.top, r.right, r.bottom};
}

Box intersect(const Box& a, const Box& b) {
    return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}

// The per-pixel loops. GCC 12 vectorises the keyed select only with AVX2 or SSE4.1 blends at
// hand (vpblendvb); the clones pick the best at load time. Their resolvers run while the loader
// relocates, before the thread checker's runtime is up, and crash it: that build goes without.
#if defined(__SANITIZE_THREAD__)
#define KV_PIXEL_LOOP
#else
#define KV_PIXEL_LOOP __attribute__((target_clones("avx2", "sse4.1", "default")))
#endif
KV_PIXEL_LOOP void
copyKeyed(uint32_t* __restrict d, const uint32_t* __restrict s, size_t n, uint32_t key) {
    for (size_t i = 0; i < n; i++) {
        uint32_t v = s[i];
        // The top byte of the source is masked off, so only red, green and blue take part. A pixel
        // matching the key leaves the destination as it was.
        d[i] = (v & 0x00FFFFFFu) == key ? d[i] : v;
    }
}

KV_PIXEL_LOOP void
stretchRow(uint32_t* __restrict d, const uint32_t* __restrict s, const int32_t* __restrict xs,
           size_t n) {
    for (size_t i = 0; i < n; i++) {
        // xs holds the source column for each destination pixel; every entry was already checked
        // to lie inside the source row.
        d[i] = s[xs[i]];
    }
}

KV_PIXEL_LOOP void
stretchRowKeyed(uint32_t* __restrict d, const uint32_t* __restrict s, const int32_t* __restrict xs,
                size_t n, uint32_t key) {
    for (size_t i = 0; i < n; i++) {
        uint32_t v = s[xs[i]];
        d[i] = (v & 0x00FFFFFFu) == key ? d[i] : v;
    }
}

// Source coordinate of destination offset i in a rectangle of dstLen mapped from srcLen.
int64_t sourceOf(int64_t srcStart, int64_t i, int64_t srcLen, int64_t dstLen) {
    // Maps the centre of destination pixel i, i + 0.5, by the ratio srcLen / dstLen and rounds
    // down. For srcLen 3 and dstLen 2, i = 0 gives 3 / 4 = 0 and i = 1 gives 9 / 4 = 2.
    return srcStart + ((2 * i + 1) * srcLen) / (2 * dstLen);
}

// The part [from, to) of destination positions whose source lies inside [0, limit): the
// mapping is monotonic, so both ends are found by bisection.
void validRange(int64_t dstStart, int64_t srcStart, int64_t srcLen, int64_t dstLen, int64_t limit,
                int64_t& from, int64_t& to) {
    auto inside = [&](int64_t x) {
        int64_t s = sourceOf(srcStart, x - dstStart, srcLen, dstLen);
        return s >= 0 && s < limit;
    };
    auto below = [&](int64_t x) { return sourceOf(srcStart, x - dstStart, srcLen, dstLen) < 0; };
    // First position not below 0.
    int64_t lo = from, hi = to;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (below(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    int64_t first = lo;
    // First position at or beyond limit.
    lo = first;
    hi = to;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (inside(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    from = first;
    // The range is empty when to is not above from.
    to = lo;
}

void blitPart(QImage& target, const Box& dst, const QImage& source, const Box& src, Box part,
              bool useKey, uint32_t key, std::vector<int32_t>& xs) {
    const int64_t dw = dst.right - dst.left;
    const int64_t dh = dst.bottom - dst.top;
    const int64_t sw = src.right - src.left;
    const int64_t sh = src.bottom - src.top;
    const int64_t srcW = source.width();
    const int64_t srcH = source.height();
    const qsizetype dstStride = target.bytesPerLine();
    const qsizetype srcStride = source.bytesPerLine();
    uchar* dstBits = target.bits();
    const uchar* srcBits = source.constBits();

    if (dw == sw && dh == sh) {
        // One-to-one: the source window is the part moved by the rectangles' offset.
        const int64_t ox = src.left - dst.left;
        const int64_t oy = src.top - dst.top;
        // Destination x reads source x + ox, so only x with 0 <= x + ox < srcW is kept, rows
        // alike. With ox = 5 and srcW = 100, x runs over [-5, 95).
        part = intersect(part, Box{-ox, -oy, srcW - ox, srcH - oy});
        if (part.empty()) {
            return;
        }
        const size_t n = static_cast<size_t>(part.right - part.left);
        for (int64_t y = part.top; y < part.bottom; y++) {
            auto* d = reinterpret_cast<uint32_t*>(dstBits + y * dstStride) + part.left;
            auto* s = reinterpret_cast<const uint32_t*>(srcBits + (y + oy) * srcStride) +
                      (part.left + ox);
            if (useKey) {
                copyKeyed(d, s, n, key);
            } else {
                // The rows cannot overlap, because blit passes a copy when the source is the
                // target.
                std::memcpy(d, s, n * sizeof(uint32_t));
            }
        }
        return;
    }

    int64_t x0 = part.left, x1 = part.right;
    // Columns and rows are narrowed separately, and an empty result in either draws nothing.
    validRange(dst.left, src.left, sw, dw, srcW, x0, x1);
    int64_t y0 = part.top, y1 = part.bottom;
    validRange(dst.top, src.top, sh, dh, srcH, y0, y1);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    const size_t n = static_cast<size_t>(x1 - x0);
    // xs is reused across parts and resized for each one.
    xs.resize(n);
    for (size_t i = 0; i < n; i++) {
        // Every entry lies in [0, srcW), and an image width fits int32_t.
        xs[i] = static_cast<int32_t>(
            sourceOf(src.left, x0 + static_cast<int64_t>(i) - dst.left, sw, dw));
    }
    for (int64_t y = y0; y < y1; y++) {
        const int64_t sy = sourceOf(src.top, y - dst.top, sh, dh);
        auto* d = reinterpret_cast<uint32_t*>(dstBits + y * dstStride) + x0;
        // Points at the start of the source row; xs supplies the column.
        auto* s = reinterpret_cast<const uint32_t*>(srcBits + sy * srcStride);
        if (useKey) {
            stretchRowKeyed(d, s, xs.data(), n, key);
        } else {
            stretchRow(d, s, xs.data(), n);
        }
    }
}

} // namespace

// Places red in bits 16 to 23, green in bits 8 to 15 and blue in bits 0 to 7. For example, red 1,
// green 2, blue 3 gives 0x010203.
uint32_t Kv2DBlitter::toPixel(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | static_cast<uint32_t>(GetBValue(c));
}

void Kv2DBlitter::blit(QImage& target, const RECT& targetArea, const QImage& source,
                       const RECT& sourceArea, const RECT& bounds, const RECT* clip, size_t count,
                       bool useKey, COLORREF key) {
    const Box dst = boxOf(targetArea);
    const Box src = boxOf(sourceArea);
    // An empty rectangle, a null image or any format other than Format_RGB32 on either side draws
    // nothing.
    if (dst.empty() || src.empty() || target.isNull() || source.isNull() ||
        target.format() != QImage::Format_RGB32 || source.format() != QImage::Format_RGB32) {
        return;
    }
    // Only the written area shrinks here; blitPart still maps through the full dst and src
    // rectangles, so clipping never shifts the scaling.
    Box reach =
        intersect(intersect(dst, Box{0, 0, target.width(), target.height()}), boxOf(bounds));
    if (reach.empty()) {
        return;
    }
    // Rows of one image written while read would smear: read from a copy instead.
    QImage copy;
    const QImage* from = &source;
    // The copy is taken once, before the loop, and serves every clip rectangle.
    if (&source == &target) {
        copy = source.copy();
        from = &copy;
    }
    const uint32_t pixelKey = toPixel(key);
    // One column table is shared by every part, so it grows at most once per call.
    std::vector<int32_t> xs;
    if (clip == nullptr) {
        blitPart(target, dst, *from, src, reach, useKey, pixelKey, xs);
        return;
    }
    // count is read only when clip is non-null, and parts that miss the reach are skipped.
    for (size_t i = 0; i < count; i++) {
        Box part = intersect(reach, boxOf(clip[i]));
        if (!part.empty()) {
            blitPart(target, dst, *from, src, part, useKey, pixelKey, xs);
        }
    }
}

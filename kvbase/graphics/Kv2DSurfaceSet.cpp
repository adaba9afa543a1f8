/*
 * Builds the surfaces of one image file into a set. load stores the file name, step count, context
 * and the caller's outline as row 0, then build opens the image and hands it to one of two paths.
 * buildFrames draws each animation frame onto its own offscreen surface. buildTurns draws the
 * image turned onto square surfaces, one per step, with a polygon region and turned outline rows
 * for each step. Every surface gets the set as its reloader, so reloadContent runs build again
 * with reload true, which restores and redraws the existing surfaces without new arrays. load
 * closes the set on any failure, and the getters check the index against count.
 */
#include "kvbase/graphics/Kv2DSurfaceSet.h"

#include <cmath>
#include <vector>

#include "kvbase/core/KvException.h"
#include "kvbase/graphics/Kv2DResult.h"
#include "kvbase/graphics/base/KvBitmap.h"
#include "kvbase/system/KvSystem.h"

namespace {

// The limit in bytes: pixels are counted at 4 bytes each, and the outline rows are counted by
// sizeof(POINT).
const uint64_t MaxSetBytes = 1024ull * 1024 * 1024;

// Rounds to zero decimals with KvSystem::round; buildTurns uses it for each turned coordinate
// before adding the half side.
LONG roundToLong(double v) {
    return static_cast<LONG>(KvSystem::round(v, 0));
}

} // namespace

Kv2DSurfaceSet::Kv2DSurfaceSet()
    : count(0), steps(0), width(0), height(0), context(nullptr), calibre(0.0), outlineCount(0) {}

// Delegates to the default constructor so every field starts zeroed, then loads the plain frames
// (steps 0, no outline); exceptions from load leave the constructor.
Kv2DSurfaceSet::Kv2DSurfaceSet(const Kv2DContext& c, const char* name) : Kv2DSurfaceSet() {
    load(c, name, 0, nullptr, 0);
}

// close runs inside a catch-all so the destructor lets nothing escape.
Kv2DSurfaceSet::~Kv2DSurfaceSet() {
    try {
        close();
    } catch (...) {
    }
}

void Kv2DSurfaceSet::close() {
    surfaces.reset();
    delays.reset();
    regions.reset();
    outlines.reset();
    count = 0;
    steps = 0;
    width = 0;
    height = 0;
    outlineCount = 0;
    calibre = 0.0;
    context = nullptr;
}

void Kv2DSurfaceSet::checkSize(KvULong n, KvULong w, KvULong h) {
    // The product is taken in 64 bits: 100 frames of 2000 x 2000 need 1,600,000,000 bytes, over
    // the 1,073,741,824 limit, so the set throws before any surface exists.
    if (static_cast<uint64_t>(n) * w * h * 4 > MaxSetBytes) {
        throw KvDirectXException("Cannot create offscreen surface.", Kv2DResult::OUT_OF_MEMORY);
    }
}

void Kv2DSurfaceSet::load(const Kv2DContext& c, const char* name, KvULong stepCount,
                          const POINT* outline, KvULong pointCount) {
    close();
    filename = name != nullptr ? name : "";
    steps = stepCount;
    context = &c;
    if (pointCount > 0 && outline != nullptr) {
        // The outline buffer holds rows of pointCount points: row 0 is the caller's points and
        // rows 1 to steps are filled by buildTurns. With 8 steps and 5 points that is 9 rows, 45
        // POINTs; with steps 0 only row 0 is used.
        const uint64_t rows = static_cast<uint64_t>(stepCount) + 1;
        if (rows * pointCount > MaxSetBytes / sizeof(POINT)) {
            // Clears the steps and context stored just above, so a refused load leaves the set
            // closed.
            close();
            throw KvDirectXException("Cannot create offscreen surface.", Kv2DResult::OUT_OF_MEMORY);
        }
        // The () zero-initialises the buffer, so the turned rows start as zeros until buildTurns
        // writes them.
        outlines.reset(new POINT[rows * pointCount]());
        for (KvULong i = 0; i < pointCount; i++) {
            outlines[i] = outline[i];
        }
        outlineCount = pointCount;
    }
    try {
        build(false);
    } catch (...) {
        // A set is whole or closed.
        close();
        throw;
    }
}

void Kv2DSurfaceSet::reloadContent() {
    // A closed or never-loaded set has no surfaces and nothing to restore.
    if (surfaces == nullptr) {
        return;
    }
    build(true);
}

void Kv2DSurfaceSet::build(bool reload) {
    // The file is opened again on every build, so a reload draws what the file holds now.
    KvBitmap image(filename.c_str());
    if (steps == 0) {
        buildFrames(image, reload);
    } else {
        buildTurns(image, reload);
    }
}

void Kv2DSurfaceSet::buildFrames(KvBitmap& image, bool reload) {
    KvULong n = image.getFrameCount();
    // An image without frames returns before any array is made, so count stays 0 and the set stays
    // empty without an exception.
    if (n == 0) {
        return;
    }
    const KvULong w = image.getWidth();
    const KvULong h = image.getHeight();
    if (!reload) {
        // The size check runs before any allocation, so a refused set allocates nothing.
        checkSize(n, w, h);
        count = n;
        delays.reset(new KvULong[n]());
        surfaces.reset(new Kv2DSurfaceOffscreen[n]);
    } else if (n > count) {
        // The file changed under a loss: what the arrays hold is all that is rebuilt.
        n = count;
    }
    KvULong key = 0;
    const bool keyed = image.getColorKey(key);
    for (KvULong i = 0; i < n; i++) {
        Kv2DSurfaceOffscreen& s = surfaces[i];
        if (reload) {
            s.restore();
        } else {
            s.create(*context, w, h);
            s.setReloader(this);
        }
        // Filling with the key colour first makes every pixel the frame does not draw transparent
        // once the key is set.
        if (keyed) {
            s.erase(key);
            s.setColorKey(key);
        }
        HDC dc = s.getDC();
        image.setFrame(i);
        image.toDevice(dc, 0, 0);
        // Read after setFrame(i), so each delay belongs to its own frame; buildTurns reads its
        // delay before choosing the frame.
        delays[i] = image.getFrameDelay();
        s.releaseDC();
    }
    width = w;
    height = h;
    // The image diagonal: for 30 x 40 the calibre is 50.
    calibre = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
}

void Kv2DSurfaceSet::buildTurns(KvBitmap& image, bool reload) {
    const KvULong w = image.getWidth();
    const KvULong h = image.getHeight();
    // A full turn split into equal steps: 8 steps give about 0.785 radians (45 degrees) each.
    const double angleStep = 6.2831853 / steps;
    calibre = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
    // The side is the rounded diagonal, so the image fits at any angle. For 30 x 40, side is 50
    // and half is 25, the surface centre that the image turns about.
    const KvULong side = static_cast<KvULong>(KvSystem::round(calibre, 0));
    const LONG half = static_cast<LONG>(side / 2);
    KvULong frame = 0;
    // Frames are taken in turn and wrap to 0 after the last, so a 3-frame image on 8 steps draws
    // frames 0,1,2,0,1,2,0,1.
    const KvULong frames = image.getFrameCount();
    if (!reload) {
        checkSize(steps, side, side);
        count = steps;
        delays.reset(new KvULong[steps]());
        surfaces.reset(new Kv2DSurfaceOffscreen[steps]);
        regions.reset(new Kv2DRegionPolygon[steps]);
    }
    const double hw = static_cast<double>(w) / 2;
    const double hh = static_cast<double>(h) / 2;
    // Image corners about its centre. At step 0, turning corner 3 gives (-15 + 25, -20 + 25) =
    // (10, 5) for a 30 x 40 image.
    const double corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
    // Centred outline: a copy, so that row 0 keeps the caller's points and a rebuild after a
    // loss turns the same outline again.
    std::vector<POINT> centred(outlineCount);
    for (KvULong i = 0; i < outlineCount; i++) {
        // w / 2 is integer division, so for a width of 31 the outline is shifted by 15.
        centred[i] = POINT{outlines[i].x - static_cast<LONG>(w / 2),
                           outlines[i].y - static_cast<LONG>(h / 2)};
    }
    KvULong key = 0;
    const bool keyed = image.getColorKey(key);
    double a = 0.0;
    for (KvULong s = 0; s < steps; s++) {
        const double co = std::cos(a);
        const double si = std::sin(a);
        // Rotates by a, then shifts by half to the surface centre. With y pointing down, a
        // positive angle turns clockwise on screen. For example, at 90 degrees the point (15, 0)
        // goes to (25, 40).
        auto turn = [&](double x, double y) {
            return POINT{roundToLong(co * x - si * y) + half, roundToLong(si * x + co * y) + half};
        };
        POINT turned[4];
        for (int c = 0; c < 4; c++) {
            turned[c] = turn(corners[c][0], corners[c][1]);
        }
        for (KvULong i = 0; i < outlineCount; i++) {
            // Step s writes row s + 1; row 0 keeps the caller's points.
            outlines[static_cast<size_t>(s + 1) * outlineCount + i] =
                turn(static_cast<double>(centred[i].x), static_cast<double>(centred[i].y));
        }
        Kv2DSurfaceOffscreen& surface = surfaces[s];
        if (reload) {
            surface.restore();
        } else {
            surface.create(*context, side, side);
            surface.setReloader(this);
        }
        if (keyed) {
            surface.erase(key);
            surface.setColorKey(key);
        }
        // Read before this step's frame is chosen: the delay of the frame the last step drew.
        delays[s] = image.getFrameDelay();
        HDC dc = surface.getDC();
        image.setFrame(frame);
        frame = frame + 1 == frames ? 0 : frame + 1;
        // The region is rebuilt on every build, reloads included, from the same turned corners the
        // image is drawn onto.
        regions[s].create(turned, 4);
        // Image top-left, top-right and bottom-left onto the turned c3, c2 and c0: step 0 is
        // the image as it is.
        const POINT onto[3] = {turned[3], turned[2], turned[0]};
        image.toDevice(dc, onto, 3, false);
        surface.releaseDC();
        // The angle is summed step by step, so step s is turned by s times angleStep.
        a += angleStep;
    }
    // Every turned surface is side x side, whatever the image's own shape.
    width = side;
    height = side;
}

const Kv2DSurfaceOffscreen* Kv2DSurfaceSet::getSurface(KvULong index) const {
    // Null for any index at or past count, including every index on a closed set.
    return index < count ? &surfaces[index] : nullptr;
}

KvULong Kv2DSurfaceSet::getFrameDelay(KvULong index) const {
    return index < count ? delays[index] : 0;
}

const Kv2DRegionPolygon* Kv2DSurfaceSet::getRegion(KvULong step, POINT* points,
                                                   KvULong maxPoints) const {
    if (step >= count) {
        return nullptr;
    }
    // Outline rows exist only for turned sets. The copy is capped at maxPoints: asking for 3 of 5
    // points copies the first 3 of the step's row.
    if (steps > 0 && outlines != nullptr && points != nullptr) {
        const KvULong n = std::min(maxPoints, outlineCount);
        for (KvULong i = 0; i < n; i++) {
            points[i] = outlines[static_cast<size_t>(step + 1) * outlineCount + i];
        }
    }
    // Regions are made only by buildTurns, so a frame set returns null here even for a valid step.
    return regions != nullptr ? &regions[step] : nullptr;
}

/*
 * Shows one surface set as an animated object. The constructor loads the set and places a
 * rectangular area at the context's offset plus the given position. calcAnimation turns elapsed
 * time into the frame index current, and drawContent draws that frame there. current starts at 0,
 * so frame 0 is drawn until calcAnimation first runs.
 */
#include "kvbase/graphics/demo/DemoAnimation.h"

#include <cmath>

#include "kvbase/graphics/Kv2DContext.h"

DemoAnimation::DemoAnimation(const Kv2DContext& context, int x, int y, const char* filename,
                             unsigned long steps, double period)
    : period(period), current(0), x(context.getOffsetX() + x), y(context.getOffsetY() + y) {
    this->context = &context;
    set.load(context, filename, steps, nullptr, 0);
    // The area is the first frame's size, at the offset-adjusted position.
    area.create(RECT{this->x, this->y, this->x + static_cast<LONG>(set.getWidth()),
                     this->y + static_cast<LONG>(set.getHeight())});
    setInteraction(false);
}

void DemoAnimation::calcAnimation(const double& time) {
    const unsigned long count = set.getFrameCount();
    if (count == 0) {
        return;
    }
    if (period > 0.0) {
        const double turn = std::fmod(time, period) / period;
        // With a period, the frame follows the fraction of the period that has passed. With period
        // 3.0, 36 frames and time 4.5, turn is 0.5 and the frame is 18.
        current = static_cast<unsigned long>(turn * static_cast<double>(count)) % count;
        return;
    }
    // Frames at their own delays, round and round.
    unsigned long total = 0;
    for (unsigned long i = 0; i < count; i++) {
        // A frame with no delay counts as 100 ms, so total is at least 100 and the fmod below
        // never divides by zero.
        total += set.getFrameDelay(i) > 0 ? set.getFrameDelay(i) : 100;
    }
    // Seconds become milliseconds, wrapped into one cycle. With delays 100, 50 and 100, total is
    // 250, and time 1.38 gives at = 130: it passes frame 0 (30 left) and stops at frame 1.
    unsigned long at = static_cast<unsigned long>(std::fmod(time * 1000.0, static_cast<double>(total)));
    // The loop stops at the last frame, so current stays below count whatever is left in at.
    for (current = 0; current + 1 < count; current++) {
        const unsigned long d = set.getFrameDelay(current) > 0 ? set.getFrameDelay(current) : 100;
        if (at < d) {
            break;
        }
        at -= d;
    }
}

void DemoAnimation::drawContent(Kv2DSurface& surface) {
    // When the set has no surface for this frame, nothing is drawn.
    if (const Kv2DSurfaceOffscreen* frame = set.getSurface(current)) {
        surface.draw(*frame, x, y);
    }
}

#include "Recording/Timeline/ZoomTrack.h"

#include <algorithm>
#include <cmath>

namespace {

// Quadratic ease-in-out of 0..1.
double ease(double raw) {
    if (raw < 0) return 0;
    if (raw >= 1) return 1;
    if (raw < 0.5) return 2 * raw * raw;
    const double rest = 2 - 2 * raw;
    return 1 - rest * rest / 2;
}

} // namespace

ZoomTrack ZoomTrack::automatic(const std::vector<ClickMark>& clicks, double level, double hold, double duration) {
    ZoomTrack track;
    if (!std::isfinite(level) || !std::isfinite(hold) || !std::isfinite(duration)) return track;
    std::vector<ClickMark> sorted;
    sorted.reserve(clicks.size());
    for (const ClickMark& c : clicks)
        if (std::isfinite(c.time) && std::isfinite(c.x) && std::isfinite(c.y)) sorted.push_back(c);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClickMark& a, const ClickMark& b) { return a.time < b.time; });

    std::vector<ZoomKeyframe> made;
    for (const ClickMark& c : sorted) {
        const double start = std::max(0.0, c.time - kLead);
        if (!made.empty()) {
            ZoomKeyframe& last = made.back();
            if (start < last.time + kMergeWindow + last.hold) {
                // Full zoom lasts until `hold` after this click too, and the
                // centre moves halfway toward it.
                last.hold = std::max(last.hold, hold + c.time - (last.time + kRamp));
                last.center = QPointF((last.center.x() + c.x) / 2, (last.center.y() + c.y) / 2);
                continue;
            }
        }
        ZoomKeyframe k;
        k.time = start;
        k.hold = hold;
        k.level = level;
        k.center = QPointF(c.x, c.y);
        made.push_back(k);
    }

    // Zooms that would begin too near the end go; the others zoom out by
    // the end where they can.
    for (ZoomKeyframe& k : made) {
        if (!(k.time < duration - kEndMargin)) continue;
        k.hold = std::min(k.hold, std::max(duration - k.time - 2 * kRamp, kMinimumHold));
        track.keyframes.push_back(k);
    }
    return track;
}

ZoomState ZoomTrack::state(double time) const {
    for (const ZoomKeyframe& k : keyframes) {
        if (!(k.time <= time && time <= k.time + kRamp + k.hold + kRamp)) continue;
        const double inEnd = k.time + kRamp;
        const double holdEnd = inEnd + k.hold;
        double progress = 1;
        if (time < inEnd) progress = ease((time - k.time) / kRamp);
        else if (time >= holdEnd) progress = ease(1 - (time - holdEnd) / kRamp);
        return ZoomState{1 + progress * (k.level - 1), k.center, progress};
    }
    return ZoomState{};
}

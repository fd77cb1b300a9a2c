#pragma once
// The studio look's zooms toward what the user clicked: shortly before a
// click the view eases in toward it, holds, and eases out again. The
// automatic track is built from a timeline's clicks whenever it is needed
// and is never stored. Times are seconds of recording time; centres are
// fractions of the recorded area from its top-left corner.

#include "Recording/Timeline/RecordingTimeline.h"

#include <QPointF>
#include <QUuid>
#include <vector>

// One zoom, covering time to time + ramp + hold + ramp.
struct ZoomKeyframe {
    QUuid id = QUuid::createUuid();
    double time = 0;  // when the zoom-in begins
    double hold = 0;  // seconds at full zoom
    double level = 1; // magnification at full zoom (2 shows half of each side)
    QPointF center{0.5, 0.5};
    bool operator==(const ZoomKeyframe&) const = default;
};

// The zoom at one moment. Nothing is clamped: keeping the view inside the
// picture, and moving it toward `center` by `progress`, is the renderer's.
struct ZoomState {
    double scale = 1;
    QPointF center{0.5, 0.5};
    double progress = 0; // 0 at rest, 1 at full zoom
};

struct ZoomTrack {
    static constexpr double kRamp = 0.45;             // zoom-in and zoom-out
    static constexpr double kLead = 0.8 * kRamp;      // a zoom begins this long before its click
    static constexpr double kMergeWindow = 2 * kRamp; // plus the earlier zoom's hold
    static constexpr double kEndMargin = 0.2;         // a zoom begins at least this before the end
    static constexpr double kMinimumHold = 0.1;       // after trimming at the end

    // Ordered by time when built automatically; otherwise neither order
    // nor overlaps are enforced.
    std::vector<ZoomKeyframe> keyframes;

    // The zooms for `clicks` (in any order) at `level`, held `hold`
    // seconds after the last click each covers, in a movie of `duration`
    // seconds. Clicks with a value that is not finite are skipped; a level,
    // hold or duration that is not finite gives the empty track.
    static ZoomTrack automatic(const std::vector<ClickMark>& clicks, double level, double hold, double duration);

    // The zoom at `time`: from the first keyframe in list order whose span
    // holds it; at rest when none does (or time is not a number).
    ZoomState state(double time) const;
};

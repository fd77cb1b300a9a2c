#pragma once
// The pointer's path through a recording: the irregular samples taken while
// recording, resampled to one point every 1/60 s of recording time, with
// optional Gaussian smoothing. Positions are fractions of the recorded area
// from its top-left corner and are not clamped.

#include "Recording/Timeline/RecordingTimeline.h"

#include <QPointF>
#include <optional>
#include <vector>

struct CursorPath {
    static constexpr double kRate = 60;        // points per second
    static constexpr double kMaxDuration = 86400; // longer durations count as this

    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<qint64> shapes;

    CursorPath() = default;
    // `samples` in time order; a duration that is not above 0 (or not a
    // number) gives the empty path.
    CursorPath(const std::vector<CursorSample>& samples, double duration);

    size_t size() const { return xs.size(); }
    bool isEmpty() const { return xs.empty(); }

    // A new path smoothed over `window` seconds (sigma = window × 60 / 2.5
    // points); unchanged for windows up to 0.01 s and paths under 3 points.
    CursorPath smoothed(double window) const;
    // Where the pointer is at `time` seconds; none for the empty path.
    std::optional<QPointF> position(double time) const;
    // The pointer image at or just before `time`; 0 for the empty path.
    qint64 shape(double time) const;
};

#pragma once
// Reads what the history needs from a movie or animated image file: its
// duration, its display size (rotation applied) and one frame.

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

struct MediaProbeResult {
    bool opened = false;            // the file could be read as media
    std::optional<double> duration; // seconds, when known and finite
    QSize size;                     // display size of the first video track; empty without one
    int rotation = 0;               // clockwise quarter turns applied to frames: 0, 90, 180 or 270
    QImage frame;                   // the requested frame, upright; null when none
};

namespace MediaProbe {

// Never throws. With frameAt >= 0, decodes the frame shown at that time
// (the last one for a shorter movie), fitted within maxFrame when that is
// not empty (never enlarged).
MediaProbeResult probe(const QString& path, double frameAt = -1, QSize maxFrame = {});

} // namespace MediaProbe

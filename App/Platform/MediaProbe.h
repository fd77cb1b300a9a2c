#pragma once
// Reads what the history and agents need from a movie or animated image
// file: its duration, display size (rotation applied), frame rate, codec,
// audio tracks and one frame; and the frame count and delays of a GIF.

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
    std::optional<double> fps;      // nominal frame rate of the first video track
    QString codec;                  // its four-character code ("avc1"), else the codec's name
    int audioTracks = 0;
    QString refusal;                // why its pictures are not read (MovieDecoder::pictureRefusal), else empty
};

// The frames of a GIF and the sum of their delays: a frame's delay is the
// one its graphic control block gives (0 stays 0), 0.1 s without one.
struct GifTiming {
    int frames = 0;
    double seconds = 0;
};

namespace MediaProbe {

// Never throws. With frameAt >= 0, decodes the frame shown at that time
// (the last one for a shorter movie), fitted within maxFrame when that is
// not empty (never enlarged). Pictures too large to read are not decoded
// (refusal says why).
MediaProbeResult probe(const QString& path, double frameAt = -1, QSize maxFrame = {});
// Walks the file's blocks without decoding pixels. None when it is not a
// readable GIF. Never throws.
std::optional<GifTiming> gifTiming(const QString& path);

} // namespace MediaProbe

#pragma once
// Smaller copies of a large image for drawing it scaled down, and the part
// of it that is opaque, both worked out once per image and kept.
//
// The canvas shows a 5K capture at a quarter of its size or less; sampling
// the full image for every repaint reads all of it. A copy halved until it
// is just larger than the device needs gives the same picture (better: it is
// area-averaged where bilinear sampling of the original skips pixels) from a
// fraction of the memory. Kept by the image's cacheKey, so an edited image
// gets new copies; shared by every model and thread; bounded in kilobytes.

#include <QImage>
#include <QRect>

namespace ImageLevels {

// A copy of the image to draw at `scale` device pixels per image pixel: the
// image itself at 0.5 and above, else the smallest of the image halved k
// times (area-averaged) that is still at least `scale` of its size. Its
// size over the image's is the copy's own scale.
QImage forScale(const QImage& image, double scale);

// The largest of the image's rectangle and that rectangle inset by 32 px
// (less for small images) that holds only opaque pixels; empty when neither
// does. Whatever is drawn under these pixels of the image never shows.
QRect opaqueCore(const QImage& image);

} // namespace ImageLevels

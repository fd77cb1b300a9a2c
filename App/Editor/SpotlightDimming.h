#pragma once
// Dimming of whole device pixels for spotlights, done straight on the
// image's pixels: one pass over the image for any number of spotlights in a
// row, where filling each one's dimmed area through QPainter would pass over
// most of the image once per spotlight.
//
// The result is what QPainter's raster engine gives for a solid fill of the
// same colour, source-over, on whole pixels: dest = colour + dest x (255 -
// colour alpha) / 255 per channel, rounded as the engine rounds.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <vector>

namespace SpotlightDimming {

// One spotlight's dimming: every pixel of the area outside `hole` (device
// pixels) takes `color` (premultiplied ARGB) source-over.
struct Dim {
    QRect hole;
    QRgb color = 0;
};

// The premultiplied pixel a fill of `color` leaves on a clear pixel when
// drawn at `opacity`, as the raster engine works it out.
QRgb solidSource(const QColor& color, double opacity);

// The image that `painter` draws into directly, when dimmed pixels can be
// written there: a QImage in ARGB32 premultiplied or RGB32 at device pixel
// ratio 1, drawn source-over with no clip and no view transform. Null
// otherwise.
QImage* writableTarget(QPainter& painter);

// Applies each dim in turn to the pixels of `area` (clipped to the image)
// outside its hole, in one pass over the rows.
void dimOutside(QImage& image, const QRect& area, const std::vector<Dim>& dims);

} // namespace SpotlightDimming

#pragma once
// The rounded shapes the studio look cuts with: the movie's corners and the
// camera bubble.

#include <QImage>
#include <QRectF>

namespace StudioMask {

// An opaque white rounded rectangle on transparent, covering
// rect.toAlignedRect() (its pixel (0, 0) is that rectangle's top left), the
// rounded rectangle at its exact place within it. The radius is limited to
// half the shorter side. Empty for an empty or unreasonably large rectangle.
QImage roundedMask(const QRectF& rect, double radius);

} // namespace StudioMask

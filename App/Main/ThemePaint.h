#pragma once
// Shapes and shadows the theme's elements share.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace ThemePaint {

// A rounded rectangle with continuous-curvature corners: each corner eases
// out of its straight edges instead of meeting them with a circular arc.
// When the rectangle is too small for that, the corners become circular.
QPainterPath continuousRect(const QRectF& rect, double radius);
// A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& rect);
// The shape inset by half a line width, so a hairline of that width stays
// inside it: the same kind of shape for a rect shrunk by `inset`.
QPainterPath continuousRectInset(const QRectF& rect, double radius, double inset);

// Draws a soft drop shadow of a shape: the shape filled with color, blurred
// by a Gaussian of standard deviation `radius`, moved by offset. Blurred
// masks are kept for reuse.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                QPointF offset);

// A style sheet for a vertical scroll bar: a thin rounded handle in the
// text's colour, faint, on `track` (transparent over a backdrop), without
// arrow buttons. The style's own handle is white on near-white in the
// light appearance.
QString scrollBarSheet(bool dark, const QColor& track);

} // namespace ThemePaint

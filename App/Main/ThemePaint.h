#pragma once
// Shapes and shadows the theme's elements share.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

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

// A text broken into lines of a width, at most maxLines of them. When it
// needs more, the last line ends in an ellipsis and `shortened` is set (the
// widget then offers the whole text as its tooltip).
struct WrappedText {
    QStringList lines;
    bool shortened = false;
};
WrappedText wrapped(const QString& text, const QFont& font, double width, int maxLines);
// Draws the lines one line spacing apart from the top of the box, each
// aligned by `horizontal` (Qt::AlignLeft, AlignHCenter or AlignRight).
void drawWrapped(QPainter& painter, const QRectF& box, const QFont& font, const WrappedText& text,
                 Qt::Alignment horizontal = Qt::AlignLeft);

} // namespace ThemePaint

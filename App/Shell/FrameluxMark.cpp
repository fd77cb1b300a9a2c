#include "Shell/FrameluxMark.h"

#include <QPainter>
#include <algorithm>

namespace FrameluxMark {

Paths paths(const QRectF& r) {
    const double w = r.width();
    const double a = 0.25 * w;
    const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    const double midX = r.center().x(), midY = r.center().y();
    Paths p;
    auto bracket = [&](QPointF start, QPointF corner, QPointF end) {
        p.stroke.moveTo(start);
        p.stroke.lineTo(corner);
        p.stroke.lineTo(end);
    };
    bracket({minX + a, minY}, {minX, minY}, {minX, minY + a});
    bracket({maxX - a, minY}, {maxX, minY}, {maxX, minY + a});
    bracket({minX + a, maxY}, {minX, maxY}, {minX, maxY - a});
    bracket({maxX - a, maxY}, {maxX, maxY}, {maxX, maxY - a});
    const double ring = 0.241 * w;
    p.stroke.addEllipse(QRectF(midX - ring, midY - ring, 2 * ring, 2 * ring));
    const double dot = 0.08 * w;
    p.dot.addEllipse(QRectF(midX - dot, midY - dot, 2 * dot, 2 * dot));
    p.lineWidth = 0.089 * w;
    return p;
}

void draw(QPainter& painter, const Paths& p, double lineWidth, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(p.stroke);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(p.dot);
    painter.restore();
}

void drawMenuBarMark(QPainter& painter, const QRectF& rect, const QColor& color) {
    const double inset = 0.1 * rect.width();
    const Paths p = paths(rect.adjusted(inset, inset, -inset, -inset));
    draw(painter, p, std::max(p.lineWidth, 1.4), color);
}

QImage menuBarImage(int size, const QColor& color, double dpr, const std::optional<QColor>& outline) {
    QImage image(QSize(int(size * dpr), int(size * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRectF square(0, 0, size, size);
    if (outline) {
        // The same mark, a point wider on every side, underneath.
        const double inset = 0.1 * size;
        Paths rim = paths(square.adjusted(inset, inset, -inset, -inset));
        const double width = std::max(rim.lineWidth, 1.4);
        const QRectF dot = rim.dot.boundingRect().adjusted(-1, -1, 1, 1);
        rim.dot = QPainterPath();
        rim.dot.addEllipse(dot);
        draw(p, rim, width + 2, *outline);
    }
    drawMenuBarMark(p, square, color);
    return image;
}

} // namespace FrameluxMark

FrameluxGlyph::FrameluxGlyph(double frameFraction, QWidget* parent) : QWidget(parent), m_fraction(frameFraction) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void FrameluxGlyph::setFrameFraction(double f) {
    m_fraction = f;
    update();
}

void FrameluxGlyph::paint(QPainter& p, const QSizeF& canvas, double fraction, const QColor& color) {
    const double s = std::min(canvas.width(), canvas.height()) * fraction;
    const QRectF square((canvas.width() - s) / 2, (canvas.height() - s) / 2, s, s);
    const FrameluxMark::Paths paths = FrameluxMark::paths(square);
    FrameluxMark::draw(p, paths, paths.lineWidth, color);
}

void FrameluxGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, size(), m_fraction, palette().color(foregroundRole()));
}

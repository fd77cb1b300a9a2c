#include "Main/AppMark.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Shell/FrameluxMark.h"

#include <QPainter>
#include <cmath>

namespace {
double markShadowRadius(double size) { return 0.25 * size; }
int margin(double size) { return int(std::ceil(2.5 * markShadowRadius(size))); }
} // namespace

AppMark::AppMark(double size, QWidget* parent) : QWidget(parent), m_size(size) {
    const int m = margin(size);
    setContentsMargins(m, m, m, m + int(std::ceil(0.08 * size)));
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize AppMark::sizeHint() const {
    const QMargins m = contentsMargins();
    const int side = int(std::ceil(m_size));
    return QSize(side + m.left() + m.right(), side + m.top() + m.bottom());
}

QRectF AppMark::tileRect() const {
    const QMargins m = contentsMargins();
    return QRectF(m.left(), m.top(), m_size, m_size);
}

void AppMark::paint(QPainter& p, const QRectF& tile, double shadowScale) {
    const double size = tile.width();
    const double radius = 0.27 * size;
    const QPainterPath shape = ThemePaint::continuousRect(tile, radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    ThemePaint::drawShadow(p, shape, Brand::withOpacity(Brand::blue(), 0.45), markShadowRadius(size) * shadowScale,
                           QPointF(0, 0.08 * size * shadowScale));
    p.fillPath(shape, Brand::linear({Brand::navy(), Brand::blue(), Brand::sky()}, tile));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ThemePaint::continuousRectInset(tile, radius, 0.5));
    p.translate(tile.topLeft());
    FrameluxGlyph::paint(p, tile.size(), 0.56, Qt::white);
    p.restore();
}

void AppMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, tileRect());
}

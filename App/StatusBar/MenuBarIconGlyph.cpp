#include "StatusBar/MenuBarIconGlyph.h"

#include "StatusBar/MenuBarLayout.h"
#include "Shell/FrameluxMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

static void initGlyphResources() { Q_INIT_RESOURCE(Symbols); }

namespace MenuBarIconGlyph {

namespace {

// "frame": four corner brackets, the viewfinder without its ring.
void drawFrame(QPainter& p, const QRectF& r, const QColor& color) {
    const double w = r.width(), arm = w * 0.3, line = std::max(1.4, w * 0.09);
    const QRectF box = r.adjusted(w * 0.12, w * 0.12, -w * 0.12, -w * 0.12);
    QPainterPath path;
    for (const QPointF& c : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}) {
        const double dx = c.x() < box.center().x() ? arm : -arm;
        const double dy = c.y() < box.center().y() ? arm : -arm;
        path.moveTo(c.x() + dx, c.y());
        path.lineTo(c);
        path.lineTo(c.x(), c.y() + dy);
    }
    p.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawSymbol(QPainter& p, const QRectF& r, const QString& symbol, const QColor& color) {
    static const bool ready = (initGlyphResources(), true);
    (void)ready;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int side = std::max(1, int(std::lround(r.width() * dpr)));
    QImage glyph(side, side, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter g(&glyph);
        g.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer svg(QStringLiteral(":/symbols/%1.svg").arg(symbol));
        svg.render(&g, QRectF(0, 0, side, side));
        g.setCompositionMode(QPainter::CompositionMode_SourceIn); // keep the shape, take the colour
        g.fillRect(glyph.rect(), color);
    }
    glyph.setDevicePixelRatio(dpr);
    p.drawImage(r, glyph);
}

} // namespace

void draw(QPainter& painter, const QRectF& rect, std::optional<MenuBarIcon> icon, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!icon || *icon == MenuBarIcon::mark) {
        FrameluxMark::drawMenuBarMark(painter, rect, color); // inset a tenth each side: 0.8 of the square
    } else if (*icon == MenuBarIcon::frame) {
        drawFrame(painter, rect, color);
    } else {
        drawSymbol(painter, rect, *menuBarIconSymbol(*icon), color);
    }
    painter.restore();
}

QImage image(std::optional<MenuBarIcon> icon, int size, const QColor& color, double devicePixelRatio,
             const std::optional<QColor>& outline) {
    if (!icon || *icon == MenuBarIcon::mark) return FrameluxMark::menuBarImage(size, color, devicePixelRatio, outline);
    const int side = std::max(1, int(std::lround(size * devicePixelRatio)));
    auto canvas = [side, devicePixelRatio] {
        QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        out.setDevicePixelRatio(devicePixelRatio);
        return out;
    };
    const QRectF square(0, 0, size, size);
    QImage out = canvas();
    QPainter p(&out);
    if (outline) {
        // The rim: the glyph in the outline colour, shifted a point each way.
        QImage rim = canvas();
        {
            QPainter r(&rim);
            draw(r, square, icon, *outline);
        }
        for (const QPointF& d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1), QPointF(-0.7, -0.7),
                                 QPointF(0.7, -0.7), QPointF(-0.7, 0.7), QPointF(0.7, 0.7)})
            p.drawImage(d, rim);
    }
    draw(p, square, icon, color);
    return out;
}

} // namespace MenuBarIconGlyph

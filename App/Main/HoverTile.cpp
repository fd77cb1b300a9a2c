#include "Main/HoverTile.h"

#include "Main/Brand.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

void paintHoverTile(QPainter& p, const QRect& rect, const HoverTileLook& look, const QString& symbol,
                    const QList<QColor>& colors, double hover) {
    p.setRenderHint(QPainter::Antialiasing);
    const double h = std::clamp(hover, 0.0, 1.2);
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ThemePaint::continuousRect(r, look.radius);

    p.fillPath(shape, GlassCard::materialColor(Brand::isDark()));
    QList<QColor> tint;
    for (const QColor& c : colors) tint << Brand::withOpacity(c, look.tint + look.tintHover * h);
    p.fillPath(shape, Brand::linear(tint, r));
    QLinearGradient rim(r.topLeft(), r.bottomLeft());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(look.rim + 0.20 * h)));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.03f));
    p.setPen(QPen(QBrush(rim), 1.0));
    p.drawPath(ThemePaint::continuousRectInset(QRectF(rect), look.radius, 0.5));

    const QRectF icon(look.padding, look.padding, look.icon, look.icon);
    p.save();
    p.translate(icon.center());
    p.rotate(-look.turn * h);
    p.scale(1 + 0.08 * h, 1 + 0.08 * h);
    p.translate(-icon.center());
    GradientIcon::paintTile(p, icon, symbol, colors, look.icon * 0.42);
    p.restore();
}

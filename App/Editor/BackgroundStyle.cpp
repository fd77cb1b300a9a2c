#include "Editor/BackgroundStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace BackgroundStyles {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

struct StyleInfo {
    BackgroundStyle style;
    const char* label;
};

constexpr StyleInfo kStyleInfos[] = {
    {BackgroundStyle::none, "None"},
    {BackgroundStyle::white, "White"},
    {BackgroundStyle::black, "Black"},
    {BackgroundStyle::ocean, "Ocean"},
    {BackgroundStyle::sunset, "Sunset"},
    {BackgroundStyle::forest, "Forest"},
    {BackgroundStyle::lavender, "Lavender"},
    {BackgroundStyle::candy, "Candy"},
    {BackgroundStyle::midnight, "Midnight"},
    {BackgroundStyle::tarnwick, "Tarnwick"},
    {BackgroundStyle::glassOcean, "Glass Ocean"},
    {BackgroundStyle::glassSunset, "Glass Sunset"},
    {BackgroundStyle::glassLavender, "Glass Lavender"},
    {BackgroundStyle::glassCandy, "Glass Candy"},
    {BackgroundStyle::glassTarnwick, "Tarnwick Glass"},
    {BackgroundStyle::desktop, "Desktop"},
    {BackgroundStyle::customImage, "Image"},
};

// One blob of the glass layers.
struct Blob {
    double cx, cy, radius; // fractions of width, height and the larger side
    int colour;            // index into the colours; -1 is the last one
    double alpha;
};
constexpr Blob blobs[] = {
    {0.18, 0.22, 0.50, -1, 0.55},
    {0.86, 0.18, 0.42, 0, 0.40},
    {0.72, 0.85, 0.55, 1, 0.45},
    {0.08, 0.88, 0.34, -1, 0.40},
};

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// 45 % white blended into the colour.
QColor tint(const QColor& c) {
    const QColor rgbc = c.toRgb();
    const auto mix = [](float v) { return v * 0.55f + 0.45f; };
    return QColor::fromRgbF(mix(rgbc.redF()), mix(rgbc.greenF()), mix(rgbc.blueF()), rgbc.alphaF());
}

} // namespace

QString label(BackgroundStyle style) {
    for (const StyleInfo& i : kStyleInfos)
        if (i.style == style) return QString::fromUtf8(i.label);
    return {};
}

QList<QColor> swatchColors(BackgroundStyle style) {
    switch (style) {
    case BackgroundStyle::none:
    case BackgroundStyle::desktop:
    case BackgroundStyle::customImage: return {};
    case BackgroundStyle::white: return {rgb(1, 1, 1)};
    case BackgroundStyle::black: return {rgb(0.10, 0.10, 0.11)};
    case BackgroundStyle::ocean:
    case BackgroundStyle::glassOcean: return {rgb(0.18, 0.45, 0.92), rgb(0.42, 0.86, 0.95)};
    case BackgroundStyle::sunset:
    case BackgroundStyle::glassSunset: return {rgb(0.95, 0.35, 0.42), rgb(0.98, 0.68, 0.31)};
    case BackgroundStyle::forest: return {rgb(0.04, 0.42, 0.30), rgb(0.55, 0.85, 0.45)};
    case BackgroundStyle::lavender:
    case BackgroundStyle::glassLavender: return {rgb(0.42, 0.26, 0.82), rgb(0.85, 0.60, 0.95)};
    case BackgroundStyle::candy:
    case BackgroundStyle::glassCandy: return {rgb(0.98, 0.42, 0.72), rgb(0.42, 0.62, 0.98)};
    case BackgroundStyle::midnight: return {rgb(0.05, 0.07, 0.16), rgb(0.16, 0.24, 0.48)};
    case BackgroundStyle::tarnwick:
    case BackgroundStyle::glassTarnwick:
        return {rgb(0.012, 0.024, 0.059), rgb(0.145, 0.388, 0.922), rgb(0.376, 0.647, 0.980)};
    }
    return {};
}

bool isImageBacked(BackgroundStyle style) {
    return style == BackgroundStyle::desktop || style == BackgroundStyle::customImage;
}

bool isGlass(BackgroundStyle style) { return toRaw(style).startsWith(QLatin1String("glass")); }

const std::vector<BackgroundStyle>& pickerCases() {
    static const std::vector<BackgroundStyle> cases = [] {
        std::vector<BackgroundStyle> out;
        for (BackgroundStyle s : allCases<BackgroundStyle>())
            if (!isImageBacked(s)) out.push_back(s);
        return out;
    }();
    return cases;
}

void drawAngledGradient(QPainter& painter, const QRectF& rect, const QList<QColor>& colors, double degrees) {
    if (colors.isEmpty() || !rect.isValid()) return;
    const double a = degrees * M_PI / 180.0;
    const QPointF dir(std::cos(a), std::sin(a));
    // Half the length of the rectangle's projection onto the direction.
    const double reach = std::abs(rect.width() / 2 * dir.x()) + std::abs(rect.height() / 2 * dir.y());
    const QPointF c = rect.center();
    QLinearGradient g(c - dir * reach, c + dir * reach);
    if (colors.size() == 1) {
        g.setColorAt(0, colors[0]);
        g.setColorAt(1, colors[0]);
    } else {
        for (qsizetype i = 0; i < colors.size(); ++i) g.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
    }
    painter.fillRect(rect, g);
}

void drawGlassLayers(QPainter& painter, const QRectF& rect, const QList<QColor>& colors) {
    if (colors.isEmpty() || !rect.isValid()) return;
    painter.save();
    // The blobs reach past the rectangle; what is drawn stays inside it.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const double m = std::max(rect.width(), rect.height());
    for (const Blob& b : blobs) {
        const qsizetype index = b.colour < 0 ? colors.size() - 1 : std::min<qsizetype>(b.colour, colors.size() - 1);
        const QColor t = tint(colors[index]);
        const QPointF centre(rect.left() + b.cx * rect.width(), rect.top() + b.cy * rect.height());
        const double r = b.radius * m;
        QRadialGradient g(centre, r);
        g.setColorAt(0, withAlpha(t, b.alpha));
        g.setColorAt(1, withAlpha(t, 0));
        painter.setBrush(g);
        painter.drawEllipse(centre, r, r);
    }
    painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.1f));
    drawAngledGradient(painter, rect, {QColor::fromRgbF(1, 1, 1, 0.2f), QColor::fromRgbF(1, 1, 1, 0)}, -35);
    painter.restore();
}

void draw(BackgroundStyle style, QPainter& painter, const QRectF& rect) {
    const QList<QColor> colors = swatchColors(style);
    if (colors.isEmpty()) return;
    if (colors.size() == 1) {
        painter.fillRect(rect, colors[0]);
        return;
    }
    drawAngledGradient(painter, rect, colors, -55);
    if (isGlass(style)) drawGlassLayers(painter, rect, colors);
}

} // namespace BackgroundStyles

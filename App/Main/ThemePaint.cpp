#include "Main/ThemePaint.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include "Formats/ImageUtils.h"

#include <QCache>
#include <QPainter>
#include <QPaintDevice>
#include <array>
#include <cmath>

namespace ThemePaint {

namespace {

// One continuous corner, as the top-right corner of a rect whose corner is
// at the origin, in units of the radius: x runs left from the corner (so
// x = 1.52866 is where the top edge leaves its straight line), y down.
// Each segment: a line to its first point, then a cubic to its fourth.
constexpr double kExtent = 1.52866483;
struct Curve {
    double x0, y0, c1x, c1y, c2x, c2y, x1, y1;
};
constexpr std::array<Curve, 3> kCorner{{
    {1.52866471, 0, 1.08849323, 0, 0.86840689, 0, 0.66993427, 0.06549600},
    {0.63149399, 0.07491100, 0.37282392, 0.16905899, 0.16906013, 0.37282401, 0.07491176, 0.63149399},
    {0.06549600, 0.66993427, 0, 0.86840689, 0, 1.08849323, 0, 1.52866471},
}};

// Appends one corner. (cx, cy) is the rect's corner; (sx, sy) point from
// the corner into the rect; swap says whether the corner is walked from its
// vertical edge to its horizontal one.
void addCorner(QPainterPath& path, QPointF corner, double sx, double sy, bool fromVertical, double r) {
    auto pt = [&](double along, double down) {
        // along: distance from the corner along the horizontal edge; down:
        // along the vertical edge.
        return QPointF(corner.x() + sx * along * r, corner.y() + sy * down * r);
    };
    if (!fromVertical) {
        for (const Curve& c : kCorner) {
            path.lineTo(pt(c.x0, c.y0));
            path.cubicTo(pt(c.c1x, c.c1y), pt(c.c2x, c.c2y), pt(c.x1, c.y1));
        }
    } else {
        for (auto it = kCorner.rbegin(); it != kCorner.rend(); ++it) {
            path.lineTo(pt(it->x1, it->y1));
            path.cubicTo(pt(it->c2x, it->c2y), pt(it->c1x, it->c1y), pt(it->x0, it->y0));
        }
    }
}

} // namespace

QPainterPath continuousRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const double shorter = std::min(rect.width(), rect.height());
    radius = std::max(0.0, radius);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius * kExtent > shorter / 2) {
        // No room for the eased corners: circular ones.
        const double r = std::min(radius, shorter / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double r = radius;
    path.moveTo(rect.left() + kExtent * r, rect.top());
    addCorner(path, rect.topRight(), -1, 1, false, r);
    addCorner(path, rect.bottomRight(), -1, -1, true, r);
    addCorner(path, rect.bottomLeft(), 1, -1, false, r);
    addCorner(path, rect.topLeft(), 1, 1, true, r);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath continuousRectInset(const QRectF& rect, double radius, double inset) {
    return continuousRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset));
}

namespace {

// A cache key for a shape's blurred mask: the blur, the scale and the
// shape's elements relative to its bounds, as raw numbers.
QByteArray maskKey(const QPainterPath& shape, const QRectF& bounds, double scale, double radius) {
    QByteArray key;
    key.reserve(int(sizeof(double)) * (2 + 3 * shape.elementCount()));
    const auto put = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(scale);
    put(radius);
    for (int i = 0; i < shape.elementCount(); ++i) {
        const auto e = shape.elementAt(i);
        put(double(e.type));
        put(e.x - bounds.x());
        put(e.y - bounds.y());
    }
    return key;
}

// A wide blur has no fine detail: the shape is drawn and blurred at a lower
// resolution (keeping at least 4 pixels of blur there) and enlarged smoothly,
// which looks the same and costs a small fraction of a full-size blur.
QImage blurredMask(const QPainterPath& shape, const QRectF& area, const QSize& px, double scale, double radius) {
    const double sigma = radius * scale;
    const int factor = sigma > 8 ? int(sigma / 4) : 1;
    const QSize small(std::max(1, (px.width() + factor - 1) / factor), std::max(1, (px.height() + factor - 1) / factor));
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale / factor, scale / factor);
        p.translate(-area.topLeft());
        p.fillPath(shape, Qt::black);
    }
    if (sigma > 0) {
        if (auto blurred = ImageUtils::gaussianBlur(img, sigma / factor)) img = *blurred;
    }
    if (factor == 1) return img;
    // Enlarge the whole small frame, then cut the device size from it.
    return img.scaled(small * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(QRect(QPoint(), px));
}

} // namespace

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double scale = dpr * std::sqrt(std::abs(painter.transform().determinant()));
    const QRectF bounds = shape.boundingRect();
    const double margin = std::ceil(3 * radius) + 1;
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    const QSize px(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));

    // The blurred mask depends on the shape, blur and scale; its tinted copy
    // also on the colour. Both are kept: pages repaint their shadows on
    // every frame of the backdrop behind them.
    static QCache<QByteArray, QImage> masks(16 * 1024 * 1024);
    static QCache<QByteArray, QImage> tinted(16 * 1024 * 1024);
    const QByteArray key = maskKey(shape, bounds, scale, radius);
    QByteArray tintKey = key;
    const QRgba64 rgba = color.rgba64();
    tintKey.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
    const auto cost = [](const QImage& img) { return int(std::min<qsizetype>(img.sizeInBytes(), 16 * 1024 * 1024)); };

    QImage* shadow = tinted.object(tintKey);
    if (!shadow) {
        QImage* mask = masks.object(key);
        if (!mask) {
            mask = new QImage(blurredMask(shape, area, px, scale, radius));
            masks.insert(key, mask, cost(*mask));
        }
        QImage tint = *mask;
        {
            QPainter p(&tint);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tint.rect(), color);
        }
        tint.setDevicePixelRatio(scale);
        shadow = new QImage(std::move(tint));
        tinted.insert(tintKey, shadow, cost(*shadow));
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area.topLeft() + offset, *shadow);
    painter.restore();
}

QString scrollBarSheet(bool dark, const QColor& track) {
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    auto argb = [&ink](double alpha) {
        QColor c = ink;
        c.setAlphaF(float(alpha));
        return c.name(QColor::HexArgb);
    };
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; min-height: 32px; margin: 2px 3px; border-radius: 3px; }"
               "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %3; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(track.alpha() == 0 ? QStringLiteral("transparent") : track.name(QColor::HexArgb), argb(0.3), argb(0.5));
}

WrappedText wrapped(const QString& text, const QFont& font, double width, int maxLines) {
    WrappedText out;
    if (text.isEmpty() || maxLines <= 0) return out;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.lines.size() == maxLines - 1) {
            // The last line there is room for: the rest, shortened if it must be.
            const QString rest = text.mid(line.textStart()).simplified();
            const QString shown = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            out.shortened = shown != rest;
            out.lines << shown;
            break;
        }
        out.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

void drawWrapped(QPainter& painter, const QRectF& box, const QFont& font, const WrappedText& text,
                 Qt::Alignment horizontal) {
    const QFontMetricsF m(font);
    painter.setFont(font);
    double y = box.top();
    for (const QString& line : text.lines) {
        painter.drawText(QRectF(box.left(), y, box.width(), m.height()), int(horizontal | Qt::AlignVCenter), line);
        y += m.lineSpacing();
    }
}

} // namespace ThemePaint

#include "Recording/Studio/StudioStyle.h"

#include "Editor/BackgroundStyle.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>

QSize StudioStyle::renderSize(QSizeF source, std::optional<double> longEdgeLimit) const {
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const double w0 = usable(source.width()), h0 = usable(source.height());
    const double longer = std::max(w0, h0);
    double w = w0, h = h0;
    switch (shape) {
    case VideoShape::original: break;
    case VideoShape::wide:
        w = std::min(longer, 3840.0);
        h = w / 1.7777777777777777;
        break;
    case VideoShape::vertical:
        h = std::min(longer, 2160.0);
        w = h * 0.5625;
        break;
    case VideoShape::square:
        w = h = std::min(longer, 2160.0);
        break;
    }
    const double larger = std::max(w, h);
    if (longEdgeLimit && *longEdgeLimit >= 0 && larger > *longEdgeLimit) {
        w *= *longEdgeLimit / larger;
        h *= *longEdgeLimit / larger;
    }
    // Even sides (halves rounded away from zero), at least 2, and within
    // what a pixel count can hold.
    const auto even = [](double side) { return int(std::clamp(2 * std::round(side / 2), 2.0, 65536.0)); };
    return QSize(even(w), even(h));
}

std::optional<QImage> StudioStyle::backgroundImage(QSizeF size) const {
    if (!background) return std::nullopt;
    const std::optional<BackgroundStyle> style = fromRaw<BackgroundStyle>(*background);
    if (!style) return std::nullopt;
    const auto whole = [](double v) { return std::isfinite(v) ? std::trunc(v) : -1.0; };
    const double w = whole(size.width()), h = whole(size.height());
    if (w < 2 || h < 2 || w > kMaxBackgroundSide || h > kMaxBackgroundSide) return std::nullopt;
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    BackgroundStyles::draw(*style, painter, QRectF(0, 0, w, h));
    painter.end();
    return image;
}

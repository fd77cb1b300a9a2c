#include "Recording/Studio/RoundedMask.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace StudioMask {

QImage roundedMask(const QRectF& rect, double radius) {
    if (!rect.isValid() || !(rect.width() < 16384 && rect.height() < 16384)) return {};
    const QRect pixels = rect.toAlignedRect();
    QImage mask(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return {};
    mask.fill(Qt::transparent);
    const double r = std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2) : 0;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(rect.translated(-pixels.topLeft()), r, r);
    painter.fillPath(path, Qt::white);
    return mask;
}

} // namespace StudioMask

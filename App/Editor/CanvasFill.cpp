#include "Editor/CanvasFill.h"

namespace CanvasFills {

QString label(CanvasFill fill) {
    QString raw = toRaw(fill);
    if (!raw.isEmpty()) raw[0] = raw[0].toUpper();
    return raw;
}

std::optional<QColor> color(CanvasFill fill) {
    switch (fill) {
    case CanvasFill::white: return QColor(Qt::white);
    case CanvasFill::black: return QColor::fromRgbF(0.1f, 0.1f, 0.11f, 1.0f);
    case CanvasFill::transparent: break;
    }
    return std::nullopt;
}

QColor colorOrClear(CanvasFill fill) { return color(fill).value_or(QColor(Qt::transparent)); }

} // namespace CanvasFills

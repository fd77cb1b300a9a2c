#include "Base/Coords.h"
#include "Platform/Displays.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace Coords {

QScreen* screenUnderMouse() {
    const QPoint p = QCursor::pos();
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(p)) return s;
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.front();
}

QRectF cgFromCocoa(const QRectF& rect) {
    const auto screens = QGuiApplication::screens();
    const double h = screens.isEmpty() ? 0.0 : double(screens.front()->geometry().y() + screens.front()->geometry().height());
    const double w = std::abs(rect.width());
    const double hh = std::abs(rect.height());
    const double maxY = std::max(rect.y(), rect.y() + rect.height());
    return QRectF(std::min(rect.x(), rect.x() + rect.width()), h - maxY, w, hh);
}

QRectF cocoaFromCG(const QRectF& rect) { return cgFromCocoa(rect); }

quint32 displayID(const QScreen* screen) { return Displays::idOf(screen); }

} // namespace Coords

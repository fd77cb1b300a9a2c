#include "Main/Brand.h"

#include "Platform/Appearance.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace Brand {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

const QColor& navy() { static const QColor c = rgb(0.012, 0.024, 0.059); return c; }
const QColor& ink() { static const QColor c = rgb(0.05, 0.08, 0.16); return c; }
const QColor& blue() { static const QColor c = rgb(0.145, 0.388, 0.922); return c; }
const QColor& sky() { static const QColor c = rgb(0.376, 0.647, 0.98); return c; }
const QColor& violet() { static const QColor c = rgb(0.55, 0.42, 0.98); return c; }
const QColor& mint() { static const QColor c = rgb(0.25, 0.85, 0.68); return c; }
const QColor& coral() { static const QColor c = rgb(0.98, 0.45, 0.42); return c; }
const QColor& amber() { static const QColor c = rgb(0.98, 0.72, 0.3); return c; }

const QList<QColor>& gradientColors() {
    static const QList<QColor> stops{blue(), sky()};
    return stops;
}

const QList<QColor>& heroGradientColors() {
    static const QList<QColor> stops{rgb(0.06, 0.12, 0.32), blue(), sky()};
    return stops;
}

QLinearGradient linear(const QList<QColor>& stops, const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    if (stops.isEmpty()) {
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(1, Qt::transparent);
    } else if (stops.size() == 1) {
        g.setColorAt(0, stops.front());
        g.setColorAt(1, stops.front());
    } else {
        for (qsizetype i = 0; i < stops.size(); ++i) g.setColorAt(double(i) / double(stops.size() - 1), stops[i]);
    }
    return g;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(qBound(0.0, color.alphaF() * opacity, 1.0)));
    return color;
}

QColor primary(bool dark) { return dark ? QColor(255, 255, 255) : QColor(0, 0, 0); }
QColor secondary(bool dark) { return withOpacity(primary(dark), dark ? 0.55 : 0.5); }
bool isDark() { return Appearance::current().isDark(); }

namespace {
// Points to the font's own points: a font's pixel size is its points times
// the screen's logical dots per inch over 72.
double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 0;
    return dpi > 0 ? dpi : 96.0;
}
} // namespace

void setDesignSize(QFont& font, double pointSize) { font.setPointSizeF(pointSize * 72.0 / logicalDpi()); }

double designSize(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * logicalDpi() / 72.0;
}

QFont uiFont(double pointSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    setDesignSize(f, pointSize);
    f.setWeight(weight);
    return f;
}

QFont fitted(QFont font, const QString& text, double width, double minPointSize) {
    for (double size = designSize(font); size - 0.5 >= minPointSize - 1e-9 &&
                                         QFontMetricsF(font).horizontalAdvance(text) > width;) {
        size -= 0.5;
        setDesignSize(font, size);
    }
    return font;
}

} // namespace Brand

#pragma once
// The brand palette, its gradients and the colours that follow the light or
// dark appearance. Shared by the main window, the welcome tour and the
// video editor. The constants are made once, on first use, from any thread.

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QRectF>

namespace Brand {

const QColor& navy();   // 3, 6, 15
const QColor& ink();    // 13, 20, 41
const QColor& blue();   // 37, 99, 235
const QColor& sky();    // 96, 165, 250
const QColor& violet(); // 140, 107, 250
const QColor& mint();   // 64, 217, 173
const QColor& coral();  // 250, 115, 107
const QColor& amber();  // 250, 184, 76

// The stops of the two brand gradients, evenly spaced.
const QList<QColor>& gradientColors();     // blue, sky
const QList<QColor>& heroGradientColors(); // deep blue, blue, sky

// A linear gradient through evenly spaced stops from the top-left to the
// bottom-right corner of rect. No stops: fully transparent.
QLinearGradient linear(const QList<QColor>& stops, const QRectF& rect);
inline QLinearGradient gradient(const QRectF& rect) { return linear(gradientColors(), rect); }
inline QLinearGradient heroGradient(const QRectF& rect) { return linear(heroGradientColors(), rect); }

// A colour at an opacity (0 to 1), its own alpha multiplied.
// A colour from red, green and blue between 0 and 1.
QColor rgb(double r, double g, double b);
QColor withOpacity(QColor color, double opacity);

// The foreground colours of the current appearance: primary is the text
// colour, secondary the quieter one below headings.
QColor primary(bool dark);
QColor secondary(bool dark);
bool isDark(); // the appearance in use

// The UI font at a point size and weight (it also stands in for the rounded
// design, which the desktop does not have). Sizes here are design points:
// one point is one logical pixel, as everywhere else in the app's drawing,
// so a 13-point label is 13 pixels tall on any display's scale.
QFont uiFont(double pointSize, QFont::Weight weight = QFont::Normal);
// Gives a font a size in design points, and reads it back.
void setDesignSize(QFont& font, double pointSize);
double designSize(const QFont& font);
// The font made smaller, half a point at a time down to minPointSize, until
// the text fits the width on one line (a desktop font may run wider than
// the one a title was measured with).
QFont fitted(QFont font, const QString& text, double width, double minPointSize);

} // namespace Brand

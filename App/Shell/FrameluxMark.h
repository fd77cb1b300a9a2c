#pragma once
// The product mark, a viewfinder: four corner brackets around a ring with a
// dot in the centre, drawn in code at any size from one geometry function.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QWidget>
#include <optional>

namespace FrameluxMark {

struct Paths {
    QPainterPath stroke; // brackets and ring, to be stroked
    QPainterPath dot;    // the centre dot, to be filled
    double lineWidth = 0;
};

// Sized by the rectangle's width; the mark is meant for squares.
Paths paths(const QRectF& rect);

// Strokes the brackets and ring at lineWidth and fills the dot, in color.
void draw(QPainter& painter, const Paths& paths, double lineWidth, const QColor& color);

// Draws the mark as the status item shows it: inset by a tenth, never
// thinner than 1.4 points.
void drawMenuBarMark(QPainter& painter, const QRectF& rect, const QColor& color);

// The status-item image of side `size` points at the given device pixel
// ratio, in `color` on a transparent background. With an outline colour
// every line and the dot get a rim of it, so the mark reads on light and
// dark backgrounds alike.
QImage menuBarImage(int size, const QColor& color, double devicePixelRatio = 1.0,
                    const std::optional<QColor>& outline = std::nullopt);

} // namespace FrameluxMark

// A widget that draws the mark in its foreground (text) colour, centred,
// its square a fraction of the smaller side.
class FrameluxGlyph : public QWidget {
public:
    explicit FrameluxGlyph(double frameFraction, QWidget* parent = nullptr);
    void setFrameFraction(double f);
    static void paint(QPainter& p, const QSizeF& canvas, double frameFraction, const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction;
};

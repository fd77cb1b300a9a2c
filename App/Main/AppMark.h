#pragma once
// The product's logo tile: the mark in white on a navy-blue-sky rounded
// square with a faint white rim and a blue shadow, all proportional to its
// side. Used by the sidebar, the agents hero and the About tab.

#include <QWidget>

class AppMark : public QWidget {
public:
    explicit AppMark(double size, QWidget* parent = nullptr);
    double side() const { return m_size; }
    QSize sizeHint() const override;
    // The tile inside the widget; the rest is room for the shadow.
    QRectF tileRect() const;
    // Draws the tile, shadow included, into tile. A shadow of `scale` times
    // the usual reach fits where little room is left around the tile.
    static void paint(QPainter& painter, const QRectF& tile, double shadowScale = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

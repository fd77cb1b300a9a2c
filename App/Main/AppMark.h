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
    // Draws the tile, shadow included, into tile.
    static void paint(QPainter& painter, const QRectF& tile);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

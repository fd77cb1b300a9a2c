#pragma once
// The floating window of one pinned screenshot: draws the image stretched to
// its size with rounded corners, moves when dragged, closes on Esc, Ctrl+W,
// a double or middle click, fades with scrolling and resizes with
// Alt-scrolling.

#include <QImage>
#include <QWidget>
#include <functional>

class QMenu;

class PinPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PinPanel(QImage image);

    std::function<QMenu*()> onContextMenu;

    // The opacity last set (the window system may round what it keeps).
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    // Scales about the centre, keeping the aspect ratio; factors outside
    // 0.5 ... 2 are ignored and the width stays within 80 ... 3000 points.
    void resizeBy(double factor);

signals:
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage m_image;
    double m_opacity = 1;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

#pragma once
// The overlay window of one display during an area selection: the frozen
// screenshot, the dimming outside the selection, the frame with its eight
// handles, size badge, instruction badge and magnifier loupe; and the mouse
// work of drawing, moving and resizing the rectangle. Coordinates are the
// display's points with the origin at its top-left corner.

#include "Capture/AreaSelectionController.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

class SelectionView : public QWidget {
    Q_OBJECT
public:
    enum class Handle { tl, t, tr, l, r, bl, b, br };
    enum class DragMode { none, drawing, moving, resizing };

    // `backdrop` is painted under the dimming when there is no frozen image
    // (an X server without a compositor shows nothing through a window).
    SelectionView(const AreaSelectionController::Target& target, const QString& hint,
                  AreaSelectionController* controller, const QImage& backdrop = {});

    const AreaSelectionController::Target& target() const { return m_target; }
    std::optional<QRectF> committedRect() const { return m_committed; }
    void setCommittedRect(std::optional<QRectF> rect);
    bool adjustable() const { return m_adjustable; }
    void setAdjustable(bool on) { m_adjustable = on; }
    void setSpaceDown(bool down) { m_spaceDown = down; }
    void nudge(double dx, double dy);
    // The rectangle being drawn or the committed one.
    std::optional<QRectF> activeRect() const;
    std::optional<QPointF> cursorPoint() const { return m_cursor; }

    static std::optional<Handle> handleAt(const QPointF& p, const QRectF& rect);
    static QRectF resized(const QRectF& rect, Handle handle, const QPointF& p, const QRectF& bounds);
    // The pixel (x, y) of an image counted from the top-left; none outside.
    static std::optional<QColor> pixelColor(const QImage& image, int x, int y);
    // Where the loupe circle goes for a pointer at p inside bounds. When the
    // loupe and its label would cover `avoid` (the size badge), it goes to
    // another side of the pointer where they do not.
    static QRectF loupeRect(const QPointF& p, const QRectF& bounds, const QRectF& avoid = QRectF());
    // The box of the size badge for a rectangle being drawn or committed.
    QRectF sizeBadgeRect(const QRectF& selection) const;
    // The pixel under p in the frozen image, as the loupe label reads it.
    QPoint loupePixel(const QPointF& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void press(const QPointF& p);
    void endWith(const QRectF& rect);
    void updateLoupe(std::optional<QPointF> before);
    QRectF loupeArea(const QPointF& p) const;
    void drawBadge(QPainter& painter, const QString& text, const QPointF& anchorTopRight);
    static QRectF badgeBox(const QString& text, const QPointF& anchorTopRight);
    QPointF sizeBadgeAnchor(const QRectF& selection) const;
    static QString sizeText(const QRectF& selection);
    void drawStartBadge(QPainter& painter, const QRectF& rect);
    void drawHintBadge(QPainter& painter);
    void drawLoupe(QPainter& painter, const QPointF& p, const QRectF& avoid);

    AreaSelectionController::Target m_target;
    QString m_hint;
    QPointer<AreaSelectionController> m_controller;
    QImage m_backdrop;
    bool m_adjustable = false;
    bool m_spaceDown = false;
    std::optional<QRectF> m_committed;
    DragMode m_dragMode = DragMode::none;
    Handle m_handle = Handle::tl;
    QPointF m_lastDragPoint;
    std::optional<QRectF> m_previousCommitted;
    std::optional<QPointF> m_start;
    std::optional<QPointF> m_current;
    std::optional<QPointF> m_cursor;
    bool m_doubleClick = false;
};

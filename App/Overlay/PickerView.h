#pragma once
// The window picker's overlay on one display: the display's picture, dimmed
// except for the window under the pointer, which is outlined in the accent
// colour with its application's name above it.

#include "Capture/WindowPickerController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class PickerView : public QWidget {
    Q_OBJECT
public:
    PickerView(QScreen* screen, WindowPickerController* controller, const QImage& backdrop);

    QScreen* screen() const { return m_screen; }
    const std::optional<WindowPickerController::Info>& hovered() const { return m_hovered; }
    // The label pill over a highlighted rectangle r (view coordinates).
    static QRectF labelPill(const QRectF& r, const QSizeF& textSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF highlightRect() const;

    QScreen* m_screen;
    QPointer<WindowPickerController> m_controller;
    QImage m_backdrop;
    std::optional<WindowPickerController::Info> m_hovered;
};

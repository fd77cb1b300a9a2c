#pragma once
// A place in a settings card for a row that comes and goes: shown, the row
// slides open on a spring; hidden, the row is gone at once (so nothing finds
// it any more) and a picture of it slides shut.

#include "Main/Motion.h"

#include <QPixmap>
#include <QWidget>
#include <functional>

class FrameTicker;

class SlidingRow : public QWidget {
public:
    // make builds the row each time it is shown.
    SlidingRow(std::function<QWidget*()> make, Spring spring, QWidget* parent = nullptr);
    void setShown(bool shown, bool animate);
    bool isShown() const { return m_content != nullptr; }
    QWidget* content() const { return m_content; }
    bool isMoving() const { return m_open.isMoving(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int fullHeight() const;
    void frame();
    std::function<QWidget*()> m_make;
    QWidget* m_content = nullptr;
    QPixmap m_leaving;
    int m_leavingHeight = 0;
    SpringValue m_open;
    FrameTicker* m_ticker;
};

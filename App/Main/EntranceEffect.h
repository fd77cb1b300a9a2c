#pragma once
// An entrance (and exit) for any widget, as a graphics effect: the widget
// fades in, rises from below and grows about its centre while a spring
// moves from 0 to 1; leaving plays the same motion back to 0.

#include "Main/Motion.h"

#include <QGraphicsEffect>
#include <functional>

class QWidget;

// Draws its widget faded in, risen from `rise` points below and grown from
// `fromScale` as a spring moves from 0 to 1. Until start() the widget is
// invisible; start() sets the spring off after `delay` seconds. Frames run
// only while it moves.
class EntranceEffect : public QGraphicsEffect {
public:
    EntranceEffect(QWidget* target, Spring spring, double delay, double rise, double fromScale);
    void start();
    // Stands where the entrance ends, at once (a widget that was there
    // before anything arrived).
    void arrive();
    // Plays the entrance backwards from wherever it stands, then calls gone
    // (once the widget is invisible again).
    void leave(std::function<void()> gone);
    bool isLeaving() const { return m_to == 0; }
    // 0 before start(), 1 once arrived, 0 again once left.
    double progress() const;
    bool isMoving() const;

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    void frame();
    Spring m_spring;
    double m_delay, m_rise, m_fromScale;
    double m_startAt = -1; // animation time the spring sets off; -1 before start()
    double m_from = 0, m_to = 1;
    bool m_arrived = false; // at rest at 1 without an entrance
    std::function<void()> m_gone;
    FrameTicker* m_ticker;
};

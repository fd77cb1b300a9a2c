#include "Main/EntranceEffect.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

EntranceEffect::EntranceEffect(QWidget* target, Spring spring, double delay, double rise, double fromScale)
    : QGraphicsEffect(target), m_spring(spring), m_delay(delay), m_rise(rise), m_fromScale(fromScale) {
    m_ticker = new FrameTicker(this, [this] { return isMoving(); }, [this] { frame(); });
    target->setGraphicsEffect(this);
}

void EntranceEffect::start() {
    if (m_startAt >= 0) return;
    m_startAt = animationSeconds() + m_delay;
    m_ticker->restart();
}

void EntranceEffect::arrive() {
    m_arrived = true;
    update();
}

void EntranceEffect::leave(std::function<void()> gone) {
    m_from = progress();
    m_arrived = false;
    m_to = 0;
    m_startAt = animationSeconds();
    m_gone = std::move(gone);
    m_ticker->restart();
    frame();
}

double EntranceEffect::progress() const {
    if (m_arrived) return 1;
    if (m_startAt < 0) return 0;
    const double t = animationSeconds() - m_startAt;
    return t <= 0 ? m_from : m_spring.at(m_from, m_to, 0, t).value;
}

bool EntranceEffect::isMoving() const {
    if (m_arrived || m_startAt < 0) return false;
    const double t = animationSeconds() - m_startAt;
    return t <= 0 || !m_spring.settled(m_from, m_to, 0, t);
}

void EntranceEffect::frame() {
    update();
    if (m_gone && !isMoving()) std::exchange(m_gone, {})();
}

QRectF EntranceEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(0, 0, 0, std::max(0.0, m_rise));
}

void EntranceEffect::draw(QPainter* painter) {
    const double p = isLeaving() && !isMoving() ? 0 : progress();
    if (p <= 0.001) return;
    if (!isMoving()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    const QRectF box(offset, source.deviceIndependentSize());
    const double scale = std::max(0.0, m_fromScale + (1 - m_fromScale) * p);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * std::clamp(p, 0.0, 1.0));
    painter->translate(box.center() + QPointF(0, m_rise * (1 - p)));
    painter->scale(scale, scale);
    painter->translate(-box.center());
    painter->drawPixmap(box.topLeft(), source);
    painter->restore();
}

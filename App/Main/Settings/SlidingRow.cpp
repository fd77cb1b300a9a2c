#include "Main/Settings/SlidingRow.h"

#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

SlidingRow::SlidingRow(std::function<QWidget*()> make, Spring spring, QWidget* parent)
    : QWidget(parent), m_make(std::move(make)), m_open(spring) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_ticker = new FrameTicker(this, [this] { return m_open.isMoving(); }, [this] { frame(); });
}

void SlidingRow::setShown(bool shown, bool animate) {
    if (shown == isShown()) return;
    if (shown) {
        m_leaving = QPixmap();
        m_content = m_make();
        m_content->setParent(this);
        m_content->setGeometry(0, 0, width(), fullHeight());
        m_content->show();
    } else {
        m_leavingHeight = fullHeight();
        if (animate && isVisible()) m_leaving = m_content->grab();
        // The row may be going because of a click on one of its own buttons:
        // it is taken out at once and deleted once that event is done.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (animate && isVisible()) m_open.setTarget(shown ? 1 : 0);
    else m_open.jumpTo(shown ? 1 : 0);
    m_ticker->restart();
    frame();
}

int SlidingRow::fullHeight() const {
    if (!m_content) return m_leavingHeight;
    const int w = std::max(width(), m_content->minimumSizeHint().width());
    const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : -1;
    return h > 0 ? h : m_content->sizeHint().height();
}

QSize SlidingRow::sizeHint() const {
    const double open = std::clamp(m_open.value(), 0.0, 1.0);
    const int w = m_content ? m_content->sizeHint().width() : 0;
    return QSize(w, int(std::round(open * fullHeight())));
}

void SlidingRow::frame() {
    if (!m_open.isMoving() && m_open.target() == 0) m_leaving = QPixmap();
    updateGeometry();
    update();
}

void SlidingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(0, 0, width(), fullHeight());
    // A row's wrapped lines, and so its height, follow the width.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

void SlidingRow::paintEvent(QPaintEvent*) {
    if (m_leaving.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, m_leaving);
}

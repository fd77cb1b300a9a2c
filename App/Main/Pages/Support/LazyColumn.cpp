#include "Main/Pages/Support/LazyColumn.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

int measure(QWidget* w, int width) {
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    return h >= 0 ? h : w->sizeHint().height();
}

} // namespace

LazyColumn::LazyColumn(QScrollArea* scroll, Rows rows, int spacing, QMargins padding)
    : QWidget(nullptr), m_scroll(scroll), m_rows(std::move(rows)), m_spacing(spacing), m_padding(padding) {
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillView(); });
}

void LazyColumn::setLead(QWidget* lead) {
    lead->setParent(this);
    lead->installEventFilter(this); // shown or hidden: the rows move
    m_lead = lead;
    relayout();
}

void LazyColumn::reset() {
    // Later, not now: a row's own button may be what changed the rows.
    for (QWidget* w : std::as_const(m_built)) {
        w->hide();
        w->deleteLater();
    }
    m_built.clear();
    m_heights.clear();
    m_width = -1;
    relayout();
}

QWidget* LazyColumn::row(int index) const { return m_built.value(index, nullptr); }

int LazyColumn::leadHeight() const {
    if (!m_lead || m_lead->isHidden()) return 0;
    const int inner = std::max(0, m_scroll->viewport()->width() - m_padding.left() - m_padding.right());
    const int h = m_lead->hasHeightForWidth() ? m_lead->heightForWidth(inner) : m_lead->sizeHint().height();
    return h + m_spacing;
}

int LazyColumn::top(int index) const {
    int y = m_padding.top() + leadHeight();
    for (int i = 0; i < index; ++i) y += m_heights[i] + m_spacing;
    return y;
}

void LazyColumn::relayout() {
    const int width = m_scroll->viewport()->width();
    const int inner = std::max(0, width - m_padding.left() - m_padding.right());
    const int count = m_rows.count();
    if (width != m_width || m_heights.size() != count) {
        m_width = width;
        m_heights.resize(count);
        for (int i = 0; i < count; ++i) {
            const auto it = m_built.constFind(i);
            m_heights[i] = it != m_built.constEnd() ? measure(*it, inner) : m_rows.estimate(i, inner);
        }
    }
    int y = m_padding.top();
    if (m_lead && !m_lead->isHidden()) {
        m_lead->setGeometry(m_padding.left(), y, inner, leadHeight() - m_spacing);
        y += leadHeight();
    }
    for (int i = 0; i < count; ++i) {
        if (QWidget* w = m_built.value(i, nullptr)) w->setGeometry(m_padding.left(), y, inner, m_heights[i]);
        y += m_heights[i] + m_spacing;
    }
    if (count > 0) y -= m_spacing;
    resize(width, std::max(y + m_padding.bottom(), m_scroll->viewport()->height()));
    fillView();
}

void LazyColumn::fillView() {
    if (m_filling) return;
    m_filling = true;
    const int inner = std::max(0, m_width - m_padding.left() - m_padding.right());
    bool moved = false;
    // Rows in view (and one view below, so a scroll finds them ready).
    const int from = m_scroll->verticalScrollBar()->value();
    const int to = from + 2 * m_scroll->viewport()->height();
    int y = m_padding.top() + leadHeight();
    for (int i = 0; i < m_heights.size() && y <= to; ++i) {
        if (y + m_heights[i] >= from && !m_built.contains(i)) {
            QWidget* w = m_rows.build(i, this);
            m_built.insert(i, w);
            const int h = measure(w, inner);
            moved = moved || h != m_heights[i];
            m_heights[i] = h;
            w->setGeometry(m_padding.left(), y, inner, h);
            w->show();
        }
        y += m_heights[i] + m_spacing;
    }
    m_filling = false;
    if (moved) relayout();
}

void LazyColumn::scrollToBottomOf(int index) {
    if (index < 0 || index >= m_heights.size()) return;
    // Built first, so its true height counts.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    for (int pass = 0; pass < 3; ++pass) {
        const int bottom = top(index) + m_heights[index] + m_padding.bottom();
        bar->setValue(std::max(0, bottom - m_scroll->viewport()->height()));
        fillView();
    }
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) relayout();
    if (watched == m_lead && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        relayout();
    return QWidget::eventFilter(watched, event);
}

#include "Main/Agents/AdaptiveGrid.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

AdaptiveGrid::AdaptiveGrid(double minimum, double maximum, int spacing, QWidget* parent)
    : QLayout(parent), m_min(minimum), m_max(maximum) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveGrid::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* AdaptiveGrid::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

QLayoutItem* AdaptiveGrid::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

std::pair<int, double> AdaptiveGrid::columnsFor(int width) const {
    const double sp = spacing();
    const int columns = std::max(1, int(std::floor((width + sp) / (m_min + sp))));
    const double column = std::min(m_max, (width - sp * (columns - 1)) / columns);
    return {columns, std::max(1.0, column)};
}

QSize AdaptiveGrid::sizeHint() const { return {int(m_min), heightForWidth(int(m_min))}; }
QSize AdaptiveGrid::minimumSize() const { return {int(std::min(m_min, 200.0)), 0}; }

int AdaptiveGrid::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

void AdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int AdaptiveGrid::place(const QRect& rect, bool apply) const {
    const auto [columns, column] = columnsFor(rect.width());
    const double sp = spacing();
    const double used = columns * column + (columns - 1) * sp;
    const double left = rect.x() + std::max(0.0, (rect.width() - used) / 2);
    double y = rect.y();
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty()) visible << item;
    for (qsizetype start = 0; start < visible.size(); start += columns) {
        int rowHeight = 0;
        const qsizetype end = std::min(visible.size(), start + columns);
        for (qsizetype i = start; i < end; ++i) {
            QLayoutItem* item = visible[i];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(int(column)) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply)
            for (qsizetype i = start; i < end; ++i)
                visible[i]->setGeometry(QRect(int(std::round(left + (i - start) * (column + sp))), int(std::round(y)),
                                              int(column), rowHeight));
        y += rowHeight + sp;
    }
    return int(std::max(0.0, y - rect.y() - (visible.isEmpty() ? 0 : sp)));
}

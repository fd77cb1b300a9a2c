#pragma once
// A grid layout with adaptive columns: as many columns of at least
// `minimum` points as fit (one at least), each at most `maximum` wide, the
// grid centred when the columns stop short of the width. Items flow in
// order, row by row; each row is as tall as its tallest item.

#include <QLayout>
#include <QList>
#include <limits>

class AdaptiveGrid : public QLayout {
public:
    AdaptiveGrid(double minimum, double maximum, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    static constexpr double unbounded = std::numeric_limits<double>::infinity();
    // The number of columns and their width for a width.
    std::pair<int, double> columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int place(const QRect& rect, bool apply) const;
    double m_min, m_max;
    QList<QLayoutItem*> m_items;
};

#pragma once
// A column of rows inside a scroll area whose row widgets are built only
// once they scroll into view: a long list shows at once. A row not built
// yet takes its estimated height; a built one its own, and the column
// corrects itself as rows are built. An optional lead widget (an empty
// state) sits above the rows while it is not hidden.

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class QScrollArea;

class LazyColumn : public QWidget {
public:
    struct Rows {
        std::function<int()> count;
        // A cheap guess of a row's height at a width.
        std::function<int(int index, int width)> estimate;
        // The row's widget, a child of parent.
        std::function<QWidget*(int index, QWidget* parent)> build;
    };

    LazyColumn(QScrollArea* scroll, Rows rows, int spacing, QMargins padding);
    void setLead(QWidget* lead);
    // The rows changed: built widgets are dropped and built again as needed.
    void reset();
    // The row's widget when built, else none.
    QWidget* row(int index) const;
    int builtCount() const { return int(m_built.size()); }
    // Scrolls until the row's bottom edge is at the view's bottom edge.
    void scrollToBottomOf(int index);
    // Builds the rows in view now (also done on every scroll and resize).
    void fillView();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int top(int index) const;
    int leadHeight() const;
    void relayout();

    QScrollArea* m_scroll;
    Rows m_rows;
    int m_spacing;
    QMargins m_padding;
    QPointer<QWidget> m_lead;
    QVector<int> m_heights;
    QHash<int, QWidget*> m_built;
    int m_width = -1;
    bool m_filling = false;
};

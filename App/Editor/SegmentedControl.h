#pragma once
// Exclusive checkable segments in one row (the inspector's pickers and the
// toolbar's popovers); the label of each is its text.

#include <QAbstractButton>
#include <QFont>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& labels, const QFont& font, QWidget* parent = nullptr);
    // Marks a segment without emitting activated (-1: none).
    void setCurrent(int index);
    int current() const;
    QAbstractButton* segment(int index) const;
    int count() const;

signals:
    // The user pressed a segment.
    void activated(int index);

private:
    QButtonGroup* m_group;
};

#include "Editor/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {

// A segment. The chosen one is drawn raised in the accent colour: a style's
// own pressed look is a shade of the button colour, which a dark palette
// leaves hard to tell from the others.
class Segment final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        if (isChecked()) {
            const QColor accent = palette().color(QPalette::Highlight);
            const QColor base = palette().color(QPalette::Button);
            const QColor tint = QColor::fromRgbF(base.redF() * 0.55f + accent.redF() * 0.45f,
                                                 base.greenF() * 0.55f + accent.greenF() * 0.45f,
                                                 base.blueF() * 0.55f + accent.blueF() * 0.45f);
            opt.state &= ~QStyle::State_On;
            opt.state &= ~QStyle::State_Sunken;
            opt.state |= QStyle::State_Raised;
            opt.palette.setColor(QPalette::Button, tint);
            opt.palette.setColor(QPalette::ButtonText, tint.lightnessF() < 0.55 ? QColor(Qt::white) : QColor(Qt::black));
        }
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, const QFont& font, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new Segment(this);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setFont(font);
        b->setFocusPolicy(Qt::TabFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Narrow segments may share the row; they never widen their column.
        b->setMinimumWidth(1);
        m_group->addButton(b, i);
        row->addWidget(b);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

void SegmentedControl::setCurrent(int index) {
    if (index == current()) return;
    if (index < 0 || index >= count()) {
        // An exclusive group keeps one button down; let go of it briefly.
        m_group->setExclusive(false);
        if (QAbstractButton* b = m_group->checkedButton()) b->setChecked(false);
        m_group->setExclusive(true);
        return;
    }
    m_group->button(index)->setChecked(true);
}

int SegmentedControl::current() const { return m_group->checkedId(); }
QAbstractButton* SegmentedControl::segment(int index) const { return m_group->button(index); }
int SegmentedControl::count() const { return int(m_group->buttons().size()); }

#pragma once
// The small controls the editor's inspector column is made of: section
// titles and captions, a segmented picker, a labelled slider over a
// continuous range, a number row that never goes below 1, a busy spinner
// and the chip buttons of the window block. They know nothing of the model:
// the sections bind them.

#include "Editor/SegmentedControl.h"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTimer;

namespace SidebarLook {

// The inspector's type: a size in the sizes the column is laid out in
// (one unit is one logical pixel at the desktop's usual text scale).
QFont font(double size, QFont::Weight weight = QFont::Normal);
// Secondary text: the window text, dimmed.
QColor secondary(const QPalette& palette);
// The accent of selection rings and marks.
QColor accent();
// The section title: upper-cased, 10 semibold, secondary.
QLabel* sectionTitle(const QString& title, QWidget* parent);
// A caption: 10, secondary, wrapped, never cut.
QLabel* caption(const QString& text, QWidget* parent);
// A switch row ("Drop shadow", "Snap to words"): a check box in 11.
class QCheckBox* toggle(const QString& text, QWidget* parent);

} // namespace SidebarLook

enum class SliderFormat {
    number,  // the value's whole number
    percent, // the value times 100 as a whole number, then "%"
};

// A label 52 wide, a slider over a closed range, and the value 34 wide.
// Sliders move in whole steps, so the range is mapped onto `steps` equal
// steps (fine enough to feel continuous).
class LabeledSlider : public QWidget {
    Q_OBJECT
public:
    LabeledSlider(const QString& label, double low, double high, int steps, SliderFormat format,
                  QWidget* parent = nullptr);
    // Shows a value (clamped onto the slider; the label shows it as it is)
    // without emitting edited.
    void setValue(double value);
    double value() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_valueLabel; }

    // The value label's text: truncated toward zero; a value that is not a
    // finite number or does not fit 64 bits shows as a dash.
    static QString valueText(double value, SliderFormat format);

signals:
    void edited(double value);
    // A drag of the handle begins and ends (keys and clicks on the groove
    // write without them).
    void gestureStarted();
    void gestureEnded();

private:
    double m_low, m_high;
    int m_steps;
    SliderFormat m_format;
    double m_value = 0;
    QSlider* m_slider;
    QLabel* m_valueLabel;
};

// A label, room, and a number field with its stepper. Whatever is typed or
// stepped, edited() carries at least 1.
class NumberRow : public QWidget {
    Q_OBJECT
public:
    explicit NumberRow(const QString& label, QWidget* parent = nullptr);
    void setValue(qint64 value);
    QSpinBox* spinBox() const { return m_spin; }

signals:
    void edited(qint64 value);

private:
    QSpinBox* m_spin;
};

// An indeterminate progress spinner; turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

// The window block's chip: a symbol over a one-line title on a rounded
// face, tinted and ringed in the accent colour while selected.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    ChipButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_symbol;
    bool m_selected = false;
};

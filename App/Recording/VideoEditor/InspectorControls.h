#pragma once
// The pieces every section of the video editor's inspector column is made
// of: the section card with its header, a slider row that shows its value,
// a switch row, an information note, and the whole-percent formatter. None
// keeps a value of its own: each reads through a Binding on every change
// the binding observes, and writes only when the user acts on it, so a
// value a control cannot show exactly (0.014 on a slider) stays as stored.

#include "Main/Settings/Binding.h"
#include "Main/Settings/SettingControls.h"
#include "Recording/Studio/StudioStyle.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class VideoEditorModel;

// The fraction as a whole percent: 0.125 reads "13%" (halves away from
// zero); a value that is not a finite number reads "–".
QString percent(double fraction);

// A binding to one field of the model's studio look: reading takes the
// field from the current style; writing takes the current style, changes
// that field and hands the whole style to the model's setter (which asks
// for a preview only when something differs). Refreshes on every change
// the model publishes.
template <typename T> Binding<T> styleBinding(VideoEditorModel& model, T StudioStyle::*field);

// A card for one section: a 24-point gradient icon, the title in 13.5 bold
// and an optional trailing view (a section's on/off switch) over its rows,
// 11 apart, padded 13, on the foreground colour at 4.5% with a 7% hairline
// and 14-point corners.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, const QString& symbol, const QList<QColor>& colors,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    QString title() const { return m_title; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QWidget* m_trailing;
    QVBoxLayout* m_rows;
};

// A switch in brand blue bound to a value (in section headers and switch
// rows).
class InspectorSwitch : public SettingSwitch {
    Q_OBJECT
public:
    explicit InspectorSwitch(Binding<bool> binding, QWidget* parent = nullptr) : SettingSwitch(std::move(binding), parent) {}
};

// A row: the title (12, secondary, 70 wide), a continuous slider over
// [low, high] in brand blue, and the bound value's text from `format`
// (11.5 semibold, 40 wide, trailing), which follows every change. A press
// or drag on the slider, and the arrow keys, write the value under the
// knob; nothing else writes.
class InspectorSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleWidth = 70;
    static constexpr int kValueWidth = 40;
    static constexpr int kSpacing = 10;
    static constexpr double kKnob = 14;

    InspectorSlider(const QString& title, Binding<double> value, double low, double high,
                    std::function<QString(double)> format, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {kTitleWidth + kValueWidth + 2 * kSpacing + 40, sizeHint().height()}; }

    QString title() const { return m_title; }
    QString valueText() const;
    // The groove the knob's centre runs along, in this widget.
    QRectF track() const;
    // The x of a value's knob centre (clamped onto the track), and the value
    // under an x.
    double xFor(double value) const;
    double valueAt(double x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void write(double value);

    QString m_title;
    Binding<double> m_value;
    double m_low, m_high;
    std::function<QString(double)> m_format;
    bool m_dragging = false;
};

// A row: the title (12.5 medium) with an optional wrapping detail under it
// (10.5, secondary), room, and a bound switch centred on the texts.
class InspectorToggle : public QWidget {
    Q_OBJECT
public:
    InspectorToggle(const QString& title, const std::optional<QString>& detail, Binding<bool> isOn,
                    QWidget* parent = nullptr);
    InspectorSwitch* toggle() const { return m_switch; }
    ThemeText* detailText() const { return m_detail; }

private:
    InspectorSwitch* m_switch;
    ThemeText* m_detail = nullptr;
};

// An information note: the "info.circle.fill" symbol in `color` at the top
// left of wrapping text, both 10.5, padded 8, on `color` at 12% with
// 9-point corners.
class InspectorNote : public QWidget {
    Q_OBJECT
public:
    InspectorNote(const QString& text, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    ThemeText* m_text;
};

// A label in one of the appearance's text colours, for captions in rows.
ThemeText* inspectorCaption(const QString& text, double size, ThemeText::Tone tone = ThemeText::Tone::secondary);

// Draws `widget` at `opacity` while `dimmed`: the theme's buttons have no
// disabled look of their own.
void dimWhileDisabled(QWidget* widget, bool dimmed, double opacity);

#include "Recording/VideoEditorModel.h"

template <typename T> Binding<T> styleBinding(VideoEditorModel& model, T StudioStyle::*field) {
    VideoEditorModel* m = &model;
    return Binding<T>{[m, field] { return m->style().*field; },
                      [m, field](const T& value) {
                          StudioStyle style = m->style();
                          style.*field = value;
                          m->setStyle(style);
                      },
                      // Only a change of the field itself refreshes (the model also
                      // publishes every step of the playhead).
                      [m, field](QObject* context, std::function<void()> refresh) {
                          QObject::connect(m, &VideoEditorModel::changed, context,
                                           [m, field, refresh = std::move(refresh), seen = m->style().*field]() mutable {
                                               const T now = m->style().*field;
                                               if (now == seen) return;
                                               seen = now;
                                               refresh();
                                           });
                      }};
}

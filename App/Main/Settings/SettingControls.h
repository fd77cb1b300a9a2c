#pragma once
// The kit every settings tab is built from: a glass card of rows, a row
// that shows one setting and lights up when search leads to it, a switch,
// a pop-up menu, a slider with its value and an inline note (the glass
// text-field look is Main/GlassField.h). Controls show their binding's
// value on every refresh and write it only on a user action (a click, a
// choice, a drag), so a stored value outside a control's options selects
// nothing and stays as stored.

#include "Main/Motion.h"
#include "Main/Settings/Binding.h"
#include "Main/Settings/SettingInfo.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QSlider>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class FrameTicker;
class GlassCard;
class QVBoxLayout;

// A word-wrapping label in one of the appearance's text colours.
class ThemeText : public QLabel {
public:
    enum class Tone { primary, secondary };
    ThemeText(const QString& text, const QFont& font, Tone tone = Tone::primary, QWidget* parent = nullptr);
    void setTone(Tone tone);
    // The label's own answer, kept for the last few widths while the text,
    // font and margins stay: a page's nested layouts ask each wrapped text
    // for the same widths again, and every answer lays the text out anew.
    int heightForWidth(int width) const override;

private:
    void applyTone();
    Tone m_tone;
    struct Measured {
        QString text;
        QFont font;
        bool wrap = false;
        QMargins margins;
        int frame = 0, margin = 0, indent = 0;
        bool operator==(const Measured&) const = default;
    };
    mutable Measured m_measured;
    mutable std::vector<std::pair<int, int>> m_heights; // width, height; newest last
};

// A GradientIcon in a box of exactly its tile's size (its shadow spills
// over the box's edges).
QWidget* iconTile(const QString& symbol, const QList<QColor>& colors, double size, double glyph);

// A card of rows: the icon, title and optional subtitle over the rows, on
// the glass material with 18-point corners.
class SettingsCard : public QWidget {
public:
    SettingsCard(const QString& title, std::optional<QString> subtitle, const QString& symbol, QList<QColor> colors,
                 QWidget* trailing = nullptr, QWidget* parent = nullptr);
    // Appends a row, a note or any other content, without space between them.
    void add(QWidget* content);

private:
    QVBoxLayout* m_content;
};

// One setting: its title and explanation (the row's own detail when given,
// else the record's; none when that is empty), an optional icon and the
// control at the right or, stacked, below. A hairline sits on its top edge.
// While the navigation's highlight is exactly its id the row is tinted; the
// tint fades in and out over 0.35 s.
struct SettingRowOptions {
    std::optional<QString> detail;
    std::optional<QString> icon;
    QList<QColor> iconColors; // blue, sky when empty
    bool stacked = false;
};

class SettingRow : public QWidget {
    Q_OBJECT // found among a page's widgets by findChildren
public:
    using Options = SettingRowOptions;
    SettingRow(SettingInfo info, QWidget* control, Options options = {}, QWidget* parent = nullptr);
    SettingRow(SettingInfo info, QWidget* control, QWidget* parent) : SettingRow(std::move(info), control, {}, parent) {}
    const SettingInfo& info() const { return m_info; }
    // The explanation shown under the title; empty shows none.
    QString detail() const;
    void setDetail(const QString& detail);
    bool isHighlighted() const { return m_highlight.target() > 0.5; }
    // The tint's strength now, 0 to 1.
    double highlightAmount() const { return m_highlight.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followHighlight(bool animate);
    SettingInfo m_info;
    QVBoxLayout* m_texts;
    ThemeText* m_detail = nullptr;
    EasedValue m_highlight{Easing::easeInOut, 0.35};
    FrameTicker* m_ticker;
};

// A switch that draws itself, its knob sliding on a spring. Tab reaches it,
// Space flips it. The setting look is the desktop's switch in brand blue;
// the brand look is larger, with a mint gradient when on.
class SwitchButton : public QAbstractButton {
public:
    enum class Look { setting, brand };
    explicit SwitchButton(Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Where the knob stands: 0 at the leading end (off), 1 at the trailing end.
    double knob() const { return m_knob.value(); }
    // Shows the value without writing it anywhere.
    void showValue(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    // A click changes the state without checkStateSet() (the toolkit holds
    // that back while it handles the click): the knob follows here too.
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void followState();
    Look m_look;
    SpringValue m_knob{Springs::brandSwitch};
    FrameTicker* m_ticker;
};

// A setting switch bound to a value: a click writes the new state.
class SettingSwitch : public SwitchButton {
public:
    explicit SettingSwitch(Binding<bool> binding, QWidget* parent = nullptr);
};

// Controls side by side, `spacing` points apart, for a row's trailing side.
QWidget* sideBySide(int spacing, std::initializer_list<QWidget*> widgets);

// The row `id` holding a switch over the stored flag `key`.
SettingRow* switchRow(const char* id, const char* key, bool fallback);

// A glowing button in a row or a line: only the room its glow needs (radius
// 10, 4 points down) around the capsule, so the row keeps its height.
template <typename B>
B* rowGlow(B* button) {
    button->setContentsMargins(14, 14, 14, 14);
    return button;
}

// A pop-up menu over labelled values, at its own size. The value shown is
// the binding's; one that no item carries selects nothing.
class SettingMenuBase : public QComboBox {
public:
    explicit SettingMenuBase(QWidget* parent = nullptr);

protected:
    void setUp(const QStringList& labels, std::function<int()> currentIndex, std::function<void(int)> choose,
               const std::function<void(QObject*, std::function<void()>)>& observe);
    void refresh();

private:
    std::function<int()> m_currentIndex;
};

template <typename T>
class SettingMenu : public SettingMenuBase {
public:
    SettingMenu(Binding<T> binding, std::vector<std::pair<T, QString>> options, QWidget* parent = nullptr)
        : SettingMenuBase(parent) {
        QStringList labels;
        for (const auto& o : options) labels << o.second;
        auto values = std::make_shared<std::vector<std::pair<T, QString>>>(std::move(options));
        setUp(
            labels,
            [values, get = binding.get] {
                const T now = get();
                for (size_t i = 0; i < values->size(); ++i)
                    if ((*values)[i].first == now) return int(i);
                return -1;
            },
            [values, set = binding.set](int i) { set((*values)[size_t(i)].first); }, binding.observe);
    }
};

// A slider 170 points wide and, at its right, the value as the tab writes
// it (`format`), in a 44-point box. The label follows every move of a drag.
class SettingSlider : public QWidget {
public:
    SettingSlider(Binding<double> binding, double minimum, double maximum, std::function<QString(double)> format,
                  double width = 170, QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }
    QString valueText() const;

private:
    void refresh();
    double valueAt(int position) const;
    Binding<double> m_binding;
    double m_min, m_max;
    std::function<QString(double)> m_format;
    QSlider* m_slider;
    QLabel* m_label;
};

// An inline note: a symbol in `color` and wrapping text on that colour at 12%.
class SettingsNote : public QWidget {
public:
    SettingsNote(const QString& text, const QString& symbol, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};


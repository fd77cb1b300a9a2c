#pragma once
// Small shared controls of the main window's pages: the segmented pill
// picker, the branded switch and a title-detail-switch row.

#include "Main/Motion.h"
#include "Main/Settings/Binding.h"
#include "Main/Settings/SettingControls.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class FrameTicker;

// The picker's drawing and clicks, by option position. One gradient pill
// stands behind the selected option and slides to a new one on a spring;
// with no option selected there is no pill, with no options only the track.
class PillPickerBase : public QWidget {
    Q_OBJECT // found among its siblings by findChildren
public:
    PillPickerBase(QStringList titles, bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QStringList& titles() const { return m_titles; }
    std::optional<int> selectedIndex() const { return m_selected; }
    // The option's segment, in the picker's coordinates.
    QRectF segment(int index) const;
    // The pill's rectangle now (empty when no option is selected).
    QRectF pillRect() const;
    bool pillMoving() const;

protected:
    // The position shown as selected (none: no pill); never writes.
    void showSelection(std::optional<int> index);
    // Called on every click of an option, also of the selected one.
    std::function<void(int)> m_pick;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePill(bool animate);
    QStringList m_titles;
    bool m_compact;
    std::optional<int> m_selected;
    std::optional<int> m_pressed;
    SpringRect m_pill{Springs::pillPicker};
    bool m_pillPlaced = false;
    FrameTicker* m_ticker;
};

template <typename T>
class PillPicker : public PillPickerBase {
public:
    PillPicker(Binding<T> binding, std::vector<std::pair<T, QString>> options, bool compact, QWidget* parent = nullptr)
        : PillPickerBase(titlesOf(options), compact, parent), m_binding(std::move(binding)),
          m_values(std::move(options)) {
        m_pick = [this](int i) { m_binding.set(m_values[size_t(i)].first); };
        refresh();
        if (m_binding.observe) m_binding.observe(this, [this] { refresh(); });
    }
    // Shows the binding's value again (after a change the binding does not announce).
    void refresh() {
        const T now = m_binding.get();
        std::optional<int> index;
        for (size_t i = 0; i < m_values.size(); ++i)
            if (m_values[i].first == now) index = int(i);
        showSelection(index);
    }

private:
    static QStringList titlesOf(const std::vector<std::pair<T, QString>>& options) {
        QStringList out;
        for (const auto& o : options) out << o.second;
        return out;
    }
    Binding<T> m_binding;
    std::vector<std::pair<T, QString>> m_values;
};

// The branded switch: a 46 × 26 capsule, mint gradient when on, translucent
// white when off, the white knob sliding between its ends. A checkable
// button: Tab reaches it, Space flips it; callers set its accessible name.
class BrandSwitch : public SwitchButton {
public:
    explicit BrandSwitch(QWidget* parent = nullptr) : SwitchButton(Look::brand, parent) {}
};

// A row of a title, a wrapping detail below it and, at the right, a switch
// in brand blue bound to a value.
class BrandToggle : public QWidget {
public:
    BrandToggle(Binding<bool> binding, const QString& title, const QString& detail, QWidget* parent = nullptr);
    SettingSwitch* toggle() const { return m_switch; }

private:
    SettingSwitch* m_switch;
};

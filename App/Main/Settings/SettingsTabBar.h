#pragma once
// The row of the seven settings tabs under the page's header: equal
// buttons with the tab's icon and title, one glass pill sliding to the
// current tab, a faint plate under the hovered one. Dimmed (while the page
// searches) no tab looks current, yet every button still works.

#include "Main/MainNavigation.h"
#include "Main/Motion.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class FrameTicker;

class SettingsTabBar : public QWidget {
public:
    // choose is called on every click, also of the current tab.
    SettingsTabBar(std::function<SettingsTab()> current, std::function<void(SettingsTab)> choose,
                   QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    // The current tab moved: the pill slides there.
    void refresh();

    QWidget* button(SettingsTab tab) const;
    bool isActive(SettingsTab tab) const;
    // The icon's colour saturation of a tab's button: 1 active or hovered, else 0.55.
    double saturation(SettingsTab tab) const;
    const std::optional<SettingsTab>& hovered() const { return m_hovered; }
    void entered(SettingsTab tab);
    void left(SettingsTab tab);
    // The pill now (empty while dimmed).
    QRectF pillRect() const;
    bool isMoving() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Button;
    void placePill(bool animate);

    std::function<SettingsTab()> m_current;
    std::function<void(SettingsTab)> m_choose;
    std::vector<Button*> m_buttons;
    bool m_dimmed = false;
    std::optional<SettingsTab> m_hovered;
    SpringRect m_pill{Springs::tabPill};
    EasedValue m_pillOpacity{Easing::easeOut, 0.15, 1};
    bool m_pillPlaced = false;
    FrameTicker* m_ticker;
};

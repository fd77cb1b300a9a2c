#pragma once
// The left column of the main window: the logo and name, a row per page, the
// Customize group of five settings tabs, the setup card while a permission
// is missing, the Settings row and the version line. It writes only the
// navigation's section and settings tab. One selection pill, drawn here,
// slides between rows; dragging its empty space moves the window.

#include "Main/BackgroundDrag.h"
#include "Main/MainNavigation.h"
#include "Main/Motion.h"

#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class FrameTicker;
class PermissionsMini;
class SidebarRow;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 228;
    // The Customize group, in its order.
    static constexpr std::array<SettingsTab, 5> kCustomize{SettingsTab::capture, SettingsTab::recording,
                                                           SettingsTab::shortcuts, SettingsTab::menuBar,
                                                           SettingsTab::automation};
    static bool inCustomize(SettingsTab tab);

    explicit Sidebar(MainNavigation& navigation, QWidget* parent = nullptr);

    // The row with an identity ("home", "settingscapture"), or none.
    SidebarRow* row(const QString& id) const;
    // The identity of the selected row.
    QString selectedId() const;
    // The pill's rectangle now, in sidebar coordinates.
    QRectF pillRect() const;
    bool pillMoving() const;
    PermissionsMini* setupCard() const { return m_card; }

    // The hovered row: set on entering a row, cleared on leaving it only if
    // it still names that row.
    const std::optional<QString>& hovered() const { return m_hovered; }
    void rowEntered(const QString& id);
    void rowLeft(const QString& id);
    // A row moved in the layout (the setup card came or went): the pill follows at once.
    void rowMoved(SidebarRow* row);

    // The actions of the rows.
    void choosePage(MainSection section);
    void chooseTab(SettingsTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshSelection(bool animate);
    void refreshBadges();
    QRectF targetRect() const;
    void setHovered(std::optional<QString> id);

    MainNavigation& m_navigation;
    std::vector<SidebarRow*> m_rows;
    SidebarRow* m_supportRow = nullptr;
    SidebarRow* m_agentsRow = nullptr;
    PermissionsMini* m_card = nullptr;
    std::optional<QString> m_hovered;
    std::array<SpringValue, 4> m_pill{SpringValue{Springs::selection}, SpringValue{Springs::selection},
                                      SpringValue{Springs::selection}, SpringValue{Springs::selection}};
    bool m_pillPlaced = false;
    FrameTicker* m_ticker;
    BackgroundDrag m_drag;
};

#pragma once
// What fills the main window: the sidebar on the left and, on the right,
// the backdrop with the current page over it. A change of page builds the
// new page and destroys the old one; the new page slides up 10 points into
// place and fades in over a one-time picture of the old one fading out,
// while the backdrop's intensity follows, on the page spring. Only
// pictures move during the switch, never live pages.

#include "Main/MainNavigation.h"
#include "Main/Motion.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

class AuroraBackdrop;
class FrameTicker;
class Sidebar;

// The right-hand side: backdrop, page, and the switch between pages.
class PageStage : public QWidget {
    Q_OBJECT
public:
    explicit PageStage(MainNavigation& navigation, QWidget* parent = nullptr);
    ~PageStage() override;

    // The backdrop's intensity for a page: 0.45 library, 0.7 settings, 1.0 else.
    static double intensityFor(MainSection section);

    QWidget* page() const { return m_page; }
    MainSection pageSection() const { return m_section; }
    AuroraBackdrop* backdrop() const { return m_backdrop; }
    bool isSwitching() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Switch;
    void showSection(MainSection section);
    QPixmap shownPicture();
    void frame();
    void warmNextPage();

    MainNavigation& m_navigation;
    AuroraBackdrop* m_backdrop = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_retired; // the page switched away from, until the switch's first frame
    MainSection m_section;
    Switch* m_switch = nullptr; // made after the first page, which may already lay out the stage
    SpringValue m_intensity{Springs::page};
    SpringValue m_progress{Springs::page, 1}; // 0: the old page, 1: the new one in place
    FrameTicker* m_ticker = nullptr;
    std::vector<MainSection> m_unwarmed; // pages not built and drawn yet in this process
    QTimer m_warmTimer;
};

class MainRootView : public QWidget {
    Q_OBJECT
public:
    explicit MainRootView(MainNavigation& navigation, QWidget* parent = nullptr);
    Sidebar* sidebar() const { return m_sidebar; }
    PageStage* stage() const { return m_stage; }

private:
    Sidebar* m_sidebar;
    PageStage* m_stage;
};

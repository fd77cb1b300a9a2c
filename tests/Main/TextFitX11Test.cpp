// Every page of the main window and every settings tab, at the window's
// smallest and its default size: each text fits, or is shortened at its end
// with an ellipsis and its whole text in the tooltip. At the smallest size,
// light and dark, every part of each page lies where it can be seen or
// scrolled to, and no text is shortened. The permissions card's rows are
// as tall as one another, whatever they show.

#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/PermissionsCard.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsTabBar.h"
#include "Main/Settings/SettingsView.h"
#include "Main/Sidebar.h"
#include "Main/SidebarRow.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "TestSupport.h"
#include "TextFit.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <iostream>

namespace inTextFitX11Test {

namespace {

struct TextFitX11 : ::testing::Test {
    FakePermissionProbe probe;
    void SetUp() override {
        REQUIRE_X_SERVER();
        // The first run on a fresh desktop: no microphone or camera, so
        // the permissions rows show their buttons.
        probe.mic = false;
        probe.cam = false;
        PermissionProbe::setCurrent(&probe);
        Defaults::shared().remove(MainWindowController::kFrameKey);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        PermissionProbe::setCurrent(nullptr);
        MainNavigation::shared().setSection(MainSection::home);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
    }
};

struct Page {
    MainSection section;
    std::optional<SettingsTab> tab;
    QString name() const {
        return toRaw(section) + (tab ? "/" + toRaw(*tab) : QString());
    }
};

std::vector<Page> pages() {
    std::vector<Page> out;
    for (MainSection s : {MainSection::home, MainSection::library, MainSection::explore, MainSection::agents,
                          MainSection::support})
        out.push_back({s, std::nullopt});
    for (SettingsTab t : allCases<SettingsTab>()) out.push_back({MainSection::settings, t});
    return out;
}

// The scroll area whose viewport w scrolls in, the innermost; none when w
// is not in one.
QAbstractScrollArea* scrolledIn(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return area;
    return nullptr;
}

QRect onScreen(const QWidget* w) { return {w->mapToGlobal(QPoint()), w->size()}; }

// One line per shown widget of the window that lies, in part, left or
// right of where it can be seen and no scrolling brings it there. A page
// scrolls up and down only; a strip in it (a scroll area inside the
// page's) may scroll sideways as far as its range goes.
QStringList outOfReach(QWidget* window) {
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0) continue;
        QRect room = onScreen(window);
        int back = 0, on = 0;
        if (QAbstractScrollArea* area = scrolledIn(w)) {
            room = onScreen(area->viewport());
            if (scrolledIn(area)) {
                back = area->horizontalScrollBar()->value();
                on = area->horizontalScrollBar()->maximum() - back;
            }
        }
        // (A widget's margins may hold no more than its shadow.)
        const QRect at = onScreen(w).marginsRemoved(w->contentsMargins());
        if (at.left() < room.left() - back || at.right() > room.right() + on)
            out << QStringLiteral("%1 \"%2\" spans x %3–%4, seen or reached only in %5–%6")
                       .arg(TextFit::describe(w), TextFit::ownTexts(w).join(QString()).left(40))
                       .arg(at.left() - room.left())
                       .arg(at.right() - room.left())
                       .arg(-back)
                       .arg(room.width() - 1 + on);
    }
    return out;
}

// The place of every shown widget of the window, to see it stand still.
QList<QRect> places(QWidget* window) {
    QList<QRect> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window)) out << onScreen(w);
    return out;
}

// Laid out, springs and entrances at rest: nothing moves between two looks.
bool standsStill(QWidget* window) {
    QList<QRect> before = places(window);
    return TestSupport::waitUntil(
        [&] {
            TestSupport::spin(100);
            const QList<QRect> now = places(window);
            const bool still = now == before;
            before = now;
            return still;
        },
        8000);
}

// The page's own scroll area (the largest not inside another), if any.
QAbstractScrollArea* pageScroll(QWidget* page) {
    QAbstractScrollArea* out = nullptr;
    for (auto* area : page->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible() || scrolledIn(area)) continue;
        const auto size = [](QAbstractScrollArea* a) { return a->viewport()->width() * a->viewport()->height(); };
        if (!out || size(area) > size(out)) out = area;
    }
    return out;
}

// The sidebar row that leads to a page; none for About, which the
// settings tab bar leads to.
std::optional<QString> sidebarRow(const Page& page) {
    if (!page.tab) return toRaw(page.section);
    if (Sidebar::inCustomize(*page.tab)) return QStringLiteral("settings") + toRaw(*page.tab);
    if (*page.tab == SettingsTab::general) return QStringLiteral("settings");
    return std::nullopt;
}

void clickAt(QWidget* w) {
    const QPoint at = w->mapToGlobal(w->rect().center());
    TestSupport::output("xdotool",
                        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

} // namespace

// The real main window made as small as it goes, each page visited
// through the sidebar (About through the settings tab bar) in light and
// dark: every part of the page can be seen or scrolled to, and no text is
// shortened where it could wrap. Pictures of each page, screen by screen,
// read from the X server, are saved for a look by eye.
TEST_F(TextFitX11, AtTheSmallestWindowEveryPartOfEveryPageIsInReachAndWhole) {
    const QSize smallest(MainWindowController::kMinWidth, MainWindowController::kMinHeight);
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(shots);
    QStringList problems;
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QString look = scheme == Appearance::Scheme::dark ? "dark" : "light";
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        MainNavigation::shared().setSettingsTab(SettingsTab::general); // as a new run starts
        MainWindowController::show(MainSection::home);
        QPointer<QWidget> window = MainWindowController::current();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        // Asked for less, it stops at its smallest.
        window->resize(smallest / 2);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->size() == smallest; }))
            << window->width() << "×" << window->height();
        auto* sidebar = window->findChild<Sidebar*>();
        auto* stage = window->findChild<PageStage*>();
        ASSERT_TRUE(sidebar && stage);
        for (const Page& page : pages()) {
            const QString name = page.name().replace('/', '-');
            if (const std::optional<QString> row = sidebarRow(page)) {
                clickAt(sidebar->row(*row));
            } else {
                auto* settings = qobject_cast<SettingsView*>(stage->page());
                ASSERT_TRUE(settings) << name.toStdString();
                clickAt(settings->tabBar()->button(*page.tab));
            }
            const auto arrived = [&] {
                if (stage->pageSection() != page.section || stage->isSwitching()) return false;
                if (!page.tab) return true;
                auto* settings = qobject_cast<SettingsView*>(stage->page());
                return settings && MainNavigation::shared().settingsTab() == *page.tab && !settings->isAnimating();
            };
            ASSERT_TRUE(TestSupport::waitUntil(arrived, 8000)) << name.toStdString() << " " << look.toStdString();
            // Screen by screen down the page: each laid out and at rest,
            // its parts checked and its picture taken.
            QAbstractScrollArea* scroll = pageScroll(stage->page());
            for (int screen = 0;; ++screen) {
                ASSERT_TRUE(standsStill(window)) << name.toStdString();
                const QString at = QStringLiteral("%1 %2: ").arg(look, name);
                for (const QString& p : outOfReach(window)) problems << at + p;
                for (const QString& p : TextFit::shortenedIn(window)) problems << at + "shortened " + p;
                const QString file = QStringLiteral("%1/smallest-%2-%3-%4.png").arg(shots, name, look).arg(screen);
                const QRect frame = onScreen(window);
                const QPixmap shown = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
                EXPECT_TRUE(shown.save(file)) << file.toStdString();
                std::cout << "saved " << file.toStdString() << "\n";
                QScrollBar* bar = scroll ? scroll->verticalScrollBar() : nullptr;
                if (!bar || bar->value() >= bar->maximum()) break;
                bar->setValue(bar->value() + scroll->viewport()->height());
            }
        }
        delete window.data();
        Appearance::setCurrent(nullptr);
    }
    problems.removeDuplicates();
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join('\n').toStdString();
}

TEST_F(TextFitX11, EveryTextFitsOrEndsInAnEllipsisWithItsWholeTextAsTooltip) {
    QStringList problems;
    for (const QSize size : {QSize(MainWindowController::kMinWidth, MainWindowController::kMinHeight),
                             QSize(MainWindowController::kWidth, MainWindowController::kHeight)}) {
        for (const Page& page : pages()) {
            if (page.tab) MainNavigation::shared().setSettingsTab(*page.tab);
            MainWindowController::show(page.section);
            QPointer<QWidget> window = MainWindowController::current();
            ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
            window->resize(size);
            TestSupport::spin(1200); // entrances and springs settle, reads arrive
            const QString at = QStringLiteral("%1x%2 %3: ").arg(size.width()).arg(size.height()).arg(page.name());
            const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
            if (!shots.isEmpty())
                window->grab().save(QStringLiteral("%1/fit-%2x%3-%4.png")
                                        .arg(shots).arg(size.width()).arg(size.height())
                                        .arg(QString(page.name()).replace('/', '-')));
            for (const QString& p : TextFit::problemsIn(window)) problems << at + p;
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " texts do not fit:\n"
                                    << problems.join('\n').toStdString();
}

TEST_F(TextFitX11, PermissionRowsAreAsTallAsOneAnother) {
    MainNavigation::shared().setSettingsTab(SettingsTab::general);
    MainWindowController::show(MainSection::settings);
    QPointer<QWidget> window = MainWindowController::current();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    // (The tab may be built again while the page settles: the card is looked up each time.)
    const auto card = [&]() -> PermissionsCard* {
        for (QWidget* w : window->findChildren<QWidget*>())
            if (auto* c = dynamic_cast<PermissionsCard*>(w)) return c;
        return nullptr;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card() && !card()->showsAllowed(PermissionProbe::Kind::camera); }));
    TestSupport::spin(300);
    ASSERT_NE(card(), nullptr);
    QList<int> heights;
    for (QWidget* w : card()->findChildren<QWidget*>())
        if (dynamic_cast<SettingRow*>(w)) heights << w->height();
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    if (!shots.isEmpty()) card()->grab().save(shots + "/permissions-card.png");
    ASSERT_EQ(heights.size(), 4);
    for (int h : heights) EXPECT_EQ(h, heights.front()) << "row heights differ";
}

// The About tab's badges read clearly on its header, light and dark.
TEST_F(TextFitX11, AboutBadgesReadInLightAndDark) {
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        SCOPED_TRACE(scheme == Appearance::Scheme::dark ? "dark" : "light");
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        MainNavigation::shared().setSettingsTab(SettingsTab::about);
        MainWindowController::show(MainSection::settings);
        QPointer<QWidget> window = MainWindowController::current();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        TestSupport::spin(800);
        int badges = 0;
        for (QWidget* badge : window->findChildren<QWidget*>("badge")) {
            ++badges;
            const QImage picture =
                window->grab(QRect(badge->mapTo(window, QPoint(0, 0)), badge->size())).toImage();
            // The plate at the capsule's left end, against its strongest ink.
            const QRgb plate = picture.pixel(4, picture.height() / 2);
            double best = 1;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) best = std::max(best, contrast(picture.pixel(x, y), plate));
            EXPECT_GE(best, 4.5) << badge->accessibleName().toStdString();
        }
        EXPECT_EQ(badges, 3);
        delete window.data();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inTextFitX11Test

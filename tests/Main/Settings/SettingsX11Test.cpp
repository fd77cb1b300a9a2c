// The settings page on a real X server, driven by real keys and clicks:
// search, open a result on its tab, the row's flash read back by its
// pixels, the reveal's scroll and clear, the tab bar ending a search, the
// wide layout's threshold, and light and dark pictures for a look by eye.

#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/SettingsSearchViews.h"
#include "Main/Settings/SettingsTabBar.h"
#include "Main/Settings/MenuBarPreview.h"
#include "Main/Settings/SettingsView.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace inSettingsX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

struct SettingsX11 : ::testing::Test {
    FakePermissionProbe permissions;
    void SetUp() override {
        REQUIRE_X_SERVER();
        PermissionProbe::setCurrent(&permissions);
        Defaults::shared().remove(MainWindowController::kFrameKey);
        MainNavigation::shared().setSettingsHighlight(std::nullopt);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
        MainNavigation::shared().setSection(MainSection::home);
    }
    void TearDown() override {
        if (QWidget* w = MainWindowController::current()) delete w;
        PermissionProbe::setCurrent(nullptr);
    }
    static SettingsView* view() {
        QWidget* w = MainWindowController::current();
        return w ? w->findChild<SettingsView*>() : nullptr;
    }
    SettingsView* openSettings() {
        MainWindowController::show(MainSection::settings);
        QWidget* w = MainWindowController::current();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        run("xdotool", {"windowactivate", "--sync", QString::number(w->winId())});
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        auto* stage = w->findChild<PageStage*>();
        TestSupport::waitUntil([&] { return !stage->isSwitching() && view() && !view()->isAnimating(); }, 3000);
        TestSupport::spin(100);
        return view();
    }
    // What the X server shows at a point of a widget.
    static QColor probe(QWidget* w, QPoint at) {
        const QPoint g = w->mapToGlobal(at);
        return QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    static void click(QWidget* w) {
        const QPoint c = w->mapToGlobal(w->rect().center());
        run("xdotool", {"mousemove", "--sync", QString::number(c.x()), QString::number(c.y())});
        run("xdotool", {"click", "1"});
    }
};

} // namespace

TEST_F(SettingsX11, ReturnOpensTheFirstResultCentresAndFlashesItsRow) {
    SettingsView* page = openSettings();
    ASSERT_TRUE(page);
    QLineEdit* field = page->searchField()->field();

    // Ctrl+F from anywhere in the window; Escape empties the field.
    page->tabBar()->setFocus();
    run("xdotool", {"key", "ctrl+f"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->hasFocus(); }, 2000));
    run("xdotool", {"type", "--delay", "15", "zzz"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->query() == "zzz"; }, 2000));
    EXPECT_TRUE(page->tabBar()->isDimmed());
    auto* results = dynamic_cast<SettingsSearchResults*>(page->content());
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->results().empty());
    run("xdotool", {"key", "Return"});
    TestSupport::spin(100);
    EXPECT_EQ(page->query(), "zzz") << "Return with no result does nothing";
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->query().isEmpty(); }, 2000));
    EXPECT_FALSE(page->tabBar()->isDimmed());

    // A search and Return: the capture tab, its row lit, then centred.
    MainNavigation& nav = MainNavigation::shared();
    run("xdotool", {"type", "--delay", "15", "loupe"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->query() == "loupe"; }, 2000));
    QElapsedTimer since;
    run("xdotool", {"key", "Return"});
    since.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return nav.settingsTab() == SettingsTab::capture; }, 2000));
    EXPECT_TRUE(page->query().isEmpty());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(nav.settingsHighlight(), QString("magnifier"));
    SettingRow* row = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (row = page->row("magnifier")); }, 1000));
    QScrollArea* scroll = page->scrollArea();
    // Centred as far as the scroll range allows (a row near the end of a
    // short list stops below the middle).
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto offCentre = [&] {
        const int inList = row->mapTo(scroll->widget(), row->rect().center()).y();
        const int wanted = std::clamp(inList - scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
        return std::abs(bar->value() - wanted);
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return offCentre() <= 2; }, 1500))
        << "off centre by " << offCentre() << " after " << since.elapsed() << " ms (range " << bar->maximum() << ")";
    TestSupport::waitUntil([&] { return row->highlightAmount() >= 1; }, 1000);
    TestSupport::spin(80);
    const QPoint inside(20, row->height() / 2);
    const QColor lit = probe(row, inside);
    EXPECT_GT(lit.blue(), lit.red() + 25) << "tinted blue: " << lit.name().toStdString();

    // Home opened meanwhile: the clear still runs 2.4 s after the open.
    nav.setSection(MainSection::home);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !nav.settingsHighlight(); }, 3000));
    EXPECT_GE(since.elapsed(), 2300);
    EXPECT_LE(since.elapsed(), 2900);
    page = openSettings();
    row = page->row("magnifier");
    ASSERT_TRUE(row);
    TestSupport::spin(100);
    const QColor plain = probe(row, inside);
    EXPECT_LT(plain.blue() - plain.red(), lit.blue() - lit.red() - 15) << "untinted: " << plain.name().toStdString();
}

TEST_F(SettingsX11, AClickOnTheCurrentTabEndsTheSearch) {
    MainNavigation::shared().setSettingsTab(SettingsTab::recording);
    SettingsView* page = openSettings();
    page->searchField()->field()->setFocus();
    run("xdotool", {"type", "--delay", "15", "gif"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->isSearching(); }, 2000));
    ASSERT_EQ(dynamic_cast<SettingsSearchResults*>(page->content())->results().size(), 5u);
    EXPECT_FALSE(page->tabBar()->isActive(SettingsTab::recording)) << "no current tab while searching";
    click(page->tabBar()->button(SettingsTab::recording));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page->isSearching(); }, 2000));
    EXPECT_EQ(MainNavigation::shared().settingsTab(), SettingsTab::recording);
    EXPECT_TRUE(page->tabBar()->isActive(SettingsTab::recording));
    EXPECT_TRUE(page->row("gifFPS")) << "the tab shows again";
    run("xdotool", {"mousemove", "5", "5"});
}

// A setting clicked while its file cannot be written (a folder in its
// place): the switch still turns for this run, and a toast says so in the
// words of the other saves that fail.
TEST_F(SettingsX11, AChangeThatCannotBeStoredSaysSo) {
    SettingsView* page = openSettings();
    ASSERT_TRUE(page);
    SettingRow* row = page->row("openWindowAtLaunch");
    auto* toggle = row ? row->findChild<SettingSwitch*>() : nullptr;
    ASSERT_TRUE(toggle);
    const QString file = Defaults::shared().filePath();
    Defaults::shared().flush();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    const auto toast = [] { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); };
    const bool was = toggle->isChecked();
    click(toggle);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return toggle->isChecked() != was; }, 3000)) << "the switch did not turn";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return toast() == "Could not save settings: Is a directory"; }, 3000))
        << "toast: " << toast().toStdString();
    EXPECT_TRUE(QFileInfo(file).isDir());
    QDir(file).removeRecursively();
}

TEST_F(SettingsX11, APage844WideIsWideAnd843IsNot) {
    SettingsView* page = openSettings();
    QWidget* w = MainWindowController::current();
    w->setMinimumSize(0, 0);
    for (int pageWidth : {844, 843, 964, 500}) {
        const int extra = w->width() - page->width();
        w->resize(pageWidth + extra, w->height());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return page->width() == pageWidth; }, 2000)) << page->width();
        EXPECT_EQ(page->settingsWide(), pageWidth >= 844) << pageWidth;
        EXPECT_EQ(page->tabBar()->width(), SettingsView::contentWidth(pageWidth)) << pageWidth;
    }
    EXPECT_EQ(SettingsView::contentWidth(843), 779);
    EXPECT_EQ(SettingsView::contentWidth(500), 560);
    EXPECT_EQ(SettingsView::contentWidth(2000), 900);
}

TEST_F(SettingsX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        MainNavigation::shared().setSettingsTab(SettingsTab::capture);
        SettingsView* page = openSettings();
        // A row of its own each time: the first flash's clear would end a second one of the same row.
        const QString id = scheme == Appearance::Scheme::dark ? "imageQuality" : "srgb";
        MainNavigation::shared().setSettingsHighlight(id);
        TestSupport::waitUntil([&] { return page->row(id) && page->row(id)->highlightAmount() >= 1; }, 2000);
        TestSupport::spin(500);
        QString file = QStringLiteral("%1/settings-%2-tab.png").arg(folder, name);
        EXPECT_TRUE(MainWindowController::current()->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        page->setQuery("rec screen");
        TestSupport::waitUntil([&] { return !page->isAnimating(); }, 2000);
        TestSupport::spin(200);
        file = QStringLiteral("%1/settings-%2-search.png").arg(folder, name);
        EXPECT_TRUE(MainWindowController::current()->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        MainNavigation::shared().setSettingsHighlight(std::nullopt);
        // The tray tab's preview, idle and recording.
        page->setQuery(QString());
        MainNavigation::shared().setSettingsTab(SettingsTab::menuBar);
        TestSupport::waitUntil([&] { return !page->isAnimating(); }, 2000);
        TestSupport::spin(400);
        MenuBarPreview* preview = nullptr;
        for (QWidget* w : MainWindowController::current()->findChildren<QWidget*>())
            if (auto* p = dynamic_cast<MenuBarPreview*>(w)) preview = p;
        EXPECT_NE(preview, nullptr);
        if (preview) {
            for (auto mode : {MenuBarPreviewRows::Mode::idle, MenuBarPreviewRows::Mode::recording}) {
                preview->setMode(mode);
                TestSupport::spin(500);
                file = QStringLiteral("%1/settings-%2-tray-%3.png")
                           .arg(folder, name, mode == MenuBarPreviewRows::Mode::idle ? "idle" : "recording");
                QWidget* window = MainWindowController::current();
                EXPECT_TRUE(window->grab(QRect(preview->mapTo(window, QPoint(0, 0)), preview->size())).save(file));
                std::cout << "saved " << file.toStdString() << "\n";
            }
        }
        delete MainWindowController::current();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inSettingsX11Test

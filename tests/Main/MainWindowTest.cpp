// The main window's navigation, its controller's rules (activation policy,
// saved frame, hide-then-run), the page switch and the shared permission
// request, on the offscreen platform with a hand-moved clock.

#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/HistoryView.h"
#include "Main/AuroraBackdrop.h"
#include "Main/MainPages.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Pages/LibraryPage.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/Home/HomeWidgets.h"
#include "Main/PermissionsMini.h"
#include "Main/Sidebar.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"
#include "Shell/WindowPlace.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace inMainWindowTest {

namespace {

void closeMainWindow() {
    if (QWidget* w = MainWindowController::current()) delete w;
    QApplication::processEvents();
}

struct MainWindowTest : ::testing::Test {
    ManualClock clock;
    void SetUp() override {
        Clock::setCurrent(&clock);
        Defaults::shared().remove("dockIcon");
        Defaults::shared().remove(MainWindowController::kFrameKey);
        MainNavigation::shared().setSection(MainSection::home);
        MainNavigation::shared().setSettingsTab(SettingsTab::general);
    }
    void TearDown() override {
        closeMainWindow();
        Clock::setCurrent(nullptr);
    }
    // Runs the event loop while moving the clock until the page switch settles.
    static void settle(ManualClock& clock, PageStage* stage) {
        for (int i = 0; i < 200 && stage->isSwitching(); ++i) {
            clock.advance(16);
            TestSupport::spin(1);
        }
        TestSupport::spin(60); // the ticker's last frame
    }
};

} // namespace

TEST(MainNavigation, RawValuesAreExactAndInTheirOrder) {
    std::vector<QString> sections;
    for (MainSection s : allCases<MainSection>()) sections.push_back(toRaw(s));
    EXPECT_EQ(sections, (std::vector<QString>{"home", "library", "explore", "agents", "support", "settings"}));
    struct Case { const char* raw; std::optional<MainSection> section; };
    for (const Case& c : {Case{"explore", MainSection::explore}, Case{"Home", std::nullopt}, Case{"", std::nullopt},
                          Case{" home", std::nullopt}, Case{"settings", MainSection::settings}})
        EXPECT_EQ(fromRaw<MainSection>(c.raw), c.section) << c.raw;

    std::vector<QString> tabs, titles;
    for (SettingsTab t : allCases<SettingsTab>()) {
        tabs.push_back(toRaw(t));
        titles.push_back(SettingsTabs::title(t));
    }
    EXPECT_EQ(tabs, (std::vector<QString>{"general", "menuBar", "shortcuts", "capture", "recording", "automation", "about"}));
    EXPECT_EQ(titles, (std::vector<QString>{"General", "Tray", "Shortcuts", "Capture", "Recording", "Automation", "About"}));
    EXPECT_EQ(fromRaw<SettingsTab>("MenuBar"), std::nullopt);
    EXPECT_EQ(SettingsTabs::colors(SettingsTab::recording).back(), QColor::fromRgbF(0.95f, 0.3f, 0.5f));
}

TEST(PlatformWords, ModifierGlyphsAndComputerPhrases) {
    struct Case { const char* mac; const char* linux; };
    for (const Case& c : {
             Case{"\u2325-scroll to zoom", "Alt-scroll to zoom"},
             Case{"Hold \u21E7 while dragging", "Hold Shift while dragging"},
             Case{"\u2318F", "Ctrl+F"},
             Case{"\u21E7\u2318Z", "Shift+Ctrl+Z"},
             Case{"Press \u2318", "Press Ctrl"},
             Case{"\u2303, \u2325 or \u2318", "Super, Alt or Ctrl"},
             Case{"Stays on your Mac", "Stays on your computer"},
             Case{"Your Mac", "Your Computer"},
             Case{"the Mac's clipboard", "the computer's clipboard"},
             Case{"Only this Mac", "Only this computer"},
             Case{"Open the Menu Bar tab", "Open the Tray tab"},
         })
        EXPECT_EQ(platformText(QString::fromUtf8(c.mac)), QString::fromUtf8(c.linux)) << c.mac;
}

TEST_F(MainWindowTest, ShowOpensOneWindowOnTheAskedPageAndReopensOnTheLast) {
    MainWindowController::show();
    QPointer<QWidget> first = MainWindowController::current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Framelux");
    EXPECT_EQ(first->size(), QSize(1160, 760));
    EXPECT_EQ(first->minimumSize(), QSize(980, 640));
    EXPECT_EQ(MainNavigation::shared().section(), MainSection::home);

    MainWindowController::show(MainSection::settings);
    EXPECT_EQ(MainWindowController::current(), first.data()) << "the open window only switches page";
    auto* root = first->findChild<MainRootView*>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->stage()->pageSection(), MainSection::settings);

    first->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !first; })) << "deleted on close";
    EXPECT_EQ(MainWindowController::current(), nullptr);
    MainWindowController::show();
    root = MainWindowController::current()->findChild<MainRootView*>();
    EXPECT_EQ(root->stage()->pageSection(), MainSection::settings) << "reopened on the last page";
}

// Minimised windows are in MainWindowX11 (the offscreen platform has no
// minimised state).
TEST_F(MainWindowTest, ActivationPolicyFollowsTheDockSettingAndTheWindow) {
    enum class State { open, closed };
    struct Case { QVariant dockIcon; State state; const char* policy; };
    const Case cases[] = {
        {"whileOpen", State::open, "regular"}, {"whileOpen", State::closed, "accessory"},
        {"always", State::open, "regular"},    {"always", State::closed, "regular"},
        {"bogus", State::open, "regular"},     {"bogus", State::closed, "accessory"},
        {42, State::open, "regular"},          {42, State::closed, "accessory"},
    };
    for (const Case& c : cases) {
        Defaults::shared().set("dockIcon", c.dockIcon);
        closeMainWindow();
        if (c.state != State::closed) MainWindowController::show();
        MainWindowController::applyDockPreference();
        TestSupport::spin(1);
        EXPECT_EQ(qApp->property("framelux.activationPolicy").toString(), c.policy)
            << c.dockIcon.toString().toStdString() << " state " << int(c.state);
    }
}

// The switch queued at a close re-applies the rule when it runs: a window
// reopened in between keeps the regular policy.
TEST_F(MainWindowTest, AReopenBeforeTheQueuedSwitchKeepsTheRegularPolicy) {
    Defaults::shared().set("dockIcon", "whileOpen");
    MainWindowController::show();
    QPointer<QWidget> w = MainWindowController::current();
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w);
    MainWindowController::show();
    TestSupport::spin(20);
    EXPECT_EQ(qApp->property("framelux.activationPolicy").toString(), "regular");
    closeMainWindow();
    ASSERT_TRUE(TestSupport::waitUntil(
        [] { return qApp->property("framelux.activationPolicy").toString() == "accessory"; }));
}

TEST_F(MainWindowTest, SavedFrameIsUsedOnlyWhenSoundAndOnAPresentScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    auto frame = [&](QVariant x, QVariant y, QVariant w, QVariant h, QString name) {
        return QVariantMap{{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"screen", name}};
    };
    const QString here = screen->name();
    struct Case { const char* what; QVariant stored; std::optional<QRect> restored; };
    const Case cases[] = {
        {"sound", frame(area.x() + 40, area.y() + 30, 980, 640, here), QRect(area.x() + 40, area.y() + 30, 980, 640)},
        {"too small", frame(area.x() + 10, area.y() + 40, 500, 400, here), QRect(area.x() + 10, area.y() + 40, 980, 640)},
        // Right at the top of the screen, its title bar would be above it.
        {"title bar off the top", frame(area.x(), area.y(), 980, 640, here),
         QRect(area.x(), area.y() + WindowPlace::kAssumedTitleBar, 980, 640)},
        {"text", "1,2,3,4", std::nullopt},
        {"not a number", frame("left", 0, 1000, 700, here), std::nullopt},
        {"NaN", frame(std::nan(""), 0, 1000, 700, here), std::nullopt},
        {"1e9", frame(1e9, 0, 1000, 700, here), std::nullopt},
        {"negative size", frame(0, 0, -1000, 700, here), std::nullopt},
        {"off the screen", frame(-5000, -5000, 1000, 700, here), std::nullopt},
        {"another screen", frame(0, 0, 1000, 700, "gone-screen"), std::nullopt},
    };
    for (const Case& c : cases) {
        Defaults::shared().set(MainWindowController::kFrameKey, c.stored);
        EXPECT_EQ(MainWindowController::restoredFrame(), c.restored) << c.what;
    }
    // Garbage opens centred at the standard size, lower only as far as the
    // title bar needs on a screen hardly taller than the window.
    Defaults::shared().set(MainWindowController::kFrameKey, frame(1e9, -1e9, 1e9, 1e9, here));
    MainWindowController::show();
    const QRect g = MainWindowController::current()->geometry();
    EXPECT_EQ(g.size(), QSize(1160, 760));
    QRect centred(QPoint(), g.size());
    centred.moveCenter(area.center());
    EXPECT_LE(std::abs(g.x() - centred.x()), 2);
    EXPECT_LE(std::abs(g.y() - std::max(centred.y(), area.y() + WindowPlace::kAssumedTitleBar)), 2);
}

TEST_F(MainWindowTest, HideThenRunHidesAndRunsLater) {
    MainWindowController::show();
    QPointer<QWidget> w = MainWindowController::current();
    int ran = 0;
    MainWindowController::hideThenRun([&] { ++ran; });
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w) << "hidden, not closed";
    clock.advance(179);
    EXPECT_EQ(ran, 0);
    clock.advance(1);
    EXPECT_EQ(ran, 1);
    MainWindowController::show();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, PageSwitchDestroysTheOldPageAndMovesTheIntensity) {
    MainWindowController::show(MainSection::library);
    auto* stage = MainWindowController::current()->findChild<PageStage*>();
    ASSERT_TRUE(stage);
    QPointer<QWidget> library = stage->page();
    ASSERT_TRUE(dynamic_cast<LibraryPage*>(library.data()));
    EXPECT_DOUBLE_EQ(stage->backdrop()->intensity(), 0.45);

    MainNavigation::shared().setSection(MainSection::settings);
    EXPECT_NE(stage->page(), library.data());
    EXPECT_TRUE(stage->isSwitching());
    // The old page goes once the switch's first frame is drawn.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !library; }, 3000)) << "the old page is destroyed";
    clock.advance(100);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stage->backdrop()->intensity() > 0.45; }, 3000));
    EXPECT_LT(stage->backdrop()->intensity(), 0.7) << "on its way 0.1 s in";
    settle(clock, stage);
    EXPECT_FALSE(stage->isSwitching());
    EXPECT_NEAR(stage->backdrop()->intensity(), 0.7, 1e-3);
    for (MainSection s : {MainSection::home, MainSection::explore, MainSection::agents, MainSection::support}) {
        MainNavigation::shared().setSection(s);
        settle(clock, stage);
        EXPECT_NEAR(stage->backdrop()->intensity(), 1.0, 1e-3) << toRaw(s).toStdString();
    }
}

// A large History's index takes a while to read: the window opens on home
// meanwhile, the library waits for the records and fills when they land,
// and the figures that need them come then. A Keep set meanwhile stays.
TEST_F(MainWindowTest, TheWindowOpensWhileTheIndexIsStillReadingItsFile) {
    const QString folder = HistoryManager::shared().directory();
    QDir().mkpath(folder);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const char* name : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(image.save(folder + "/" + name));
    QFile stored(Paths::dataFolder() + "/index.json");
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(R"({"version":1,"records":[{"name":"a.png","text":"alpha","width":40,"height":30},)"
                 R"({"name":"b.png","text":"beta","keep":true,"width":40,"height":30},)"
                 R"({"name":"c.png","width":40,"height":30}]})");
    stored.close();
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    HistoryIndex::setLoadHookForTesting([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
    });
    const auto release = [&] {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
        HistoryIndex::setLoadHookForTesting({});
    };
    HistoryIndex& index = HistoryIndex::shared();
    if (index.isLoaded()) {
        release();
        GTEST_SKIP() << "the shared index was read by an earlier test of this process: run this test on its own";
    }

    MainWindowController::show(MainSection::home);
    QWidget* window = MainWindowController::current();
    ASSERT_TRUE(window && window->isVisible());
    auto* home = window->findChild<HomeView*>();
    ASSERT_TRUE(home);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return home->hasLoaded(); }, 5000)) << "the folder is listed meanwhile";
    EXPECT_FALSE(window->grab().isNull());
    EXPECT_FALSE(index.isLoaded());
    EXPECT_EQ(home->totals(), (Home::Totals{3, 0, 0, 0})) << "captures counted, the records not yet";
    index.setKeep(true, folder + "/c.png");

    MainNavigation::shared().setSection(MainSection::library);
    auto* stage = window->findChild<PageStage*>();
    settle(clock, stage);
    auto* library = window->findChild<HistoryView*>();
    ASSERT_TRUE(library);
    TestSupport::spin(100);
    EXPECT_TRUE(library->items().isEmpty()) << "no captures without their records";
    EXPECT_FALSE(index.isLoaded());

    release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return library->items().size() == 3; }, 5000));
    EXPECT_TRUE(index.isKept(folder + "/b.png"));
    EXPECT_TRUE(index.isKept(folder + "/c.png")) << "set while the records were read";
    MainNavigation::shared().setSection(MainSection::home);
    settle(clock, stage);
    home = window->findChild<HomeView*>();
    ASSERT_TRUE(home);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return home->totals() == Home::Totals{3, 0, 2, 2}; }, 5000));
}

TEST_F(MainWindowTest, PagesComeFromTheirFactoriesElseShowTheirName) {
    int made = 0;
    MainPages::setFactory(MainSection::explore, [&](QWidget* parent) {
        ++made;
        auto* page = new QWidget(parent);
        page->setObjectName("explore-page");
        return page;
    });
    MainWindowController::show(MainSection::explore);
    auto* stage = MainWindowController::current()->findChild<PageStage*>();
    EXPECT_EQ(stage->page()->objectName(), "explore-page");
    MainNavigation::shared().setSection(MainSection::home);
    MainNavigation::shared().setSection(MainSection::explore);
    EXPECT_EQ(made, 2) << "built afresh on every visit";
    MainPages::setFactory(MainSection::explore, {});
    MainNavigation::shared().setSection(MainSection::home);
    MainNavigation::shared().setSection(MainSection::explore);
    EXPECT_NE(stage->page()->objectName(), "explore-page");
}

// The home page draws its header into a picture while it is being built
// when an agent is connected; that lays out the stage before it is whole.
TEST_F(MainWindowTest, APageThatDrawsItselfWhileBuiltOpensTheWindow) {
    MainPages::setFactory(MainSection::home, [](QWidget* parent) {
        auto* page = new QWidget(parent);
        page->setObjectName("drawn-page");
        page->grab();
        return page;
    });
    MainWindowController::show(MainSection::home);
    auto* stage = MainWindowController::current()->findChild<PageStage*>();
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->page()->objectName(), "drawn-page");
    MainPages::setFactory(MainSection::home, {});
}

TEST_F(MainWindowTest, SidebarSelectionFollowsTheSettingsTab) {
    Sidebar sidebar(MainNavigation::shared());
    sidebar.resize(Sidebar::kWidth, 760);
    sidebar.show();
    struct Step {
        std::function<void()> act;
        MainSection section;
        SettingsTab tab;
        const char* selected;
    };
    MainNavigation& nav = MainNavigation::shared();
    const Step steps[] = {
        {[&] { sidebar.chooseTab(SettingsTab::capture); }, MainSection::settings, SettingsTab::capture, "settingscapture"},
        {[&] { sidebar.choosePage(MainSection::settings); }, MainSection::settings, SettingsTab::general, "settings"},
        {[&] { nav.setSettingsTab(SettingsTab::about); }, MainSection::settings, SettingsTab::about, "settings"},
        {[&] { sidebar.choosePage(MainSection::settings); }, MainSection::settings, SettingsTab::about, "settings"},
        {[&] { sidebar.choosePage(MainSection::library); }, MainSection::library, SettingsTab::about, "library"},
        {[&] { sidebar.chooseTab(SettingsTab::automation); }, MainSection::settings, SettingsTab::automation,
         "settingsautomation"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(nav.section(), s.section) << s.selected;
        EXPECT_EQ(nav.settingsTab(), s.tab) << s.selected;
        EXPECT_EQ(sidebar.selectedId(), s.selected);
    }
}

TEST_F(MainWindowTest, SetupCardFollowsThePermissionsAndGrantExplains) {
    FakePermissionProbe probe;
    probe.screen = true;
    probe.ax = false;
    PermissionProbe::setCurrent(&probe);
    {
        PermissionsMini card;
        EXPECT_EQ(card.lines(), QStringList{"Accessibility"});
        card.grantButton(PermissionProbe::Kind::accessibility)->click();
        EXPECT_EQ(probe.lastOpenedPane(), "Privacy_Accessibility");
        ASSERT_TRUE(TestSupport::waitUntil([] {
            return Toast::panel() && Toast::panel()->accessibleName() == "The X server lacks the XTest or XInput2 extension";
        }));

        probe.screen = false;
        clock.advance(2999);
        EXPECT_EQ(card.lines(), QStringList{"Accessibility"}) << "read every 3 s";
        clock.advance(1);
        EXPECT_EQ(card.lines(), (QStringList{"Screen Recording", "Accessibility"}));
        card.grantButton(PermissionProbe::Kind::screenCapture)->click();
        EXPECT_EQ(probe.screenRequests, 1);
        EXPECT_EQ(probe.lastOpenedPane(), "Privacy_ScreenCapture");

        probe.screen = probe.ax = true;
        clock.advance(3000);
        EXPECT_TRUE(card.lines().isEmpty());
        EXPECT_TRUE(card.isHidden());
        EXPECT_FALSE(card.isWatching()) << "no more reads once both pass";
    }
    PermissionProbe::setCurrent(nullptr);
}

TEST(Permissions, ReasonsNameWhatIsMissing) {
    using K = PermissionProbe::Kind;
    struct Case { PermissionProbe::Snapshot s; K kind; const char* reason; };
    const PermissionProbe::Snapshot all{true, true, true, true};
    const Case cases[] = {
        {all, K::camera, ""},
        {{false, false, true, true}, K::screenCapture, "No X server connection"},
        {{false, false, true, true}, K::accessibility, "No X server connection"},
        {{true, false, true, true}, K::accessibility, "The X server lacks the XTest or XInput2 extension"},
        {{true, true, false, true}, K::microphone, "No PulseAudio server is running"},
        {{true, true, true, false}, K::camera, "No camera device opens"},
    };
    for (const Case& c : cases) EXPECT_EQ(PermissionProbe::reason(c.kind, c.s), c.reason) << int(c.kind);

    FakePermissionProbe probe;
    probe.mic = false;
    EXPECT_EQ(awaitTask(probe.snapshot()), (PermissionProbe::Snapshot{true, true, false, true}));
}

TEST(MainWindowSymbols, EverySymbolUsedDrawsFromTheBundle) {
    SystemSymbols::setUseTheme(false);
    QStringList used{"house.fill", "photo.stack.fill", "sparkles.rectangle.stack.fill", "wand.and.stars",
                     "bubble.left.and.text.bubble.right.fill", "rectangle.dashed.badge.record", "accessibility"};
    for (SettingsTab t : allCases<SettingsTab>()) used << SettingsTabs::symbol(t);
    for (const QString& symbol : used) {
        const QImage image = SystemSymbols::tinted(symbol, 24, Qt::black);
        ASSERT_FALSE(image.isNull()) << symbol.toStdString();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 24) << symbol.toStdString() << " draws almost nothing";
        EXPECT_FALSE(SystemSymbols::themeName(symbol).isEmpty()) << symbol.toStdString();
    }
    SystemSymbols::setUseTheme(true);
}

} // namespace inMainWindowTest

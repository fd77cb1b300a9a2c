// The welcome tour on the offscreen platform with a hand-moved clock: one
// window and its close path, the page walk and its slide, the permission
// rows, the shortcut caps, the privacy choice and the ready page.

#include "Hotkeys/Hotkey.h"
#include "Main/AuroraBackdrop.h"
#include "Main/MainWindowController.h"
#include "Main/ThemeButtons.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Main/Onboarding/PermissionsStep.h"
#include "Main/Onboarding/TourParts.h"
#include "Main/Onboarding/TourSteps.h"
#include "Main/Onboarding/WelcomeStep.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Settings/Prefs.h"
#include "WebService/ServiceStub.h"
#include "WebService/Usage.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

namespace inOnboardingTest {

namespace {

struct Tour : ::testing::Test {
    ManualClock clock;
    FakePermissionProbe probe;
    void SetUp() override {
        Prefs::registerDefaults();
        Clock::setCurrent(&clock);
        PermissionProbe::setCurrent(&probe);
        for (const char* key : {"onboarded", "statsAsked", "shareStats", "usageCounts", "usageLastSent"})
            Defaults::shared().remove(key);
    }
    void TearDown() override {
        if (OnboardingWindow* w = OnboardingWindowController::current()) delete w;
        if (QWidget* w = MainWindowController::current()) delete w;
        QApplication::processEvents();
        PermissionProbe::setCurrent(nullptr);
        Clock::setCurrent(nullptr);
    }
    OnboardingWindow* open() {
        OnboardingWindowController::show();
        OnboardingWindow* w = OnboardingWindowController::current();
        TestSupport::spin(1);
        return w;
    }
    // Moves the clock in frames until the pages stop sliding.
    void settle(OnboardingView* view) {
        for (int i = 0; i < 200 && view->isSwitching(); ++i) {
            clock.advance(16);
            TestSupport::spin(1);
        }
        TestSupport::spin(30); // the ticker's last frame
    }
    void walkTo(OnboardingView* view, OnboardingStep step) {
        while (view->step() != step) {
            view->go(OnboardingSteps::raw(step) > OnboardingSteps::raw(view->step()) ? 1 : -1);
            settle(view);
        }
    }
};

} // namespace

TEST(OnboardingStep, RawValuesInOrderAndNoneOutside) {
    for (int raw = -1; raw <= 5; ++raw) {
        const auto step = OnboardingSteps::fromRaw(raw);
        ASSERT_EQ(step.has_value(), raw >= 0 && raw <= 4) << raw;
        if (step) EXPECT_EQ(OnboardingSteps::raw(*step), raw);
    }
    EXPECT_EQ(OnboardingSteps::fromRaw(3), OnboardingStep::privacy);
}

TEST(TourTexts, SentencesThatWouldStayUntrueAreReplacedWhole) {
    EXPECT_EQ(platformText("macOS asks you once. Only Screen Recording is needed to start; the rest unlock extras."),
              "Framelux checks what this desktop provides. Only Screen Recording is needed to start; the rest unlock extras.");
    EXPECT_EQ(platformText("Framelux lives in your menu bar. Use these from any app, or click the icon at the top of the screen."),
              "Framelux lives in your tray. Use these from any app, or click its icon in the panel.");
    EXPECT_EQ(platformText("See this tour again from Help, Welcome Tour, or Settings, General."),
              "See this tour again from Settings, General.");
    EXPECT_EQ(platformText("Everything stays on your Mac. No cloud."), "Everything stays on your computer. No cloud.");
}

TEST_F(Tour, OneWindowKeepsItsPageAndPlaceAndEveryCloseRouteEndsTheTourAlike) {
    Defaults::shared().set("shareStats", true); // counts are kept only while sharing
    for (int i = 0; i < 10; ++i) OnboardingWindowController::show();
    QPointer<OnboardingWindow> w = OnboardingWindowController::current();
    ASSERT_TRUE(w);
    TestSupport::spin(1);
    int tours = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) tours += dynamic_cast<OnboardingWindow*>(top) ? 1 : 0;
    EXPECT_EQ(tours, 1);
    EXPECT_EQ(Defaults::shared().object("usageCounts").toMap().value("onboarding.open").toInt(), 10);
    EXPECT_EQ(w->size(), QSize(780, 560));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->windowTitle(), "Welcome to Framelux");
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((w->geometry().center() - screen.center()).manhattanLength(), 2);

    w->view()->go(1);
    settle(w->view());
    w->move(40, 30);
    OnboardingWindowController::show();
    EXPECT_EQ(OnboardingWindowController::current(), w.data());
    EXPECT_EQ(w->view()->step(), OnboardingStep::permissions);
    EXPECT_EQ(w->pos(), QPoint(40, 30));

    // The window manager's close: the same path as every other route.
    w->close();
    EXPECT_EQ(OnboardingWindowController::current(), nullptr);
    EXPECT_TRUE(Defaults::shared().boolean("onboarded"));
    EXPECT_TRUE(Defaults::shared().boolean("statsAsked"));
    TestSupport::waitUntil([&] { return !w; }, 2000);
    EXPECT_FALSE(w) << "the window is freed once closed";
    {
        // The launch's one-time question 20 s in is never asked after the tour.
        ScriptedAlertPresenter alerts;
        AlertPresenter::setCurrent(&alerts);
        Usage::askOnce();
        clock.advance(20'000);
        EXPECT_TRUE(alerts.asked.empty());
        AlertPresenter::setCurrent(nullptr);
    }

    OnboardingWindow* again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->view()->step(), OnboardingStep::welcome);
    EXPECT_LE((again->geometry().center() - screen.center()).manhattanLength(), 2);

    // "Skip Tour" closes without a continuation.
    Defaults::shared().set("onboarded", false);
    again->view()->leftButton()->click();
    EXPECT_EQ(OnboardingWindowController::current(), nullptr);
    EXPECT_TRUE(Defaults::shared().boolean("onboarded"));
}

TEST_F(Tour, AContinuationRunsOnceAQuarterSecondAfterTheWindowIsGone) {
    OnboardingWindow* w = open();
    int runs = 0;
    bool goneWhenRun = false;
    w->finish([&] {
        ++runs;
        goneWhenRun = OnboardingWindowController::current() == nullptr;
    });
    EXPECT_EQ(OnboardingWindowController::current(), nullptr);
    clock.advance(249);
    EXPECT_EQ(runs, 0);
    clock.advance(1);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(goneWhenRun);
    clock.advance(2000);
    EXPECT_EQ(runs, 1);
}

TEST_F(Tour, PagesWalkWithTheirButtonsDotsAndSlideDirections) {
    OnboardingWindow* w = open();
    OnboardingView* view = w->view();
    struct Expect { OnboardingStep step; const char* left; const char* right; };
    const Expect pages[] = {{OnboardingStep::welcome, "Skip Tour", "Get Started"},
                            {OnboardingStep::permissions, "Back", "Continue"},
                            {OnboardingStep::shortcuts, "Back", "Continue"},
                            {OnboardingStep::privacy, "Back", "Continue"},
                            {OnboardingStep::ready, "Back", nullptr}};
    for (int i = 0; i < 5; ++i) {
        const Expect& e = pages[i];
        ASSERT_EQ(view->step(), e.step) << i;
        EXPECT_EQ(view->leftButton()->text(), e.left) << i;
        EXPECT_EQ(view->rightButton() ? view->rightButton()->text() : QString(), e.right ? QString(e.right) : QString()) << i;
        EXPECT_EQ(view->dots()->accessibleName(), QString("Step %1 of 5").arg(i + 1));
        if (i == 4) break;
        // Return presses "Get Started" or "Continue".
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &ret);
        ASSERT_TRUE(view->isSwitching());
        clock.advance(16);
        TestSupport::spin(40); // a frame
        const auto [from, to] = view->slideOffsets();
        EXPECT_LT(from, 0) << "forward: the old page leaves towards the left";
        EXPECT_GT(to, 0) << "forward: the new page enters from the right";
        EXPECT_FALSE(view->page()->isVisible()) << "the images slide, not the page";
        settle(view);
        EXPECT_TRUE(view->page()->isVisible());
    }
    view->go(1); // past the end: nothing
    EXPECT_EQ(view->step(), OnboardingStep::ready);
    EXPECT_FALSE(view->isSwitching());

    view->leftButton()->click(); // Back
    clock.advance(16);
    TestSupport::spin(40);
    const auto [from, to] = view->slideOffsets();
    EXPECT_GT(from, 0);
    EXPECT_LT(to, 0);
    EXPECT_FALSE(view->forward());
    walkTo(view, OnboardingStep::welcome);
    view->go(-1);
    EXPECT_EQ(view->step(), OnboardingStep::welcome);

    // Settled: only the backdrop's slow glide asks for frames.
    EXPECT_FALSE(view->isSwitching());
    EXPECT_EQ(view->backdrop()->isAnimating(), view->backdrop()->isVisible());
}

TEST_F(Tour, WelcomeCardsArriveOneAfterAnother) {
    OnboardingWindow* w = open();
    auto* welcome = dynamic_cast<WelcomeStep*>(w->view()->page());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->cardTitles(), (QStringList{"Capture", "Record", "Annotate", "Private"}));
    clock.advance(200); // 0.2 s: the mark is on its way, only the first card has set off
    TestSupport::spin(1);
    EXPECT_GT(welcome->markEntrance()->progress(), 0.3);
    EXPECT_GT(welcome->cardEntrance(0)->progress(), 0.0);
    EXPECT_EQ(welcome->cardEntrance(1)->progress(), 0.0);
    for (int i = 0; i < 100; ++i) {
        clock.advance(20);
        TestSupport::spin(1);
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(welcome->cardEntrance(i)->progress(), 1.0, 0.01) << i;
    EXPECT_FALSE(welcome->cardEntrance(3)->isMoving());
}

TEST_F(Tour, PermissionRowsFollowTheProbeEveryOneAndAHalfSeconds) {
    probe.screen = false;
    probe.mic = false;
    OnboardingWindow* w = open();
    walkTo(w->view(), OnboardingStep::permissions);
    auto* page = dynamic_cast<PermissionsStep*>(w->view()->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->snapshot().has_value(); }));
    using K = PermissionProbe::Kind;
    EXPECT_EQ(page->rowState(K::screenCapture), "Allow");
    EXPECT_TRUE(page->showsRequiredBadge());
    EXPECT_TRUE(dynamic_cast<GlowButton*>(page->allowButton(K::screenCapture)));
    EXPECT_TRUE(dynamic_cast<SoftButton*>(page->allowButton(K::microphone)));
    EXPECT_EQ(page->rowState(K::accessibility), "Allowed");
    EXPECT_EQ(page->allowButton(K::accessibility), nullptr);

    page->allowButton(K::screenCapture)->click();
    EXPECT_EQ(probe.screenRequests, 1);
    EXPECT_EQ(probe.lastOpenedPane(), "Privacy_ScreenCapture");

    probe.screen = true;
    probe.cam = false;
    clock.advance(1500);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->rowState(K::screenCapture) == "Allowed"; }));
    EXPECT_FALSE(page->showsRequiredBadge());
    EXPECT_EQ(page->rowState(K::camera), "Allow");
    EXPECT_EQ(page->rowState(K::microphone), "Allow");
}

TEST_F(Tour, ShortcutCapsShowTheShortcutInEffectOrNone) {
    Defaults& d = Defaults::shared();
    d.set("hotkey.captureArea", "28:768");
    d.set("hotkey.allInOne", "none");
    d.set("hotkey.captureWindow", "garbage:x");
    ShortcutsStep page;
    EXPECT_EQ(page.capText(HotkeyAction::captureArea), "Ctrl+Shift+8");
    EXPECT_EQ(page.capText(HotkeyAction::allInOne), "");
    EXPECT_EQ(page.capText(HotkeyAction::captureWindow), defaultHotkey(HotkeyAction::captureWindow).display());
    d.set("hotkey.allInOne", "26:768");
    EXPECT_EQ(page.capText(HotkeyAction::allInOne), "Ctrl+Shift+7");
    EXPECT_EQ(ShortcutsStep::actions().size(), 6u);
    EXPECT_EQ(ShortcutsStep::actions()[3], HotkeyAction::captureText);
    for (const char* key : {"hotkey.captureArea", "hotkey.allInOne", "hotkey.captureWindow"}) d.remove(key);
}

TEST_F(Tour, ChangeShortcutsOpensTheSettingsTabAndKeepsTheTour) {
    OnboardingWindow* w = open();
    walkTo(w->view(), OnboardingStep::shortcuts);
    auto* page = dynamic_cast<ShortcutsStep*>(w->view()->page());
    ASSERT_NE(page, nullptr);
    MainNavigation::shared().setSection(MainSection::home);
    page->settingsButton()->click();
    EXPECT_EQ(MainNavigation::shared().section(), MainSection::settings);
    EXPECT_EQ(MainNavigation::shared().settingsTab(), SettingsTab::shortcuts);
    EXPECT_NE(MainWindowController::current(), nullptr);
    EXPECT_EQ(OnboardingWindowController::current(), w);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Tour, PrivacyChoiceIsStoredAtOnceAndTheCloseSendsOrDropsTheCounts) {
    ServiceStub stub;
    stub.route("v1/usage", 200);
    Defaults& d = Defaults::shared();
    OnboardingWindow* w = open();
    walkTo(w->view(), OnboardingStep::privacy);
    auto* page = dynamic_cast<PrivacyStep*>(w->view()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(d.boolean("statsAsked")) << "set by showing the page";
    EXPECT_TRUE(page->dontShareCard()->isChecked()) << "unset means don't share";
    EXPECT_FALSE(page->shareCard()->isChecked());

    page->shareCard()->click();
    EXPECT_EQ(d.object("shareStats"), QVariant(true));
    EXPECT_TRUE(page->shareCard()->isChecked());
    EXPECT_FALSE(page->dontShareCard()->isChecked());
    OnboardingWindowController::show(); // counted now that sharing is on
    w->close();
    ASSERT_TRUE(stub.waitForRequests("v1/usage", 1));
    EXPECT_EQ(stub.requestsTo("v1/usage")[0].value("body").toObject().value("counts").toObject().value("onboarding.open"),
              1);

    w = open();
    walkTo(w->view(), OnboardingStep::privacy);
    page = dynamic_cast<PrivacyStep*>(w->view()->page());
    page->dontShareCard()->click();
    EXPECT_EQ(d.object("shareStats"), QVariant(false));
    d.set("usageCounts", QVariantMap{{"capture.area", 2}});
    w->close();
    EXPECT_FALSE(d.object("usageCounts").isValid());
}

TEST_F(Tour, OddStoredValuesAreReadByTheStoreRulesAndLeftAlone) {
    Defaults& d = Defaults::shared();
    struct Case { QVariant stored; bool share; };
    for (const Case& c : {Case{"yes", true}, Case{2, true}, Case{QVariantList{}, false}, Case{QVariantMap{{"a", 1}}, false}}) {
        d.set("shareStats", c.stored);
        PrivacyStep page;
        EXPECT_EQ(page.shareCard()->isChecked(), c.share) << c.stored.toString().toStdString();
        EXPECT_EQ(d.object("shareStats"), c.stored) << "not rewritten until the user chooses";
    }
    d.set("onboarded", QVariantList{});
    OnboardingWindowController::show();
    EXPECT_EQ(d.object("onboarded"), QVariant(QVariantList{}));
}

TEST_F(Tour, ReadyButtonsCloseFirstThenContinue) {
    OnboardingWindow* w = open();
    walkTo(w->view(), OnboardingStep::ready);
    auto* page = dynamic_cast<ReadyStep*>(w->view()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(w->view()->defaultButton(), page->defaultButton());
    EXPECT_EQ(page->defaultButton()->text(), "Capture an Area");
    EXPECT_EQ(page->openButton()->text(), "Open Framelux");
    // The check mark springs in once the page is live.
    EXPECT_LT(page->checkEntrance()->progress(), 0.2);
    for (int i = 0; i < 40; ++i) {
        clock.advance(20);
        TestSupport::spin(1);
    }
    EXPECT_NEAR(page->checkEntrance()->progress(), 1.0, 0.05);

    page->openButton()->click();
    EXPECT_EQ(OnboardingWindowController::current(), nullptr);
    EXPECT_EQ(MainWindowController::current(), nullptr);
    clock.advance(250);
    EXPECT_NE(MainWindowController::current(), nullptr);
}

} // namespace inOnboardingTest

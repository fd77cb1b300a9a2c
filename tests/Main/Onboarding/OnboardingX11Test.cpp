// The welcome tour on a real X server with openbox: the window as the
// window manager frames it, moved by xdotool and closed through the window
// manager, the real permission probe, and pictures of the five pages in
// both appearances for a look by eye.

#include "Main/Onboarding/OnboardingWindow.h"
#include "Main/BackgroundDragCheck.h"
#include "Main/EntranceEffect.h"
#include "Main/Onboarding/PermissionsStep.h"
#include "Main/Onboarding/TourSteps.h"
#include "Platform/Appearance.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Recording/RecordingTestSupport.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace inOnboardingX11Test {

namespace {

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

QRect geometryOf(WId id) {
    const QString info = run("xwininfo", {"-id", QString::number(id)});
    auto value = [&](const char* key) {
        return QRegularExpression(QString::fromLatin1(key) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

struct OnboardingX11 : ::testing::Test {
    QPointer<OnboardingWindow> tour;
    void SetUp() override {
        REQUIRE_X_SERVER();
        for (const char* key : {"onboarded", "statsAsked"}) Defaults::shared().remove(key);
    }
    void TearDown() override {
        if (OnboardingWindow* w = OnboardingWindowController::current()) delete w;
        QApplication::processEvents();
    }
    bool open() {
        OnboardingWindowController::show();
        tour = OnboardingWindowController::current();
        return tour && QTest::qWaitForWindowExposed(tour);
    }
    void settle() {
        TestSupport::waitUntil([&] { return !tour->view()->isSwitching(); }, 3000);
        TestSupport::spin(50);
    }
};

} // namespace

TEST_F(OnboardingX11, MovedTourStaysWhereItIsAndTheWindowManagersCloseEndsIt) {
    ASSERT_TRUE(open());
    const WId id = tour->winId();
    EXPECT_EQ(geometryOf(id).size(), QSize(780, 560));
    tour->view()->go(1);
    settle();

    run("xdotool", {"windowmove", "--sync", QString::number(id), "60", "50"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return geometryOf(id).topLeft() != QPoint(0, 0) && tour->pos().x() < 200; }));
    const QRect moved = geometryOf(id);
    OnboardingWindowController::show();
    TestSupport::spin(200);
    EXPECT_EQ(OnboardingWindowController::current(), tour.data());
    EXPECT_EQ(geometryOf(id), moved);
    EXPECT_EQ(tour->view()->step(), OnboardingStep::permissions);

    // Alt+F4: openbox sends WM_DELETE_WINDOW. On a busy server the window
    // may take the focus only after the keys went out: then once more.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        run("xdotool", {"windowactivate", "--sync", QString::number(id)});
        run("xdotool", {"key", "alt+F4"});
        closed = TestSupport::waitUntil([&] { return OnboardingWindowController::current() == nullptr; }, 2000);
    }
    ASSERT_TRUE(closed);
    EXPECT_TRUE(Defaults::shared().boolean("onboarded"));
    EXPECT_TRUE(Defaults::shared().boolean("statsAsked"));

    ASSERT_TRUE(open());
    EXPECT_EQ(tour->view()->step(), OnboardingStep::welcome);
    const QRect screen = tour->screen()->availableGeometry();
    EXPECT_LE((tour->geometry().center() - screen.center()).manhattanLength(), 40);
}

// The tour's background moves the window when dragged; a quick click there
// leaves it where it is.
TEST_F(OnboardingX11, AClickOnTheBackgroundLeavesTheTourAndADragMovesIt) {
    ASSERT_TRUE(open());
    settle();
    // Above the page's content, in the middle.
    BackgroundDragCheck::check(tour, tour, [&] { return tour->mapToGlobal(QPoint(tour->width() / 2, 12)); });
}

TEST_F(OnboardingX11, RealProbeRowsOnThisDesktop) {
    std::optional<RecordingTest::PulseServer> pulse(std::in_place, false);
    ASSERT_TRUE(pulse->ready()) << "the test's own pulseaudio did not start";
    ASSERT_TRUE(open());
    tour->view()->go(1);
    settle();
    auto* page = dynamic_cast<PermissionsStep*>(tour->view()->page());
    ASSERT_NE(page, nullptr);
    using K = PermissionProbe::Kind;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->snapshot().has_value(); }));
    EXPECT_EQ(page->rowState(K::screenCapture), "Allowed");
    EXPECT_EQ(page->rowState(K::accessibility), "Allowed");
    EXPECT_EQ(page->rowState(K::microphone), "Allowed");
    EXPECT_FALSE(page->showsRequiredBadge());
    // Each row shows its state whole on the screen.
    settle();
    for (K kind : {K::screenCapture, K::accessibility, K::microphone, K::camera}) {
        SCOPED_TRACE(int(kind));
        QWidget* state = page->stateWidget(kind);
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->isVisible());
        EXPECT_GE(state->height(), state->sizeHint().height());
        EXPECT_EQ(state->visibleRegion().boundingRect(), state->rect()) << "cut by the row";
    }

    // Without the server the row turns at the next read, 1.5 s at most.
    pulse.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page->rowState(K::microphone) == "Allow"; }, 2500));

    if (!QDir("/dev").entryList({"video*"}, QDir::System).isEmpty()) GTEST_SKIP() << "this machine has a camera device";
    EXPECT_EQ(page->rowState(K::camera), "Allow");
    page->allowButton(K::camera)->click();
    EXPECT_TRUE(TestSupport::waitUntil(
        [] { return Toast::panel() && Toast::panel()->accessibleName() == "No camera device opens"; }));
    EXPECT_EQ(PermissionProbe::current().lastOpenedPane(), "Privacy_Camera");
}

// On a computer without a camera, a real click on the Camera row's "Allow"
// makes the row say so in the system's words, whole on the screen, light
// and dark.
TEST_F(OnboardingX11, CameraAllowSaysWhyWithoutACamera) {
    if (!QDir("/dev").entryList({"video*"}, QDir::System).isEmpty()) GTEST_SKIP() << "this machine has a camera device";
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    using K = PermissionProbe::Kind;
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ASSERT_TRUE(open());
        tour->view()->go(1);
        settle();
        auto* page = dynamic_cast<PermissionsStep*>(tour->view()->page());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return page->snapshot().has_value(); }));
        TestSupport::spin(900); // the entrances
        QAbstractButton* allow = page->allowButton(K::camera);
        ASSERT_NE(allow, nullptr);
        // The words shown on the page (the toast is a window of its own).
        auto shown = [&](const QString& words) -> QWidget* {
            for (QWidget* w : page->findChildren<QWidget*>())
                if (w->accessibleName() == words && w->isVisible()) return w;
            return nullptr;
        };
        const QString why = "No camera device opens";
        EXPECT_EQ(shown(why), nullptr);
        const QPoint at = allow->mapToGlobal(allow->rect().center());
        run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.05", "click", "1"});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return shown(why) != nullptr; }));
        EXPECT_EQ(PermissionProbe::current().lastOpenedPane(), "Privacy_Camera");
        // It is the camera row's, and no other row says anything.
        QWidget* reason = shown(why);
        EXPECT_TRUE(reason->parentWidget()->isAncestorOf(allow));
        EXPECT_EQ(shown("No PulseAudio server is running"), nullptr);
        // The reason and the button stay whole on the screen, in the row.
        TestSupport::spin(200);
        EXPECT_EQ(reason->visibleRegion().boundingRect(), reason->rect()) << "cut by the row";
        EXPECT_GE(reason->width(), reason->sizeHint().width());
        EXPECT_TRUE(allow->isVisible());
        EXPECT_EQ(allow->visibleRegion().boundingRect(), allow->rect());
        const QString file = QStringLiteral("%1/tour-camera-%2.png").arg(folder, name);
        EXPECT_TRUE(tour->grab().save(file));
        std::cout << "saved " << file.toStdString() << "\n";
        delete tour.data();
        Appearance::setCurrent(nullptr);
    }
}

// The last page's check mark glows round: in the X server's picture of the
// tour, its glow has faded out before the edges of the mark's box, so no
// edge of the box shows against the backdrop, light and dark.
TEST_F(OnboardingX11, LastPageGlowHasNoSquareEdge) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ASSERT_TRUE(open());
        for (int i = 0; i < 4; ++i) {
            tour->view()->go(1);
            settle();
        }
        auto* page = dynamic_cast<ReadyStep*>(tour->view()->page());
        ASSERT_NE(page, nullptr);
        EntranceEffect* entrance = page->checkEntrance();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return entrance->progress() >= 1 && !entrance->isMoving(); }));
        QWidget* disc = nullptr;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->graphicsEffect() == entrance) disc = w;
        ASSERT_NE(disc, nullptr);
        TestSupport::spin(200);
        const QImage shot = tour->screen()->grabWindow(tour->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QString file = QStringLiteral("%1/tour-last-glow-%2.png").arg(folder, name);
        shot.save(file);
        std::cout << "saved " << file.toStdString() << "\n";
        // Across each edge of the box: the last pixel in it against the
        // first beyond it. The backdrop changes by a level or so there.
        const QRect box(disc->mapTo(tour, QPoint()), disc->size());
        auto step = [&](QPoint in, QPoint out) {
            const QRgb a = shot.pixel(in), b = shot.pixel(out);
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        };
        int worst = 0;
        QPoint at;
        auto check = [&](QPoint in, QPoint out) {
            if (const int s = step(in, out); s > worst) {
                worst = s;
                at = in;
            }
        };
        for (int x = box.left(); x <= box.right(); ++x) {
            check({x, box.top()}, {x, box.top() - 1});
            check({x, box.bottom()}, {x, box.bottom() + 1});
        }
        for (int y = box.top(); y <= box.bottom(); ++y) {
            check({box.left(), y}, {box.left() - 1, y});
            check({box.right(), y}, {box.right() + 1, y});
        }
        EXPECT_LE(worst, 6) << name.toStdString() << ": a step of " << worst << " at " << at.x() << "," << at.y()
                            << " on the edge of the box " << box.x() << "," << box.y() << " " << box.width() << "x"
                            << box.height();
        // The glow is there, beneath the disc.
        const QPoint below(box.center().x(), box.center().y() + 46 + 10);
        EXPECT_GT(step(below, {box.center().x(), box.bottom() + 20}), 12) << name.toStdString();
        delete tour.data();
        Appearance::setCurrent(nullptr);
    }
}

TEST_F(OnboardingX11, LightAndDarkPicturesOfThePagesForALookByEye) {
    FakePermissionProbe probe;
    probe.screen = false; // the page with its badge and glow button
    PermissionProbe::setCurrent(&probe);
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ASSERT_TRUE(open());
        for (OnboardingStep step : OnboardingSteps::all) {
            if (step != OnboardingStep::welcome) tour->view()->go(1);
            settle();
            TestSupport::spin(900); // the entrances
            const QString file = QStringLiteral("%1/tour-%2-%3.png")
                                     .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light")
                                     .arg(OnboardingSteps::raw(step));
            EXPECT_TRUE(tour->grab().save(file)) << file.toStdString();
            // Nothing on the page is squeezed below the room it needs.
            EXPECT_LE(tour->view()->page()->minimumSizeHint().height(), tour->view()->page()->height())
                << OnboardingSteps::raw(step);
            std::cout << "saved " << file.toStdString() << "\n";
        }
        delete tour.data();
        Appearance::setCurrent(nullptr);
    }
    PermissionProbe::setCurrent(nullptr);
}

} // namespace inOnboardingX11Test

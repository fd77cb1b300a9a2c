#include "Agent/AgentPrompt.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/ScreenSource.h"
#include "Platform/AwaitTask.h"
#include "Platform/X11Clients.h"
#include "Platform/Sounds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace inAgentPromptX11Test {

using Choice = AgentPrompt::Choice;

namespace {
struct Asked {
    std::optional<Choice> choice;
};

QCoro::Task<> askInto(AgentPrompt::Request r, std::shared_ptr<Asked> out, CancellationToken cancellation = {}) {
    out->choice = co_await AgentPrompt::ask(std::move(r), std::move(cancellation));
}

// The X window that has the keyboard now.
quint32 focusedWindow() { return X11Clients::run("xdotool", {"getwindowfocus"}).trimmed().toUInt(); }

void pressKey(const char* key) { X11Clients::run("xdotool", {"key", "--clearmodifiers", key}); }

// What the screen shows in a rectangle (global coordinates), read from the X server.
QImage screenPart(const QRect& r) {
    const QString file = TestSupport::home() + "/prompt-part.png";
    QFile::remove(file);
    X11Clients::run("import", {"-window", "root", "-crop",
                               QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()), file});
    return QImage(file);
}

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between any pixel of the picture and its first
// pixel (a corner with no text on it): how readable its text is.
double textContrast(const QImage& picture) {
    const QRgb ground = picture.pixel(0, 0);
    double best = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) best = std::max(best, contrast(picture.pixel(x, y), ground));
    return best;
}

AgentPrompt::Request request(const QString& title, bool always) {
    AgentPrompt::Request r;
    r.title = title;
    r.message = "Screenshots, scrolling captures and reading text on screen.";
    r.symbol = "camera.viewfinder";
    r.allowTitle = always ? "Allow Once" : "Allow";
    if (always) r.alwaysTitle = "Always Allow";
    return r;
}
} // namespace

TEST(AgentPromptX11, QueueButtonsEscAndTimeout) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    const int sounds = Sounds::playCount(Sounds::Sound::tink);
    auto first = std::make_shared<Asked>(), second = std::make_shared<Asked>(), third = std::make_shared<Asked>();
    auto t1 = askInto(request("Claude wants to take a screenshot", true), first);
    auto t2 = askInto(request(QString::fromUtf8("Allow \u201CCursor\u201D to use Framelux?"), false), second);
    auto t3 = askInto(request("Claude wants to record the screen", true), third);

    QWidget* panel = AgentPrompt::currentPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(AgentPrompt::queuedCount(), 2);
    EXPECT_EQ(panel->width(), 420);
    EXPECT_GE(panel->height(), 140);
    const QRect vis = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->y(), vis.y() + 24);
    EXPECT_NEAR(panel->geometry().center().x(), vis.center().x(), 1);
    const auto buttons = panel->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.back()->text(), "Allow Once");
    // The buttons never take the keyboard (the panel does, see below).
    for (auto* b : buttons) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(panel->findChild<QPushButton*>("deny"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->choice.has_value(); }));
    EXPECT_EQ(*first->choice, Choice::deny);

    // The second shows at the same place with two buttons; "Allow" answers allowOnce.
    QWidget* p2 = AgentPrompt::currentPanel();
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p2, panel);
    EXPECT_EQ(p2->findChildren<QPushButton*>().size(), 2);
    clock.advance(30'000);
    QTest::mouseClick(p2->findChild<QPushButton*>("allowOnce"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second->choice.has_value(); }));
    EXPECT_EQ(*second->choice, Choice::allowOnce);

    // The third times out after 120 s; the second's late timer changes nothing.
    ASSERT_NE(AgentPrompt::currentPanel(), nullptr);
    clock.advance(119'000);
    EXPECT_FALSE(third->choice);
    clock.advance(1'000);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return third->choice.has_value(); }));
    EXPECT_EQ(*third->choice, Choice::deny);
    EXPECT_EQ(AgentPrompt::currentPanel(), nullptr);
    EXPECT_EQ(Sounds::playCount(Sounds::Sound::tink) - sounds, 3);
    Clock::setCurrent(nullptr);
}

// An asker that has gone (its agent's connection closed) takes its request
// back: from the queue, or off the screen, as a refusal; the others stay.
TEST(AgentPromptX11, AWithdrawnRequestLeavesTheQueueOrTheScreen) {
    REQUIRE_X_SERVER();
    auto first = std::make_shared<Asked>(), second = std::make_shared<Asked>(), third = std::make_shared<Asked>();
    CancellationToken firstGone, secondGone;
    auto t1 = askInto(request("Claude wants to record the screen", true), first, firstGone);
    auto t2 = askInto(request("Cursor wants to record the screen", true), second, secondGone);
    auto t3 = askInto(request("Claude wants to take a screenshot", true), third);
    QPointer<QWidget> panel = AgentPrompt::currentPanel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel && panel->isVisible(); }));
    ASSERT_EQ(AgentPrompt::queuedCount(), 2);

    secondGone.cancel(); // waiting: it leaves the queue, the panel stays
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second->choice.has_value(); }));
    EXPECT_EQ(*second->choice, Choice::deny);
    EXPECT_EQ(AgentPrompt::queuedCount(), 1);
    EXPECT_EQ(AgentPrompt::currentPanel(), panel.data());
    EXPECT_FALSE(first->choice);

    firstGone.cancel(); // on screen: the panel closes, the next one shows
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->choice.has_value() && !panel; }));
    EXPECT_EQ(*first->choice, Choice::deny);
    ASSERT_TRUE(TestSupport::waitUntil([] { return AgentPrompt::currentPanel() != nullptr; }));
    EXPECT_FALSE(third->choice);
    QTest::mouseClick(AgentPrompt::currentPanel()->findChild<QPushButton*>("allowOnce"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return third->choice.has_value(); }));
    EXPECT_EQ(*third->choice, Choice::allowOnce);
    firstGone.cancel(); // again, long after: nothing more happens
    TestSupport::spin(50);
    EXPECT_EQ(AgentPrompt::currentPanel(), nullptr);
}

// What an answer leads to may capture the screen at once: by then the
// windows the panel covered have been drawn again.
TEST(AgentPromptX11, ACaptureRightAfterTheAnswerShowsWhatThePanelCovered) {
    REQUIRE_X_SERVER();
    X11Clients::Clients clients;
    const std::optional<WindowInfo> logo = clients.xlogo("Beneath the prompt", "1000x600+460+30");
    ASSERT_TRUE(logo);
    TestSupport::spin(300);
    ScreenSource& screen = systemScreenSource();
    const DisplayInfo d = screen.displays().front();
    const QImage before = awaitTask(screen.grabArea(d, d.frame, false, {}));

    auto grabbed = std::make_shared<QImage>();
    auto askThenGrab = [](ScreenSource* screen, DisplayInfo d, std::shared_ptr<QImage> out) -> QCoro::Task<> {
        co_await AgentPrompt::ask(request("Claude wants to take a screenshot", true));
        *out = co_await screen->grabArea(d, d.frame, false, {});
    };
    auto task = askThenGrab(&screen, d, grabbed);
    QWidget* panel = AgentPrompt::currentPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->isVisible(); }));
    TestSupport::spin(300);
    const QRect covered = panel->frameGeometry();
    QTest::mouseClick(panel->findChild<QPushButton*>("allowOnce"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !grabbed->isNull(); }));
    EXPECT_TRUE(X11Clients::samePixels(*grabbed, covered, before.copy(covered)));
}

// The panel takes the keyboard from the user's app when it appears: a real
// Esc refuses, and a real Return or keypad Enter answers nothing however
// long the panel has been up (a user typing elsewhere never allows an agent
// by accident). The keyboard then goes back to the app.
TEST(AgentPromptX11, RealEscRefusesAndReturnAnswersNothing) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"xdotool", "xlogo"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    X11Clients::Clients clients;
    const std::optional<WindowInfo> app = clients.xlogo("The user's app", "400x300+300+300");
    ASSERT_TRUE(app);
    X11Clients::run("xdotool", {"windowactivate", "--sync", QString::number(app->id)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focusedWindow() == app->id; }));
    ManualClock clock;
    Clock::setCurrent(&clock);

    struct Case {
        const char* keys[2]; // pressed in turn; the second may be none
        qint64 upForMs;      // how long the panel has been up when they go
        Choice answer;
    };
    const Case cases[] = {
        {{"Escape", nullptr}, 0, Choice::deny},
        // Esc after Return: had Return answered, the answer would be "Allow".
        {{"Return", "Escape"}, 0, Choice::deny},
        {{"Return", "Escape"}, 5000, Choice::deny},
        {{"KP_Enter", "Escape"}, 5000, Choice::deny},
    };
    std::vector<QCoro::Task<>> tasks;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys[0]) + " after " + std::to_string(c.upForMs) + " ms");
        auto asked = std::make_shared<Asked>();
        tasks.push_back(askInto(request("Claude wants to take a screenshot", true), asked));
        QWidget* panel = AgentPrompt::currentPanel();
        ASSERT_NE(panel, nullptr);
        const quint32 panelId = quint32(panel->winId());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return focusedWindow() == panelId; }))
            << "the panel has not taken the keyboard";
        clock.advance(c.upForMs);
        pressKey(c.keys[0]);
        if (c.keys[1]) {
            TestSupport::spin(300);
            EXPECT_FALSE(asked->choice) << c.keys[0] << " answered the panel";
            EXPECT_EQ(AgentPrompt::currentPanel(), panel) << "the panel is gone";
            EXPECT_EQ(focusedWindow(), panelId) << "the panel lost the keyboard";
            pressKey(c.keys[1]);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return asked->choice.has_value(); }));
        EXPECT_EQ(*asked->choice, c.answer) << "answered " << int(*asked->choice);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return focusedWindow() == app->id; }))
            << "the keyboard did not go back to the user's app";
    }
    Clock::setCurrent(nullptr);
}

// In dark and in light the panel is drawn in that appearance's colours, and
// it follows a change while it is up: its title, message and buttons read
// clearly on the screen.
TEST(AgentPromptX11, ReadableInLightAndDarkAndFollowsAChange) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(QStandardPaths::findExecutable("import").isEmpty()) << "import (ImageMagick) is needed";
    FakeAppearance appearance(Appearance::Scheme::dark);
    Appearance::setCurrent(&appearance);
    ThemePalette::follow(); // as the app does at launch
    auto asked = std::make_shared<Asked>();
    auto task = askInto(request(QString::fromUtf8("Allow \u201CCursor\u201D to use Framelux?"), true), asked);
    QWidget* panel = AgentPrompt::currentPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QString shots = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS");
    for (auto scheme : {Appearance::Scheme::dark, Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const bool dark = scheme == Appearance::Scheme::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setScheme(scheme);
        TestSupport::spin(300); // repainted and on screen
        const QImage whole = screenPart(panel->frameGeometry());
        ASSERT_FALSE(whole.isNull());
        if (!shots.isEmpty()) whole.save(shots + (dark ? "/agent-prompt-dark.png" : "/agent-prompt-light.png"));
        // The panel's own fill says which appearance it is drawn in.
        const double ground = luminance(whole.pixel(8, whole.height() / 2));
        EXPECT_TRUE(dark ? ground < 0.1 : ground > 0.8) << "fill luminance " << ground;
        for (const char* name : {"title", "message"}) {
            auto* label = panel->findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr);
            const QRect r(label->mapToGlobal(QPoint(0, 0)) - QPoint(2, 2), label->size() + QSize(4, 4));
            EXPECT_GE(textContrast(screenPart(r)), std::string(name) == "title" ? 7.0 : 4.5) << name;
        }
        for (QPushButton* b : panel->findChildren<QPushButton*>()) {
            // Inside the button's rounded fill, around its label.
            const QRect r(b->mapToGlobal(QPoint(4, 4)), b->size() - QSize(8, 8));
            EXPECT_GE(textContrast(screenPart(r)), 4.5) << b->text().toStdString();
        }
    }
    QTest::mouseClick(panel->findChild<QPushButton*>("deny"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return asked->choice.has_value(); }));
    ThemePalette::stopFollowing();
    Appearance::setCurrent(nullptr);
}

} // namespace inAgentPromptX11Test

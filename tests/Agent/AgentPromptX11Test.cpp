#include "Agent/AgentPrompt.h"
#include "Platform/Clock.h"
#include "Platform/ScreenSource.h"
#include "Platform/AwaitTask.h"
#include "Platform/X11Clients.h"
#include "Platform/Sounds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace inAgentPromptX11Test {

using Choice = AgentPrompt::Choice;

namespace {
struct Asked {
    std::optional<Choice> choice;
};

QCoro::Task<> askInto(AgentPrompt::Request r, std::shared_ptr<Asked> out) {
    out->choice = co_await AgentPrompt::ask(std::move(r));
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
    for (auto* b : buttons) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    // The panel does not take the focus from the user's app.
    EXPECT_EQ(QApplication::activeWindow(), nullptr);

    // Return answers nothing; Esc refuses.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(panel, &ret);
    TestSupport::spin(20);
    EXPECT_FALSE(first->choice);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel, &esc);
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

} // namespace inAgentPromptX11Test

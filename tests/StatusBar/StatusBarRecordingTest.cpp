#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "TestSupport.h"

#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace inStatusBarRecordingTest {

namespace {
// Observers hear of a change from the event loop: each step lets it run.
class TestRecorder : public ScreenRecorder {
public:
    void start() {
        setState(State::paused);
        resume();
        settle();
    }
    void finish() {
        setState(State::idle);
        settle();
    }
    void enterStopping() {
        setState(State::stopping);
        settle();
    }
    static void settle() { QCoreApplication::processEvents(); }
};

struct Fixture {
    ManualClock clock;
    TestRecorder recorder;
    std::unique_ptr<StatusBarController> bar;
    Fixture() {
        Clock::setCurrent(&clock);
        Prefs::registerDefaults();
        bar = std::make_unique<StatusBarController>(&recorder);
    }
    ~Fixture() {
        bar.reset();
        Clock::setCurrent(nullptr);
    }
};
} // namespace

TEST(StatusBarRecording, ElapsedTextFormat) {
    EXPECT_EQ(StatusBarController::elapsedText(59.6), " 0:59");
    EXPECT_EQ(StatusBarController::elapsedText(60), " 1:00");
    EXPECT_EQ(StatusBarController::elapsedText(6000), " 100:00");
    EXPECT_EQ(StatusBarController::elapsedText(3725), " 62:05");
}

TEST(StatusBarRecording, GlyphAndElapsedFollowTheRecorder) {
    Fixture f;
    EXPECT_EQ(f.bar->imageName(), "mark");
    f.recorder.start();
    EXPECT_EQ(f.bar->imageName(), "record.circle");
    EXPECT_EQ(f.bar->title(), " 0:00");
    f.clock.advance(12'900);
    EXPECT_EQ(f.bar->title(), " 0:12");
    f.recorder.pause();
    TestRecorder::settle();
    EXPECT_EQ(f.bar->imageName(), "pause.circle");
    f.clock.advance(60'000);
    EXPECT_EQ(f.bar->title(), " 0:12");
    f.recorder.resume();
    TestRecorder::settle();
    f.clock.advance(48'000);
    EXPECT_EQ(f.bar->title(), " 1:00");

    // The timer switched off empties the title at once.
    Defaults::shared().set("menuBarTimer", false);
    EXPECT_EQ(f.bar->title(), "");
    f.clock.advance(1000);
    EXPECT_EQ(f.bar->title(), "");
    Defaults::shared().set("menuBarTimer", true);
    f.clock.advance(500);
    EXPECT_EQ(f.bar->title(), " 1:02");

    f.recorder.enterStopping();
    EXPECT_EQ(f.bar->title(), QString::fromUtf8(" \u2026"));
    EXPECT_EQ(f.bar->imageName(), "record.circle");
    f.recorder.finish();
    EXPECT_EQ(f.bar->imageName(), "mark");
    EXPECT_EQ(f.bar->title(), "");
}

TEST(StatusBarRecording, HiddenIconShowsWhileRecording) {
    Fixture f;
    Defaults::shared().set("menuBarShowIcon", false);
    EXPECT_FALSE(f.bar->statusItem()->isVisible());
    f.recorder.start();
    EXPECT_TRUE(f.bar->statusItem()->isVisible());
    f.recorder.stop();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !f.bar->statusItem()->isVisible(); }));
    Defaults::shared().set("menuBarIcon", "crop");
    EXPECT_EQ(f.bar->imageName(), "crop");
}

// Each of the seven glyphs gives the tray its own picture (the desktop's
// icon theme drew most of them as one camera).
TEST(StatusBarRecording, EveryGlyphChoiceGivesTheTrayItsOwnIcon) {
    Fixture f;
    std::vector<QImage> seen;
    for (MenuBarIcon icon : allCases<MenuBarIcon>()) {
        Defaults::shared().set("menuBarIcon", toRaw(icon));
        const QImage shown = f.bar->statusItem()->icon().pixmap(QSize(22, 22)).toImage();
        ASSERT_FALSE(shown.isNull()) << toRaw(icon).toStdString();
        for (const QImage& before : seen) EXPECT_NE(shown, before) << toRaw(icon).toStdString();
        seen.push_back(shown);
    }
    Defaults::shared().remove("menuBarIcon");
}

} // namespace inStatusBarRecordingTest

// The recording control bar without an X server: its placement, level and
// time formats, the model's tick and warning, and the controls wired to a
// recorder whose state the test moves by hand.

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Recording/RecorderHUD.h"
#include "Recording/RecorderHUDModel.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace inRecorderHUDTest {

namespace {

class TestRecorder : public ScreenRecorder {
public:
    // Recording from now on, as far as the bar can tell.
    void begin() {
        setState(State::paused);
        resume();
        settle();
    }
    void end() {
        setState(State::idle);
        settle();
    }
    static void settle() { QCoreApplication::processEvents(); }
};

struct Fixture {
    ManualClock clock;
    TestRecorder recorder;
    explicit Fixture(bool mic = true, bool systemAudio = true) {
        Clock::setCurrent(&clock);
        Prefs::registerDefaults();
        Defaults::shared().set("recMic", mic);
        Defaults::shared().set("recSystemAudio", systemAudio);
    }
    ~Fixture() {
        Defaults::shared().remove("recMic");
        Defaults::shared().remove("recSystemAudio");
        Clock::setCurrent(nullptr);
    }
};

} // namespace

TEST(RecorderHUD, Placement) {
    const QRectF visible(0, 28, 1920, 1052); // a 28-point panel at the top
    const QSizeF bar(400, 52);
    struct Case {
        const char* name;
        std::optional<QRectF> area;
        QPointF expected;
    } cases[] = {
        {"no area: centred 48 above the bottom", std::nullopt, {760, 1080 - 48 - 52}},
        {"area in the middle: 16 below it", QRectF(500, 300, 400, 300), {500, 616}},
        {"area near the bottom: 16 above it", QRectF(500, 700, 400, 340), {500, 700 - 16 - 52}},
        {"area at the far left: 8 inside", QRectF(0, 300, 100, 100), {8, 416}},
        {"area at the far right: 8 inside", QRectF(1880, 300, 40, 100), {1920 - 400 - 8, 416}},
        {"area filling the screen: 8 below the top", QRectF(0, 0, 1920, 1080), {760, 28 + 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(RecorderHUDPanel::placement(visible, c.area, bar), c.expected) << c.name;
    // A visible frame narrower than the bar: the left side wins.
    EXPECT_EQ(RecorderHUDPanel::placement(QRectF(0, 0, 300, 800), QRectF(0, 0, 300, 100), bar).x(), 8);
}

TEST(RecorderHUD, LevelMapping) {
    struct Case {
        float raw;
        float level;
    } cases[] = {
        {-1, 0}, {0, 0}, {0.001f, 0}, {0.003f, 0.1590f}, {0.0031f, 0.1638f}, {0.1f, 0.6667f}, {1, 1}, {2, 1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(RecorderHUDModel::levelFromRaw(c.raw), c.level, 0.001) << c.raw;
    EXPECT_EQ(LevelMeter::barWidth(0), 2);
    EXPECT_EQ(LevelMeter::barWidth(0.5), 23);
    EXPECT_EQ(LevelMeter::barWidth(3), 46);
    EXPECT_EQ(LevelMeter::barWidth(std::nan("")), 2);
}

TEST(RecorderHUD, ElapsedText) {
    EXPECT_EQ(RecorderHUDModel::elapsedText(0), "0:00");
    EXPECT_EQ(RecorderHUDModel::elapsedText(59.99), "0:59");
    EXPECT_EQ(RecorderHUDModel::elapsedText(3723), "62:03");
    EXPECT_EQ(RecorderHUDModel::elapsedText(4503), "75:03");
}

TEST(RecorderHUD, TickCountsRecordedTimeOnly) {
    Fixture f;
    f.recorder.begin();
    RecorderHUDModel model(&f.recorder, false);
    EXPECT_EQ(model.elapsed(), "0:00");
    int changes = 0;
    QObject::connect(&model, &RecorderHUDModel::changed, [&] { ++changes; });
    f.clock.advance(12'900);
    EXPECT_EQ(model.elapsed(), "0:12");
    EXPECT_EQ(changes, 51); // every 0.25 s, changed or not

    f.recorder.pause();
    model.tick();
    EXPECT_TRUE(model.paused());
    f.clock.advance(60'000);
    EXPECT_EQ(model.elapsed(), "0:12");
    f.recorder.resume();
    f.clock.advance(48'000);
    EXPECT_FALSE(model.paused());
    EXPECT_EQ(model.elapsed(), "1:00");
}

TEST(RecorderHUD, SilentMicrophoneWarning) {
    Fixture f;
    f.recorder.begin();
    RecorderHUDModel model(&f.recorder, false);
    ASSERT_TRUE(model.micEnabled());
    ASSERT_TRUE(f.recorder.onAudioLevel);
    f.clock.advance(6000);
    EXPECT_FALSE(model.micWarning()); // not more than 6 s yet
    f.clock.advance(250);
    EXPECT_TRUE(model.micWarning());

    // Exactly 0.003 is not a signal; a little more is, from the next tick.
    f.recorder.onAudioLevel(0.003f);
    f.clock.advance(250);
    EXPECT_TRUE(model.micWarning());
    f.recorder.onAudioLevel(0.0031f);
    EXPECT_TRUE(model.micWarning());
    f.clock.advance(250);
    EXPECT_FALSE(model.micWarning());
    EXPECT_NEAR(model.level(), 0.1638, 0.001);

    // Gone while paused, back after resuming into silence.
    f.clock.advance(7000);
    EXPECT_TRUE(model.micWarning());
    model.togglePause();
    EXPECT_TRUE(model.paused());
    EXPECT_FALSE(model.micWarning());
    model.togglePause();
    EXPECT_TRUE(model.micWarning());
}

TEST(RecorderHUD, WhatTheBarShowsFollowsThePreferences) {
    struct Case {
        bool mic, systemAudio, gif;
        bool showsAudio, micEnabled;
        int width;
    } cases[] = {
        {true, true, false, true, true, 400},
        {false, true, false, true, false, 400}, // the meter follows system audio
        {true, false, false, true, true, 400},
        {false, false, false, false, false, 330},
        {true, true, true, false, false, 330}, // a GIF: no meter, no warning
    };
    for (const Case& c : cases) {
        Fixture f(c.mic, c.systemAudio);
        f.recorder.begin();
        RecorderHUDPanel panel(&f.recorder, c.gif, nullptr, std::nullopt, {});
        EXPECT_EQ(panel.model()->showsAudio(), c.showsAudio);
        EXPECT_EQ(panel.model()->micEnabled(), c.micEnabled);
        EXPECT_EQ(panel.size(), QSize(c.width, 52));
        EXPECT_EQ(panel.view()->meter() != nullptr, c.showsAudio);
        // The capsule holds every item and stays inside the panel.
        const QRect capsule = panel.view()->capsuleRect();
        EXPECT_TRUE(panel.rect().contains(capsule)) << c.width;
        EXPECT_TRUE(capsule.contains(panel.view()->itemRect(RecorderHUDView::Item::stop))) << c.width;
        f.clock.advance(7000);
        EXPECT_EQ(panel.model()->micWarning(), c.micEnabled);
        EXPECT_EQ(panel.view()->itemRect(RecorderHUDView::Item::micWarning).isEmpty(), !c.micEnabled);
        EXPECT_TRUE(panel.rect().contains(panel.view()->capsuleRect())) << c.width;
    }
}

TEST(RecorderHUD, ControlsActOnTheRecorder) {
    Fixture f;
    f.recorder.begin();
    int restarts = 0;
    RecorderHUDPanel panel(&f.recorder, false, nullptr, std::nullopt, [&] { ++restarts; });
    panel.show();
    RecorderHUDView* view = panel.view();
    const auto click = [&](RecorderHUDView::Item item) {
        QTest::mouseClick(view, Qt::LeftButton, {}, view->itemRect(item).center());
    };
    EXPECT_EQ(view->tooltip(RecorderHUDView::Item::pauseResume), "Pause recording");
    click(RecorderHUDView::Item::pauseResume);
    EXPECT_EQ(f.recorder.state(), ScreenRecorder::State::paused);
    EXPECT_EQ(view->timeText(), "Paused"); // at once, not at the next tick
    EXPECT_EQ(view->tooltip(RecorderHUDView::Item::pauseResume), "Resume recording");
    click(RecorderHUDView::Item::pauseResume);
    EXPECT_EQ(f.recorder.state(), ScreenRecorder::State::recording);
    EXPECT_EQ(view->timeText(), "0:00");
    click(RecorderHUDView::Item::restart);
    EXPECT_EQ(restarts, 1);
    // A click on the background or the time is no control.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->itemRect(RecorderHUDView::Item::time).center());
    EXPECT_EQ(f.recorder.state(), ScreenRecorder::State::recording);
    EXPECT_EQ(restarts, 1);
}

TEST(RecorderHUD, ReleasedRecorderMakesTicksAndButtonsInert) {
    Fixture f;
    int restarts = 0;
    auto recorder = std::make_unique<TestRecorder>();
    recorder->begin();
    RecorderHUDPanel panel(recorder.get(), false, nullptr, std::nullopt, [&] { ++restarts; });
    panel.show();
    f.clock.advance(3000);
    EXPECT_EQ(panel.model()->elapsed(), "0:03");
    recorder.reset();
    f.clock.advance(3000);
    EXPECT_EQ(panel.model()->elapsed(), "0:03");
    RecorderHUDView* view = panel.view();
    for (auto item : {RecorderHUDView::Item::pauseResume, RecorderHUDView::Item::discard, RecorderHUDView::Item::stop})
        QTest::mouseClick(view, Qt::LeftButton, {}, view->itemRect(item).center());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->itemRect(RecorderHUDView::Item::restart).center());
    EXPECT_EQ(restarts, 1); // the restart has checks of its own
}

TEST(RecorderHUD, TimerEndsWithTeardownOrRelease) {
    Fixture f;
    f.recorder.begin();
    const int before = f.clock.pendingTimers();
    {
        RecorderHUDModel model(&f.recorder, false);
        EXPECT_TRUE(model.ticking());
        model.teardown();
        EXPECT_FALSE(model.ticking());
        EXPECT_FALSE(f.recorder.onAudioLevel);
    }
    {
        RecorderHUDModel model(&f.recorder, false); // released without teardown()
    }
    EXPECT_EQ(f.clock.pendingTimers(), before);
    f.clock.advance(1000); // nothing left to run
}

} // namespace inRecorderHUDTest

// The timeline card and the inspector column in a real editor window on the
// X server, driven by the real pointer through xdotool: the frame number
// drawn in each frame of the movie is read back from the stage after every
// drag and click. Also writes pictures of the window, light and dark.

#include "Editor/EditorX11TestSupport.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerFeeds.h"
#include "Recording/PlayerView.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"

#include "Recording/VideoEditor/CameraSection.h"
#include "Platform/X11Clients.h"

#include <QDir>
#include <QWindow>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace inTimelineCardX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;

namespace {

constexpr double kFps = 30;
constexpr double kSeconds = 8;

int frameAt(double t) { return std::clamp(int(std::floor(t * kFps + 1e-6)), 0, int(kSeconds * kFps) - 1); }

// A History movie with a studio sidecar: clicks (so zoom moves) and
// captions.
QString movie() {
    static const QString made = [] {
        const QString path = Paths::historyFolder() + "/Cards.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(makePlayerMovie(path, {640, 360}, kSeconds, "none"));
        RecordingTimeline timeline;
        timeline.studio = true;
        timeline.clicks = {{1.5, 0.3, 0.3}, {5.0, 0.6, 0.6}};
        timeline.captions = {CaptionLine{QUuid::createUuid(), 3.2, 4.4, "Here we go"},
                             CaptionLine{QUuid::createUuid(), 6.5, 7.5, "The end"}};
        TimelineStore::save(timeline, path);
        return path;
    }();
    return made;
}

struct Editor {
    VideoEditorWindow* window = nullptr;
    TimelineCard* card = nullptr;
    VideoInspector* inspector = nullptr;

    explicit Editor(bool plainPreview = true) {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        // The studio preview draws the recording's plain frames, so the frame
        // numbers stay readable across the whole picture (not in pictures).
        if (plainPreview) MoviePlayer::setCompositionFrames([](const VideoComposition& c) {
            MovieAsset plain;
            plain.tracks.push_back(c.screen);
            return FrameSource::ofAsset(plain);
        });
        VideoEditorWindowController::open(movie());
        if (!TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000)) return;
        window = VideoEditorWindowController::windows().back();
        TestSupport::waitUntil([&] {
            return window->isVisible() && window->windowHandle()->isExposed() && window->model().isLoaded() &&
                   !window->model().player().currentFrame().isNull() && !window->model().zoomTrack().keyframes.empty();
        }, 20000);
        card = window->view()->timelineSlot()->findChild<TimelineCard*>();
        inspector = window->view()->inspectorSlot()->findChild<VideoInspector*>();
        X11Clients::waitUntilPlaced(window);
    }
    ~Editor() {
        VideoEditorWindowController::closeAll();
        MoviePlayer::setCompositionFrames(nullptr);
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }
    VideoEditorModel& model() const { return window->model(); }
    PlayerView* player() const { return window->view()->stage()->playerView(); }
    int code() const { return readCells(player()->grab().toImage(), QRectF(player()->pictureRect())); }
    // Waits for the stage to show a frame within one of `frame`.
    bool shows(int frame) const {
        return TestSupport::waitUntil([&] { return std::abs(code() - frame) <= 1; }, 5000);
    }
    static QPoint global(QWidget* w, QPointF at) { return w->mapToGlobal(at.toPoint()); }
};

void press(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "mousedown", "1"}); }
void moveTo(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.03"}); }
void release() { xdotool({"mouseup", "1"}); }
void clickAt(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"}); }

} // namespace

// Drags of the trim thumbs by the real pointer: each stops where its bounds
// say, and the stage then shows the frame at the dragged time.
TEST(TimelineCardX11, ThumbDragsSeekTheStage) {
    Editor e;
    ASSERT_TRUE(e.window && e.card);
    ASSERT_NEAR(e.model().duration(), kSeconds, 0.1);
    const double d = e.model().duration();
    TrimRangeSlider* slider = e.card->slider();
    using Thumb = TrimRangeSlider::Thumb;
    struct Case {
        const char* name;
        Thumb thumb;
        double toTime;
        std::function<double()> expected;
    };
    const Case cases[] = {
        {"start into the movie", Thumb::start, 2.0, [] { return 2.0; }},
        {"end back", Thumb::end, 5.5, [] { return 5.5; }},
        {"start past the end", Thumb::start, 7.5, [&] { return e.model().trimEnd() - 0.1; }},
        {"end before the start", Thumb::end, 0.5, [&] { return e.model().trimStart() + 0.1; }},
        {"end past the trailing edge", Thumb::end, d + 3, [&] { return d; }},
        {"start past the leading edge", Thumb::start, -3, [] { return 0.0; }},
    };
    const double axis = slider->axisWidth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = c.expected();
        const QPoint from = Editor::global(slider, slider->thumbRect(c.thumb).center());
        const QPoint to = Editor::global(slider, QPointF(TrimRangeSlider::kInset + axis * c.toTime / d, 13));
        press(from);
        for (int i = 1; i <= 4; ++i) moveTo(from + (to - from) * i / 4);
        release();
        const double value = c.thumb == Thumb::start ? e.model().trimStart() : e.model().trimEnd();
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            const double v = c.thumb == Thumb::start ? e.model().trimStart() : e.model().trimEnd();
            return std::abs(v - expected) <= d / axis;
        }, 3000)) << value << " for " << expected;
        const double now = c.thumb == Thumb::start ? e.model().trimStart() : e.model().trimEnd();
        EXPECT_GE(now, 0);
        EXPECT_LE(now, d);
        EXPECT_TRUE(e.shows(frameAt(now))) << e.code() << " for " << frameAt(now);
    }
}

// A zoom mark's click seeks to its start; Alt+click removes it without
// seeking; a caption mark's click seeks to the line's start.
TEST(TimelineCardX11, MarksSeekAndAltClickRemoves) {
    Editor e;
    ASSERT_TRUE(e.window && e.card);
    ZoomStrip* zoom = e.card->zoomStrip();
    CaptionStrip* captions = e.card->captionStrip();
    ASSERT_TRUE(zoom->isVisible());
    ASSERT_TRUE(captions->isVisible());
    const std::vector<ZoomKeyframe> keyframes = e.model().zoomTrack().keyframes;
    ASSERT_EQ(keyframes.size(), 2u);
    std::vector<TimelineMark> marks = zoom->marks();
    ASSERT_EQ(marks.size(), 2u);

    clickAt(Editor::global(zoom, marks[1].rect.center()));
    EXPECT_TRUE(e.shows(frameAt(keyframes[1].time))) << e.code();
    clickAt(Editor::global(captions, captions->marks()[0].rect.center()));
    EXPECT_TRUE(e.shows(frameAt(3.2))) << e.code();

    // Alt held: the zoom goes, the stage stays on the caption's frame.
    const int before = e.code();
    const QPoint at = Editor::global(zoom, marks[0].rect.center());
    // The key is read when the click arrives: it stays down until then.
    xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "keydown", "alt", "sleep", "0.05", "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.model().zoomTrack().keyframes.size() == 1; }, 3000));
    xdotool({"keyup", "alt"});
    ASSERT_EQ(e.model().zoomTrack().keyframes.size(), 1u);
    EXPECT_EQ(e.model().zoomTrack().keyframes[0].id, keyframes[1].id);
    TestSupport::spin(300);
    EXPECT_EQ(e.code(), before);
    EXPECT_EQ(zoom->marks().size(), 1u);
}

// The column scrolls under the wheel with its bars hidden, and the export
// bar below it stays where it is.
TEST(TimelineCardX11, ColumnScrollsUnderTheWheel) {
    Editor e;
    ASSERT_TRUE(e.window && e.inspector);
    EXPECT_FALSE(e.inspector->cameraSection()->isVisible());
    for (auto s : {VideoInspector::Section::pointer, VideoInspector::Section::zoom, VideoInspector::Section::captions,
                   VideoInspector::Section::audio}) {
        auto* filler = new QWidget;
        filler->setFixedHeight(260);
        e.inspector->setSection(s, filler);
    }
    auto* bar = new QWidget;
    bar->setFixedHeight(64);
    e.inspector->setExportBar(bar);
    TestSupport::spin(100);
    QScrollBar* vbar = e.inspector->scrollArea()->verticalScrollBar();
    ASSERT_GT(vbar->maximum(), 0);
    const QPoint barAt = e.inspector->exportBarSlot()->mapToGlobal(QPoint());
    const QPoint over = Editor::global(e.inspector->scrollArea(), QPointF(150, 200));
    xdotool(EditorX11Test::at(over) + QStringList{"sleep", "0.05", "click", "--repeat", "4", "5"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return vbar->value() > 0; }, 3000));
    EXPECT_FALSE(vbar->isVisible());
    EXPECT_EQ(e.inspector->exportBarSlot()->mapToGlobal(QPoint()), barAt);
}

TEST(TimelineCardX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        {
            Editor e(false);
            ASSERT_TRUE(e.window);
            StudioStyle look = e.model().style();
            look.shape = VideoShape::vertical;
            e.model().setStyle(look);
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/video-editor-%2.png")
                                     .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light");
            EXPECT_TRUE(e.window->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
        }
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inTimelineCardX11Test

// Zoom moves by hand and from the clicks on a real player's time, and the
// Pointer and Zoom sections offscreen against models of every kind of
// recording, with their preview requests counted.

#include "Main/ThemeButtons.h"
#include "Platform/Appearance.h"
#include "Platform/AwaitTask.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/SystemSymbols.h"
#include "Recording/MoviePlayer.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditor/PointerSection.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditor/ZoomSection.h"
#include "Recording/VideoEditorModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace inZoomSectionTest {

using namespace MovieFixtures;

namespace {

struct ZoomTest : ::testing::Test {
    FakeAppearance appearance{Appearance::Scheme::dark};
    void SetUp() override {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        Appearance::setCurrent(&appearance);
        SystemSymbols::setUseTheme(false);
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        SystemSymbols::setUseTheme(true);
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }

    // A loaded model of a 20 s movie (made once), or of none (duration 0).
    static std::shared_ptr<VideoEditorModel> model(std::optional<RecordingTimeline> timeline, bool movie = true) {
        static const QString made = [] {
            const QString p = scratchFolder("zoom-section") + "/movie.mp4";
            EXPECT_TRUE(makeCellMovie(p, {64, 48}, "5", 20, 5));
            return p;
        }();
        auto m = VideoEditorModel::create(movie ? made : scratchFolder("zoom-section") + "/none.mp4", std::move(timeline));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 20000));
        return m;
    }
    static void seek(VideoEditorModel& m, double t) {
        EXPECT_TRUE(seekShown(m.player(), t));
        EXPECT_NEAR(m.player().currentTime(), t, 1e-9);
    }
};

RecordingTimeline withClicks(std::vector<ClickMark> clicks, bool studio = true, bool pointerPath = true) {
    RecordingTimeline t(std::move(clicks), true);
    t.studio = studio;
    if (pointerPath) t.cursor = {{0, 0.5, 0.5, 0}};
    return t;
}

void show(QWidget& w) {
    w.resize(302, w.sizeHint().height());
    w.show();
    TestSupport::spin(20);
}

} // namespace

// A move by hand: at the player's time less 0.2 s (never before 0), on the
// nearest click (the earlier on a tie) or the centre, with the level and
// hold of the moment, after any move of the same time.
TEST_F(ZoomTest, AddAtPlayhead) {
    struct Case {
        const char* name;
        std::vector<ClickMark> clicks;
        double at;
        double time;
        QPointF center;
    };
    const Case cases[] = {
        {"near the start", {{5, 0.2, 0.3}}, 0.1, 0, {0.2, 0.3}},
        {"a tie goes to the earlier click", {{11, 0.1, 0.1}, {13, 0.9, 0.9}}, 12, 11.8, {0.1, 0.1}},
        {"the nearest, whatever its order", {{19, 0.7, 0.7}, {2, 0.3, 0.3}, {9, 0.6, 0.4}}, 8, 7.8, {0.6, 0.4}},
        {"no clicks: the centre", {}, 3, 2.8, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(withClicks(c.clicks));
        m->setZoomLevel(2.2);
        m->setZoomHold(0.8);
        ZoomTrack track;
        track.keyframes = {ZoomKeyframe{QUuid::createUuid(), c.time, 1, 2}, ZoomKeyframe{QUuid::createUuid(), 19.5, 1, 2}};
        m->setZoomTrack(track);
        seek(*m, c.at);
        QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
        m->addZoomAtPlayhead();
        m->addZoomAtPlayhead();
        const auto& keys = m->zoomTrack().keyframes;
        ASSERT_EQ(keys.size(), 4u);
        EXPECT_GE(previews.count(), 1);
        // The existing move of that time first, then the two new ones in the
        // order they were made, then the later move.
        EXPECT_EQ(keys[0].id, track.keyframes[0].id);
        EXPECT_EQ(keys[3].id, track.keyframes[1].id);
        EXPECT_NE(keys[1].id, keys[2].id);
        for (size_t i : {size_t(1), size_t(2)}) {
            EXPECT_NEAR(keys[i].time, c.time, 1e-9);
            EXPECT_EQ(keys[i].center, c.center);
            EXPECT_EQ(keys[i].level, 2.2);
            EXPECT_EQ(keys[i].hold, 0.8);
        }
    }
}

// Level and Hold rebuild the moves from the clicks on every change the user
// makes, dropping moves made by hand, never for the value first shown;
// without a duration there is nothing to rebuild.
TEST_F(ZoomTest, LevelAndHoldRebuildFromTheClicks) {
    auto m = model(withClicks({{2, 0.2, 0.2}, {8, 0.8, 0.8}}));
    m->setZoomEnabled(true);
    ASSERT_EQ(m->zoomTrack().keyframes.size(), 2u);
    seek(*m, 15);
    m->addZoomAtPlayhead();
    ASSERT_EQ(m->zoomTrack().keyframes.size(), 3u);
    QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
    ZoomSection section(*m);
    show(section);
    EXPECT_EQ(previews.count(), 0);
    EXPECT_EQ(section.level()->valueText(), QString::fromUtf8("2.0\u00d7"));
    EXPECT_EQ(section.hold()->valueText(), "1.6s");
    EXPECT_EQ(section.countText()->text(), "3 moves");

    const QRectF track = section.level()->track();
    QTest::mousePress(section.level(), Qt::LeftButton, {},
                      QPoint(int(std::lround(section.level()->xFor(2.5))), int(track.center().y())));
    QTest::mouseRelease(section.level(), Qt::LeftButton, {},
                        QPoint(int(std::lround(section.level()->xFor(2.5))), int(track.center().y())));
    EXPECT_NEAR(m->zoomLevel(), 2.5, 0.05);
    ASSERT_EQ(m->zoomTrack().keyframes.size(), 2u);
    for (const ZoomKeyframe& k : m->zoomTrack().keyframes) EXPECT_EQ(k.level, m->zoomLevel());
    EXPECT_EQ(section.countText()->text(), "2 moves");
    EXPECT_GE(previews.count(), 1);

    section.hold()->setFocus();
    QTest::keyClick(section.hold(), Qt::Key_Right);
    EXPECT_NEAR(m->zoomHold(), 1.646, 1e-9);
    for (const ZoomKeyframe& k : m->zoomTrack().keyframes) EXPECT_GE(k.hold, 1.646 - 1e-9);

    // No duration: the track and the preview stay as they are.
    auto none = model(withClicks({{2, 0.2, 0.2}}), false);
    ASSERT_EQ(none->duration(), 0);
    ZoomTrack hand;
    hand.keyframes = {ZoomKeyframe{}};
    none->setZoomTrack(hand);
    QSignalSpy nonePreviews(none.get(), &VideoEditorModel::previewRequested);
    none->rebuildZoom();
    EXPECT_EQ(none->zoomTrack().keyframes, hand.keyframes);
    EXPECT_EQ(nonePreviews.count(), 0);
}

// The Pointer section: size and smoothing for studio recordings only, a
// note otherwise; ripples disabled with their reason without clicks.
TEST_F(ZoomTest, PointerSection) {
    struct Case {
        const char* name;
        std::optional<RecordingTimeline> timeline;
        bool sliders, ripplesEnabled;
    };
    const Case cases[] = {
        {"studio with clicks", withClicks({{1, 0.5, 0.5}}), true, true},
        {"studio without clicks", withClicks({}), true, false},
        {"not studio", withClicks({{1, 0.5, 0.5}}, false), false, true},
        {"no sidecar", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(c.timeline, false);
        PointerSection section(*m);
        show(section);
        EXPECT_EQ(section.title(), "Pointer");
        EXPECT_EQ(section.sizeSlider()->isVisible(), c.sliders);
        EXPECT_EQ(section.smoothingSlider()->isVisible(), c.sliders);
        EXPECT_EQ(section.studioNote()->isVisible(), !c.sliders);
        EXPECT_TRUE(section.studioNote()->text().startsWith("Turn on Studio mode in Settings, Recording"));
        EXPECT_TRUE(section.ripples()->isVisible());
        EXPECT_EQ(section.ripples()->isEnabled(), c.ripplesEnabled);
        EXPECT_EQ(section.ripples()->detailText()->isVisible(), !c.ripplesEnabled);
        EXPECT_EQ(section.ripples()->detailText()->text(), "No clicks were recorded");
        if (c.sliders) {
            EXPECT_EQ(section.sizeSlider()->valueText(), QString::fromUtf8("1.0\u00d7"));
            EXPECT_EQ(section.smoothingSlider()->valueText(), "60%");
        }
    }
}

// The Zoom section's rows by the switch, the recording and the track: the
// note explains an empty track, Rebuild needs clicks, the count reads.
TEST_F(ZoomTest, ZoomSectionRows) {
    struct Case {
        const char* name;
        std::optional<RecordingTimeline> timeline;
        size_t moves;
        bool follow;
        QString note; // empty: none shown
        QString count;
    };
    RecordingTimeline untracked = withClicks({}, true, false);
    untracked.clicksTracked = false;
    const Case cases[] = {
        {"clicks, every move removed", withClicks({{1, 0.5, 0.5}}), 0, true,
         "No moves. Press Rebuild, or park the playhead and add one.", "No moves"},
        {"no sidecar", std::nullopt, 0, false,
         "This recording has no click track. It was made before auto zoom existed, or it was a window recording. "
         "Park the playhead and press Add at Playhead to place zooms yourself.",
         "No moves"},
        {"no clicks inside the area", withClicks({}), 0, true,
         "No clicks happened inside the recorded area. Park the playhead and press Add at Playhead to place a zoom "
         "yourself.",
         "No moves"},
        {"clicks could not be seen", untracked, 0, false,
         "No clicks could be recorded: this X server does not report clicks. You can still add zooms by hand.",
         "No moves"},
        {"one move", withClicks({{1, 0.5, 0.5}}), 1, true, {}, "1 move"},
        {"three moves, no clicks", withClicks({}), 3, true, {}, "3 moves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(c.timeline, false);
        ZoomTrack track;
        track.keyframes.resize(c.moves);
        m->setZoomTrack(track);
        m->setZoomEnabled(false);
        ZoomSection section(*m);
        show(section);
        EXPECT_EQ(section.title(), "Zoom");
        // Off: only the line that says what zoom does.
        EXPECT_TRUE(section.offText()->isVisible());
        EXPECT_EQ(static_cast<QLabel*>(section.offText())->text(), "Zoom smoothly toward each click.");
        for (QWidget* w : {static_cast<QWidget*>(section.followPointer()), static_cast<QWidget*>(section.level()),
                           static_cast<QWidget*>(section.hold()), static_cast<QWidget*>(section.addButton()),
                           static_cast<QWidget*>(section.note())})
            EXPECT_FALSE(w->isVisible());
        // On through the header switch.
        QTest::mouseClick(section.enabledSwitch(), Qt::LeftButton);
        ASSERT_TRUE(m->zoomEnabled());
        TestSupport::spin(10);
        EXPECT_FALSE(section.offText()->isVisible());
        EXPECT_EQ(section.followPointer()->isVisible(), c.follow);
        EXPECT_TRUE(section.level()->isVisible());
        EXPECT_TRUE(section.addButton()->isEnabled());
        const bool clicks = !m->clicks().empty();
        EXPECT_EQ(section.rebuildButton()->isEnabled(), clicks);
        EXPECT_EQ(section.rebuildButton()->toolTip(),
                  clicks ? "Make the moves again from the clicks" : "This recording has no clicks");
        EXPECT_EQ(section.countText()->text(), c.count);
        EXPECT_EQ(section.note()->isVisible(), !c.note.isEmpty());
        if (!c.note.isEmpty()) EXPECT_EQ(section.note()->text(), c.note);
        // No row asks for a permission: nothing on this system would grant it.
        for (QAbstractButton* b : section.findChildren<QAbstractButton*>())
            EXPECT_FALSE(b->text().contains("Grant")) << qPrintable(b->text());
        // Add at Playhead puts a move in and the note goes.
        QTest::mouseClick(section.addButton(), Qt::LeftButton);
        EXPECT_EQ(m->zoomTrack().keyframes.size(), c.moves + 1);
        EXPECT_EQ(section.countText()->text(), ZoomSection::moveCount(qsizetype(c.moves + 1)));
        EXPECT_FALSE(section.note()->isVisible());
    }
}

// The window's inspector carries both sections in their slots.
TEST_F(ZoomTest, InspectorSlotsTakeTheSections) {
    auto m = model(withClicks({{1, 0.5, 0.5}}), false);
    VideoInspector inspector(*m);
    inspector.setSection(VideoInspector::Section::pointer, new PointerSection(*m));
    inspector.setSection(VideoInspector::Section::zoom, new ZoomSection(*m));
    EXPECT_NE(inspector.section(VideoInspector::Section::pointer)->findChild<PointerSection*>(), nullptr);
    EXPECT_NE(inspector.section(VideoInspector::Section::zoom)->findChild<ZoomSection*>(), nullptr);
}

} // namespace inZoomSectionTest

// The editor's root view offscreen: its columns at the smallest size, the
// studio badge, and the time readout.

#include "Main/ThemeViews.h"
#include "Platform/MovieFixtures.h"
#include "Recording/PlayerView.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

namespace inVideoEditorViewTest {

TEST(VideoEditorView, TimeStringTruncatesToTenths) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00.0"}, Case{59.96, "0:59.9"}, Case{60, "1:00.0"}, Case{83.46, "1:23.4"},
                          Case{125, "2:05.0"}, Case{3600, "60:00.0"}, Case{-0.5, "0:00.0"},
                          Case{std::nan(""), "0:00.0"}, Case{-INFINITY, "0:00.0"}, Case{INFINITY, "0:00.0"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(VideoEditorView::timeString(c.seconds), c.text);
    }
    // Beyond any movie, still a number of minutes.
    EXPECT_TRUE(VideoEditorView::timeString(1e300).endsWith(":40.0"));
}

// At its smallest the view keeps the inspector's width and gives the stage
// what is left; the badge shows for a studio recording only and lets the
// mouse through.
TEST(VideoEditorView, ColumnsAndBadge) {
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    const QString movie = MovieFixtures::scratchFolder("editor-view") + "/none.mp4";
    for (bool studio : {false, true}) {
        SCOPED_TRACE(studio);
        RecordingTimeline timeline;
        timeline.studio = studio;
        auto model = VideoEditorModel::create(movie, timeline);
        VideoEditorView view(*model);
        auto* card = new QWidget;
        card->setFixedHeight(120);
        view.setTimelineCard(card);
        view.resize(VideoEditorView::kMinimumSize);
        view.show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isVisible(); }));
        EXPECT_EQ(view.minimumSize(), QSize(900, 600));
        EXPECT_EQ(view.inspectorSlot()->width(), 330);
        EXPECT_EQ(view.inspectorSlot()->geometry().right(), 899);
        EXPECT_EQ(view.timelineSlot()->height(), 120);
        const QRect stage = view.stage()->geometry();
        EXPECT_EQ(stage.topLeft(), QPoint(16, 16));
        EXPECT_EQ(stage.right(), view.inspectorSlot()->x() - 12 - 1);
        EXPECT_EQ(view.timelineSlot()->y(), stage.bottom() + 1 + 12);
        EXPECT_EQ(view.timelineSlot()->geometry().bottom(), 600 - 16 - 1);
        // The player inside the stage.
        EXPECT_EQ(view.stage()->playerView()->geometry(), QRect(QPoint(10, 10), stage.size() - QSize(20, 20)));
        StatusPill* badge = view.stage()->badge();
        EXPECT_EQ(badge->isVisible(), studio);
        EXPECT_EQ(badge->pos(), QPoint(18, 18));
        EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        if (studio) EXPECT_EQ(view.stage()->childAt(QPoint(30, 25)), view.stage()->playerView());
        EXPECT_TRUE(TestSupport::waitUntil([&] { return model->isLoaded(); }, 10000));
    }
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

} // namespace inVideoEditorViewTest

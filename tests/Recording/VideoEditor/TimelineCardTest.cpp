// The timeline card offscreen: the trim slider's thumbs against a table of
// drags, the strips' marks (where, how wide, labelled or not, bad times),
// the header's texts, and which tracks show.

#include "Main/Brand.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/SystemSymbols.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditorModel.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace inTimelineCardTest {

using namespace MovieFixtures;

namespace {

struct TimelineCardTest : ::testing::Test {
    FakeAppearance appearance{Appearance::Scheme::light};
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
    static std::shared_ptr<VideoEditorModel> model(double duration) {
        auto m = VideoEditorModel::create(scratchFolder("timeline-card") + "/none.mp4", std::nullopt);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 10000));
        m->setDuration(duration);
        m->setTrimEnd(duration);
        return m;
    }
};

// A slider over plain values, 412 wide: a 400-point axis from x = 6.
struct Slider {
    double start, end, duration;
    std::vector<double> scrubs;
    TrimRangeSlider view{Binding<double>{[this] { return start; }, [this](const double& v) { start = v; }, {}},
                         Binding<double>{[this] { return end; }, [this](const double& v) { end = v; }, {}},
                         [this] { return duration; }, [this](double t) { scrubs.push_back(t); }};
    Slider(double s, double e, double d) : start(s), end(e), duration(d) {
        view.resize(412, 26);
        view.show();
    }
    double x(double t) const { return 6 + 400 * t / std::max(duration, 0.01); }
    void drag(TrimRangeSlider::Thumb thumb, std::vector<double> xs) {
        const QRectF r = view.thumbRect(thumb);
        QTest::mousePress(&view, Qt::LeftButton, {}, r.center().toPoint());
        for (double to : xs) QTest::mouseMove(&view, QPoint(int(std::lround(to)), 13));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(int(std::lround(xs.empty() ? r.center().x() : xs.back())), 13));
    }
};

} // namespace

// Every drag of a thumb: where it stops, what it writes, and that each
// change is sought at once.
TEST_F(TimelineCardTest, ThumbDrags) {
    using Thumb = TrimRangeSlider::Thumb;
    struct Case {
        const char* name;
        double start, end, duration;
        Thumb thumb;
        double toTime; // where the pointer ends, as a time on the axis
        double expectStart, expectEnd;
    };
    const Case cases[] = {
        {"start past the end", 1, 6, 10, Thumb::start, 9, 5.9, 6},
        {"end before the start", 4, 8, 10, Thumb::end, 1, 4, 4.1},
        {"start past the leading edge", 3, 8, 10, Thumb::start, -4, 0, 8},
        {"end past the trailing edge", 3, 8, 10, Thumb::end, 14, 3, 10},
        {"start within the range", 2, 8, 10, Thumb::start, 5, 5, 8},
        {"a 0.05 s clip: start", 0, 0.05, 0.05, Thumb::start, 0.03, 0, 0.05},
        {"a 0.05 s clip: end", 0, 0.05, 0.05, Thumb::end, 0, 0, 0.05},
        {"no duration", 0, 0, 0, Thumb::end, 0.5, 0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slider s(c.start, c.end, c.duration);
        s.drag(c.thumb, {s.x(c.toTime) + 20, s.x(c.toTime)});
        EXPECT_NEAR(s.start, c.expectStart, 1e-9);
        EXPECT_NEAR(s.end, c.expectEnd, 1e-9);
        ASSERT_FALSE(s.scrubs.empty());
        EXPECT_EQ(s.scrubs.back(), c.thumb == Thumb::start ? s.start : s.end);
        for (double t : s.scrubs) {
            EXPECT_GE(t, 0);
            EXPECT_LE(t, std::max(c.duration, 0.01));
        }
    }
}

// A press on a thumb without moving sets the value from where the pointer
// is and seeks there; presses on the track or the range away from the
// thumbs do nothing.
TEST_F(TimelineCardTest, PressesAndClicks) {
    Slider s(2, 8, 10);
    const QRectF startThumb = s.view.thumbRect(TrimRangeSlider::Thumb::start);
    EXPECT_EQ(startThumb, QRectF(s.x(2) - 6, 2, 12, 22));
    QTest::mousePress(&s.view, Qt::LeftButton, {}, QPoint(int(s.x(2)) + 4, 13));
    EXPECT_NEAR(s.start, (int(s.x(2)) + 4 - 6) / 400.0 * 10, 1e-9);
    ASSERT_EQ(s.scrubs.size(), 1u);
    EXPECT_EQ(s.scrubs[0], s.start);
    QTest::mouseRelease(&s.view, Qt::LeftButton, {}, QPoint(int(s.x(2)) + 4, 13));
    const double start = s.start;
    for (double t : {5.0, 0.5, 9.5}) {
        QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(int(s.x(t)), 13));
        QTest::mouseMove(&s.view, QPoint(int(s.x(t)) + 30, 13));
    }
    EXPECT_EQ(s.start, start);
    EXPECT_EQ(s.end, 8);
    EXPECT_EQ(s.scrubs.size(), 1u);
    // The range is drawn in the brand gradient between the thumbs; none when
    // the end is before the start.
    const QImage picture = s.view.grab().toImage();
    const QColor mid = picture.pixelColor(QPoint(int(s.x(5) * picture.devicePixelRatio()), int(13 * picture.devicePixelRatio())));
    EXPECT_GT(mid.blue(), 200);
    s.end = 1;
    EXPECT_EQ(s.view.rangeRect().width(), 0);
}

// Marks at w·t/d; zoom marks at least 6 wide with their level only above
// 34, caption marks at least 4; a duration of 0 is drawn on 0.01; bad
// times give no mark and no NaN, and marks stay inside the strip.
TEST_F(TimelineCardTest, StripMarks) {
    auto m = model(10);
    TimelineCard card(*m);
    m->setZoomEnabled(true);
    ZoomTrack track;
    track.keyframes = {ZoomKeyframe{QUuid::createUuid(), 1, 1.1, 2},    // 2 s: wide, labelled
                       ZoomKeyframe{QUuid::createUuid(), 5, -0.8, 2},   // 0.1 s: at least 6
                       ZoomKeyframe{QUuid::createUuid(), 8, -0.05, 1.5}, // 0.85 s: 34 at w = 400, no label
                       ZoomKeyframe{QUuid::createUuid(), NAN, 1, 2},
                       ZoomKeyframe{QUuid::createUuid(), -3, 1, 2},      // ends before the start
                       ZoomKeyframe{QUuid::createUuid(), 9.5, 1, 2}};    // runs past the end
    m->setZoomTrack(track);
    m->setCaptions({CaptionLine{QUuid::createUuid(), 2, 4, "Hello there"},
                    CaptionLine{QUuid::createUuid(), 6, 6.01, "Short"},
                    CaptionLine{QUuid::createUuid(), 7, 6, "Inverted"},
                    CaptionLine{QUuid::createUuid(), -1, -0.5, "Before"},
                    CaptionLine{QUuid::createUuid(), 3, INFINITY, "Endless"}});
    // 8 of card margin and 6 of row margin each side, 24 for the symbol.
    card.resize(452, card.sizeHint().height());
    card.show();
    TestSupport::spin(20);
    ZoomStrip* zoom = card.zoomStrip();
    CaptionStrip* captions = card.captionStrip();
    ASSERT_EQ(zoom->width(), 400);
    ASSERT_EQ(captions->width(), 400);
    // The strip's axis starts 24 after the slider's and ends with it.
    EXPECT_EQ(zoom->mapTo(&card, QPoint()).x(), card.slider()->mapTo(&card, QPoint(6, 0)).x() + 24);
    EXPECT_EQ(zoom->mapTo(&card, QPoint(400, 0)).x(), card.slider()->mapTo(&card, QPoint(card.slider()->width() - 6, 0)).x());

    const std::vector<TimelineMark> z = zoom->marks();
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[0].rect, QRectF(40, 0, 80, 20));
    EXPECT_EQ(z[1].rect, QRectF(200, 0, 6, 20));
    EXPECT_NEAR(z[2].rect.width(), 34, 1e-9);
    EXPECT_EQ(z[2].rect.left(), 320);
    EXPECT_EQ(z[3].index, 5);
    EXPECT_EQ(z[3].rect, QRectF(380, 0, 20, 20));
    EXPECT_EQ(ZoomStrip::levelText(2), "2.0\u00D7");
    // Labels: white text on the wide mark only.
    auto whiteIn = [](const QImage& image, QRectF r) {
        const double dpr = image.devicePixelRatio();
        for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
            for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x)
                if (qGray(image.pixel(x, y)) > 240) return true;
        return false;
    };
    const QImage zoomPicture = zoom->grab().toImage();
    EXPECT_TRUE(whiteIn(zoomPicture, z[0].rect));
    EXPECT_FALSE(whiteIn(zoomPicture, z[2].rect));
    // The mark's fill runs from amber to coral.
    const QColor fill = zoomPicture.pixelColor(QPoint(int(60 * zoomPicture.devicePixelRatio()), int(10 * zoomPicture.devicePixelRatio())));
    EXPECT_GT(fill.red(), 200);

    const std::vector<TimelineMark> c = captions->marks();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].rect, QRectF(80, 0, 79, 20));
    EXPECT_EQ(c[1].rect, QRectF(240, 0, 4, 20));
    EXPECT_EQ(c[2].rect, QRectF(280, 0, 4, 20)); // inverted: the least width
    EXPECT_EQ(captions->toolTipOf(0), "Hello there");
    EXPECT_EQ(zoom->toolTipOf(0), "Click to jump here, Alt+click to remove this zoom");
    for (const auto& mark : z) EXPECT_TRUE(QRectF(0, 0, 400, 20).contains(mark.rect));

    // A duration of 0 is drawn on 0.01; a huge one leaves the marks at
    // their least widths.
    m->setDuration(0);
    ASSERT_EQ(card.slider()->axisWidth(), 424);
    EXPECT_EQ(card.slider()->xFor(0.005), 6 + 212);
    ZoomTrack early;
    early.keyframes = {ZoomKeyframe{QUuid::createUuid(), 0.0025, 0, 2}};
    m->setZoomTrack(early);
    ASSERT_EQ(zoom->marks().size(), 1u);
    EXPECT_EQ(zoom->marks()[0].rect.left(), 100);
    m->setZoomTrack(track);
    m->setDuration(1e300);
    for (const auto& mark : zoom->marks()) EXPECT_EQ(mark.rect.width(), 6);
    for (const auto& mark : captions->marks()) EXPECT_EQ(mark.rect.width(), 4);
    m->setDuration(NAN);
    EXPECT_TRUE(std::isfinite(card.slider()->rangeRect().left()));
    EXPECT_TRUE(std::isfinite(card.slider()->thumbRect(TrimRangeSlider::Thumb::end).left()));
    card.grab();
}

// The header's texts; the tracks come and go with zoom and captions.
TEST_F(TimelineCardTest, HeaderAndTracks) {
    auto m = model(83.4);
    TimelineCard card(*m);
    card.resize(600, card.sizeHint().height());
    card.show();
    m->setTrimStart(1.25);
    m->setTrimEnd(62.5);
    EXPECT_EQ(card.header()->rangeText(), "0:01.2  to  1:02.5");
    EXPECT_EQ(card.header()->lengthText(), "1:01.2");
    m->setTrimEnd(0.5);
    EXPECT_EQ(card.header()->lengthText(), "0:00.0");
    EXPECT_EQ(card.slider()->rangeRect().width(), 0);

    TestSupport::spin(10);
    const int bare = card.sizeHint().height();
    EXPECT_FALSE(card.zoomRow()->isVisibleTo(&card));
    EXPECT_FALSE(card.captionRow()->isVisibleTo(&card));
    // Keyframes without zoom on: no track; zoom on without keyframes: an
    // empty one.
    ZoomTrack track;
    track.keyframes = {ZoomKeyframe{QUuid::createUuid(), 1, 1, 2}};
    m->setZoomTrack(track);
    EXPECT_FALSE(card.zoomRow()->isVisibleTo(&card));
    m->setZoomEnabled(true);
    m->setZoomTrack({});
    EXPECT_TRUE(card.zoomRow()->isVisibleTo(&card));
    TestSupport::spin(10);
    EXPECT_EQ(card.sizeHint().height(), bare + 9 + 20);
    m->setCaptions({CaptionLine{QUuid::createUuid(), 0, 1, "a"}});
    EXPECT_TRUE(card.captionRow()->isVisibleTo(&card));
    TestSupport::spin(10);
    EXPECT_EQ(card.sizeHint().height(), bare + 2 * (9 + 20));
    m->setZoomEnabled(false);
    m->setCaptions({});
    EXPECT_FALSE(card.zoomRow()->isVisibleTo(&card));
    EXPECT_FALSE(card.captionRow()->isVisibleTo(&card));
}

// "Remove Zoom" in a mark's menu removes that zoom and seeks nowhere.
TEST_F(TimelineCardTest, RemoveZoomFromTheMenu) {
    auto m = model(10);
    m->setZoomEnabled(true);
    ZoomTrack track;
    const ZoomKeyframe keep{QUuid::createUuid(), 1, 1, 2}, drop{QUuid::createUuid(), 6, 1, 2};
    track.keyframes = {keep, drop};
    m->setZoomTrack(track);
    TimelineCard card(*m);
    card.resize(440, card.sizeHint().height());
    card.show();
    TestSupport::spin(20);
    ZoomStrip* zoom = card.zoomStrip();
    const QPoint at = zoom->marks()[1].rect.center().toPoint();
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) offered << a->text();
        menu->actions().front()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, zoom->mapToGlobal(at));
    QCoreApplication::sendEvent(zoom, &event);
    EXPECT_EQ(offered, QStringList{"Remove Zoom"});
    ASSERT_EQ(m->zoomTrack().keyframes.size(), 1u);
    EXPECT_EQ(m->zoomTrack().keyframes[0].id, keep.id);
}

} // namespace inTimelineCardTest

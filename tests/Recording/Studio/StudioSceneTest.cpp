#include "Recording/Studio/StudioGeometry.h"
#include "Recording/Studio/StudioScene.h"
#include "Formats/ImageUtils.h"

#include <QBuffer>
#include <QImageReader>
#include <QCryptographicHash>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace inStudioSceneTest {

namespace {

// A source of cells `cell` pixels square, each coloured by its column and
// row (red 20 + 6 c, green 20 + 7 r, blue 0), so a probe of the output tells
// which part of the source it shows.
QImage gridSource(QSize size, int cell) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) row[x] = qRgb(20 + 6 * (x / cell), 20 + 7 * (y / cell), 0);
    }
    return image;
}
QPoint cellOf(QRgb pixel) { return QPoint((qRed(pixel) - 20 + 3) / 6, (qGreen(pixel) - 20 + 3) / 7); }

// A pointer image: a magenta square of 8 × 8 pixels.
CursorShape magentaPointer(double points) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    return {*ImageUtils::pngData(image), points, points, 0, 0};
}

TEST(StudioSceneTest, WorkedExample) {
    StudioStyle style;
    style.background = "white";
    style.shape = VideoShape::wide;
    const QSizeF source(2880, 1800);
    const QSize render = style.renderSize(source);
    ASSERT_EQ(render, QSize(2880, 1620));
    EXPECT_EQ(StudioGeometry::paddedRect(style, render), QRectF(97.2, 97.2, 2685.6, 1425.6));
    EXPECT_EQ(StudioGeometry::videoRect(style, source, render), QRectF(299, 97, 2282, 1426));
    EXPECT_NEAR(StudioGeometry::cornerRadius(style, render), 22.68, 1e-9);
    const QRectF video(299, 97, 2282, 1426);
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, std::nullopt), QRectF(2120, 146, 412, 412));
    const QSizeF caption(600, 80);
    EXPECT_NEAR(StudioGeometry::captionOrigin(CaptionPosition::bottom, render, video, caption).y(), 161.8, 1e-9);
    EXPECT_NEAR(StudioGeometry::captionOrigin(CaptionPosition::top, render, video, caption).y(), 1378.2, 1e-9);
    EXPECT_NEAR(StudioGeometry::captionOrigin(CaptionPosition::top, render, video, caption).x(), 1140, 1e-9);

    // Zoomed to 2 at full progress toward the followed pointer at (0.9, 0.1):
    // the top-right quarter of the source.
    RecordingTimeline timeline;
    timeline.cursor = {{0, 0.9, 0.1, 0}};
    timeline.webcam = WebcamInfo{}; // a camera, but no placements
    ZoomTrack zoom;
    zoom.keyframes = {{QUuid::createUuid(), 1, 2, 2, QPointF(0.5, 0.5)}};
    const double held = 1 + ZoomTrack::kRamp + 1; // within the hold
    const StudioScene scene(style, source, render, zoom, timeline, 10, 30, 0, style.backgroundImage(render));
    EXPECT_EQ(scene.videoRect(), video);
    EXPECT_EQ(scene.webcamRect(0), QRectF(2120, 146, 412, 412));
    const QRectF extent(0, 0, 2880, 1800);
    EXPECT_EQ(scene.visibleRect(0, extent), extent);
    EXPECT_EQ(scene.visibleRect(held, extent), QRectF(1440, 900, 1440, 900));

    // The same in pixels, y downwards: the movie's lower-left corner shows
    // the source's centre, its upper-right corner the source's top right.
    const QImage frame = scene.frame(gridSource(QSize(2880, 1800), 120), std::nullopt, held);
    ASSERT_EQ(frame.size(), render);
    EXPECT_EQ(cellOf(frame.pixel(299 + 40, 1620 - 97 - 40)), QPoint(12, 7)); // source (1465, 875)
    EXPECT_EQ(cellOf(frame.pixel(299 + 2282 - 40, 97 + 40)), QPoint(23, 0)); // source (2855, 25)
    // Outside the movie the white backdrop, shaded below the movie.
    EXPECT_EQ(frame.pixel(5, 5), qRgb(255, 255, 255));
    const QColor belowMovie = frame.pixelColor(1440, 1620 - 97 + 20);
    EXPECT_LT(belowMovie.red(), 230);
    EXPECT_EQ(belowMovie.red(), belowMovie.blue());
    // The corner is cut: the backdrop shows in the movie's corner pixel.
    EXPECT_EQ(qRed(frame.pixel(299, 1620 - 97 - 1426)), qBlue(frame.pixel(299, 1620 - 97 - 1426)));
}

// The frame cases: a 960 × 600 source in a 960 × 540 wide output without a
// background, so the movie stands at (48, 0, 864, 540) scaled by 0.9; 16
// source pixels per point; a click at the centre at 1 s; the pointer at
// (0.25, 0.25), a 4-point magenta square with its hot spot at its top left.
struct SceneSetup {
    StudioStyle style;
    std::optional<RecordingTimeline> timeline;
    double timeOffset = 0;
};
SceneSetup standard() {
    SceneSetup s;
    s.style.shape = VideoShape::wide;
    RecordingTimeline t;
    t.clicks = {{1.0, 0.5, 0.5}};
    t.cursor = {{0, 0.25, 0.25, 0}};
    t.cursorShapes = {magentaPointer(4)};
    t.studio = true;
    t.areaWidth = 60;
    s.timeline = t;
    return s;
}

enum class Expect { cell, black, backdrop, ringFull, ringHalf, magenta, darkened };
struct Probe {
    QPoint at; // y downwards
    Expect expect;
    QPoint cell = {}; // the source cell shown (cell, darkened)
};

void check(const QImage& frame, const Probe& probe) {
    SCOPED_TRACE(QString("probe at %1, %2").arg(probe.at.x()).arg(probe.at.y()).toStdString());
    const QRgb p = frame.pixel(probe.at);
    switch (probe.expect) {
    case Expect::cell:
        EXPECT_EQ(qBlue(p), 0);
        EXPECT_EQ(cellOf(p), probe.cell);
        break;
    case Expect::black: EXPECT_EQ(p, qRgb(0, 0, 0)); break;
    case Expect::backdrop: // grey or white, never the blue-less source
        EXPECT_GT(qBlue(p), 60);
        EXPECT_NEAR(qRed(p), qBlue(p), 2);
        break;
    case Expect::ringFull: EXPECT_GT(qBlue(p), 200); break;
    case Expect::ringHalf:
        EXPECT_GT(qBlue(p), 95);
        EXPECT_LT(qBlue(p), 140);
        break;
    case Expect::magenta: EXPECT_EQ(p, qRgb(255, 0, 255)); break;
    case Expect::darkened: {
        const QColor shown(20 + 6 * probe.cell.x(), 20 + 7 * probe.cell.y(), 0);
        EXPECT_NEAR(qRed(p), shown.red() * 0.38, 2);
        EXPECT_NEAR(qGreen(p), shown.green() * 0.38, 2);
        break;
    }
    }
}

TEST(StudioSceneTest, FrameCases) {
    const QImage source = gridSource(QSize(960, 600), 40);
    const QPoint ringNow(556, 270), ringLater(644, 270), pointer(292, 163);
    // What the standard scene shows at an output pixel.
    const auto at = [](QPoint p) {
        return Probe{p, Expect::cell, QPoint(int((p.x() - 48) / 0.9 / 40), int(p.y() / 0.9 / 40))};
    };
    const Probe centre = at(QPoint(480, 270));

    // Two captions at once: the first ("Hi") is shown, the second (far
    // wider) is not. Without a background the caption stands inside the
    // movie, its lower edge 27 pixels above the output's.
    StudioStyle captioned = standard().style;
    captioned.captions = true;
    const QImage hi = *CaptionCache::draw("Hi", QSize(960, 540), captioned);
    const int captionY = 540 - 27 - hi.height() / 2, hiEdge = hi.width() / 2;

    struct Case {
        const char* name;
        std::function<void(SceneSetup&)> change;
        double time;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"ripple as the click happens", {}, 1.0, {{ringNow, Expect::ringFull}, at(ringLater)}},
        {"ripple half way, at half strength", {}, 1.275, {{ringLater, Expect::ringHalf}}},
        {"ripple gone after 0.55 s", {}, 1.55,
         {at(ringNow), at(ringLater)}},
        {"pointer of a studio recording", {}, 0, {{pointer, Expect::magenta}, centre}},
        {"no pointer when it is in the picture", [](SceneSetup& s) { s.timeline->studio = false; }, 0,
         {at(pointer)}},
        {"a negative shape index draws no pointer", [](SceneSetup& s) { s.timeline->cursor[0].shape = -1; }, 0,
         {at(pointer)}},
        {"an undecodable image keeps its slot, drawing nothing",
         [](SceneSetup& s) { s.timeline->cursorShapes.insert(s.timeline->cursorShapes.begin(), {"not a png", 4, 4, 0, 0}); },
         0, {at(pointer)}},
        {"the image after an undecodable one is its own",
         [](SceneSetup& s) {
             s.timeline->cursorShapes.insert(s.timeline->cursorShapes.begin(), {"not a png", 4, 4, 0, 0});
             s.timeline->cursor[0].shape = 1;
         },
         0, {{pointer, Expect::magenta}}},
        {"pointer scale 0.25", [](SceneSetup& s) { s.style.pointerScale = 0.25; }, 0,
         {{pointer - QPoint(22, 22), Expect::magenta}, at(pointer)}},
        {"time offset 3",
         [](SceneSetup& s) {
             s.timeline->clicks[0].time = 3;
             s.timeOffset = 3;
         },
         0, {{ringNow, Expect::ringFull}}},
        {"no timeline", [](SceneSetup& s) { s.timeline.reset(); }, 1.0,
         {at(ringNow), at(pointer), centre}},
        {"no background: fitted over black, square corners despite the shadow", [](SceneSetup& s) { s.style.shadow = true; },
         5, {{QPoint(10, 270), Expect::black}, {QPoint(48, 0), Expect::cell, {0, 0}}, {QPoint(911, 539), Expect::cell, {23, 14}}}},
        {"a background pads, rounds and shades", [](SceneSetup& s) { s.style.background = "white"; }, 5,
         {{QPoint(99, 32), Expect::backdrop}, {QPoint(10, 10), Expect::backdrop}, centre}},
        {"background none still pads over black", [](SceneSetup& s) { s.style.background = "none"; }, 5,
         {{QPoint(10, 10), Expect::black}, {QPoint(40, 270), Expect::black}, centre}},
        {"follow framing without samples: a fixed centred crop",
         [](SceneSetup& s) {
             s.style.framing = VideoFraming::follow;
             s.timeline->cursor.clear();
         },
         5, {{QPoint(480, 15), Expect::cell, {12, 1}}, {QPoint(480, 525), Expect::cell, {12, 13}}, {QPoint(2, 270), Expect::cell, {0, 7}}}},
        {"overlapping captions: only the first",
         [&](SceneSetup& s) {
             s.style = captioned;
             s.timeline->captions = {{QUuid::createUuid(), 4, 6, "Hi"},
                                     {QUuid::createUuid(), 4, 6, "A much longer caption that is not shown"}};
         },
         5,
         {{QPoint(480 - hiEdge + 3, captionY), Expect::darkened, at(QPoint(480 - hiEdge + 3, captionY)).cell},
          at(QPoint(480 + hiEdge + 20, captionY))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneSetup setup = standard();
        if (c.change) c.change(setup);
        const QSize render = setup.style.renderSize(source.size());
        ASSERT_EQ(render, QSize(960, 540));
        const StudioScene scene(setup.style, source.size(), render, std::nullopt, setup.timeline, 10, 30,
                                setup.timeOffset, setup.style.backgroundImage(render));
        const QImage frame = scene.frame(source, std::nullopt, c.time);
        ASSERT_EQ(frame.size(), render);
        ASSERT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
        for (const Probe& probe : c.probes) check(frame, probe);
    }
}

TEST(StudioSceneTest, RipplesGrowAndFade) {
    // 12 then 26 points across, times 16 pixels per point, times 0.9.
    const QRectF extent(0, 0, 960, 600), video(48, 0, 864, 540);
    struct Case {
        double t;
        double diameter; // 0: none
        double opacity;
    };
    for (const Case& c : std::vector<Case>{{1.0, 12 * 16 * 0.9, 1}, {1.275, 26 * 16 * 0.9, 0.5}, {1.55, 0, 0},
                                           {0.99, 0, 0}}) {
        SCOPED_TRACE(c.t);
        const auto ripple = StudioGeometry::ripple({1.0, 0.5, 0.5}, c.t, extent, extent, video, 16);
        ASSERT_EQ(bool(ripple), c.diameter > 0);
        if (!ripple) continue;
        EXPECT_NEAR(ripple->rect.width(), c.diameter, 1e-9);
        EXPECT_NEAR(ripple->opacity, c.opacity, 1e-9);
        EXPECT_NEAR(ripple->rect.center().x(), 480, 1e-9);
    }
}

TEST(StudioSceneTest, ViewsAndBubbles) {
    StudioStyle style;
    const QRectF extent(0, 0, 960, 600);
    // Aspects within 0.01 are shown whole (stretched); beyond, cropped.
    EXPECT_EQ(StudioGeometry::visibleRect(style, QRectF(0, 0, 963, 600), extent, std::nullopt, {}), extent);
    EXPECT_EQ(StudioGeometry::visibleRect(style, QRectF(0, 0, 980, 600), extent, std::nullopt, {}).height(),
              960 / (980.0 / 600));
    // A zoom at the edge stops there: the pointer stands off-centre.
    const ZoomState zoom{2, QPointF(0.5, 0.5), 1};
    EXPECT_EQ(StudioGeometry::visibleRect(style, QRectF(0, 0, 960, 600), extent, QPointF(0.99, 0.99), zoom),
              QRectF(480, 0, 480, 300));
    style.followPointer = false;
    EXPECT_EQ(StudioGeometry::visibleRect(style, QRectF(0, 0, 960, 600), extent, QPointF(0.99, 0.99), zoom),
              QRectF(240, 150, 480, 300));

    // Bubbles: 18 % of the movie's width without placements, bottom right;
    // within 8 % and 60 % of the shorter side.
    const QRectF video(100, 50, 1000, 600);
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, std::nullopt), QRectF(1100 - 21 - 180, 50 + 21, 180, 180));
    style.webcamScale = 100;
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, std::nullopt).width(), 360);
    style.webcamScale = 0;
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, std::nullopt).width(), 48);
    style.webcamScale = 1;
    style.webcamCorner = WebcamCorner::topLeft;
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, std::nullopt), QRectF(121, 650 - 21 - 180, 180, 180));
    // Where it stood: its top-left corner at (0.1, 0.2) of the area, 0.2 wide.
    style.webcamCorner = WebcamCorner::recorded;
    EXPECT_EQ(StudioGeometry::webcamRect(style, video, WebcamPlacement{0, 0.1, 0.2, 0.2}),
              QRectF(200, 650 - 120 - 200, 200, 200));
}

TEST(StudioSceneTest, BadInputStillGivesFrames) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const QImage source = gridSource(QSize(320, 200), 20);
    struct Case {
        const char* name;
        std::function<void(SceneSetup&)> change;
        double time;
    };
    const std::vector<Case> cases = {
        {"numbers not finite",
         [&](SceneSetup& s) {
             s.style.padding = nan;
             s.style.cornerRadius = inf;
             s.style.pointerScale = -inf;
             s.style.pointerSmoothing = nan;
             s.style.captionScale = nan;
             s.style.webcamScale = inf;
             s.timeOffset = nan;
         },
         nan},
        {"huge numbers",
         [&](SceneSetup& s) {
             s.style.padding = 1e300;
             s.style.cornerRadius = 1e300;
             s.style.pointerScale = 1e300;
             s.style.pointerSmoothing = 1e300;
             s.style.captionScale = 1e300;
             s.timeOffset = 1e300;
         },
         1e300},
        {"area width zero", [](SceneSetup& s) { s.timeline->areaWidth = 0; }, 1},
        {"area width not a number", [&](SceneSetup& s) { s.timeline->areaWidth = nan; }, 1},
        {"area width just over one", [&](SceneSetup& s) { s.timeline->areaWidth = 1.0000001; }, 1},
        {"positions far away", [&](SceneSetup& s) {
             s.timeline->cursor[0].x = 1e300;
             s.timeline->clicks[0].y = -1e300;
         }, 1},
        {"time not finite", {}, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneSetup setup = standard();
        setup.style.background = "glassOcean";
        setup.style.captions = true;
        setup.timeline->captions = {{QUuid::createUuid(), 0, inf, "A caption"}};
        if (c.change) c.change(setup);
        ZoomTrack zoom;
        zoom.keyframes = {{QUuid::createUuid(), 0, 1e9, 1e300, QPointF(nan, inf)}};
        const QSize render(320, 180);
        const StudioScene scene(setup.style, source.size(), render, zoom, setup.timeline, 10, nan, setup.timeOffset,
                                setup.style.backgroundImage(render));
        EXPECT_EQ(scene.frame(source, std::nullopt, c.time).size(), render);
        EXPECT_EQ(scene.frame(source, QImage(), 0.5).size(), render);
        if (!(setup.timeline->areaWidth > 1)) EXPECT_EQ(scene.pixelsPerPoint(), 2);
    }
    // No source frame at all: the backdrop.
    const StudioScene scene(StudioStyle(), QSizeF(0, 0), QSize(0, 0), std::nullopt, std::nullopt, 0, 0, 0, std::nullopt);
    EXPECT_EQ(scene.frame(QImage(), std::nullopt, 0).size(), QSize(2, 2));
    EXPECT_EQ(scene.pixelsPerPoint(), 2);
}

TEST(StudioSceneTest, PointerImagesAreDecodedWithinALimit) {
    // A PNG declaring 50,000 × 50,000 pixels keeps its slot, empty: the
    // pointer is not drawn while that shape is current.
    QByteArray huge = magentaPointer(4).png;
    const int ihdr = int(huge.indexOf("IHDR")) + 4;
    const auto putBigEndian = [&](int at, quint32 v) {
        for (int b = 0; b < 4; ++b) huge[at + b] = char((v >> (24 - 8 * b)) & 0xff);
    };
    putBigEndian(ihdr, 50000);
    putBigEndian(ihdr + 4, 50000);
    // The chunk's CRC over its type and data, so the header reads as valid.
    quint32 crc = 0xffffffff;
    for (int i = ihdr - 4; i < ihdr + 13; ++i) {
        crc ^= quint8(huge[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    putBigEndian(ihdr + 13, ~crc);
    QBuffer header(&huge);
    QImageReader declared(&header);
    ASSERT_EQ(declared.size(), QSize(50000, 50000));
    SceneSetup setup = standard();
    setup.timeline->cursorShapes = {{huge, 4, 4, 0, 0}, magentaPointer(4)};
    const QImage source = gridSource(QSize(960, 600), 40);
    const StudioScene scene(setup.style, source.size(), QSize(960, 540), std::nullopt, setup.timeline, 10, 30, 0,
                            std::nullopt);
    EXPECT_EQ(scene.frame(source, std::nullopt, 0).pixel(292, 163), qRgb(20 + 6 * 6, 20 + 7 * 4, 0));
}

TEST(StudioSceneTest, ThreadsDrawWhatOneThreadDraws) {
    StudioStyle style;
    style.background = "glassTarnwick";
    style.shape = VideoShape::wide;
    style.captions = true;
    RecordingTimeline timeline = standard().timeline.value();
    timeline.cursor = {{0, 0.1, 0.1, 0}, {4, 0.9, 0.8, 0}, {8, 0.3, 0.6, 0}};
    timeline.clicks = {{1, 0.5, 0.5}, {3, 0.2, 0.7}, {6, 0.8, 0.3}};
    timeline.captions = {{QUuid::createUuid(), 0, 3, "First words"}, {QUuid::createUuid(), 3, 7, "Second words"}};
    const ZoomTrack zoom = ZoomTrack::automatic(timeline.clicks, 2, 1, 10);
    const QImage source = gridSource(QSize(960, 600), 40);
    const QSize render = style.renderSize(source.size());
    const auto scene = std::make_shared<const StudioScene>(style, source.size(), render, zoom, timeline, 10, 30, 0,
                                                           style.backgroundImage(render));
    QRandomGenerator random(7);
    std::vector<double> times(200);
    for (double& t : times) t = random.bounded(10.0);
    const auto digest = [](const QImage& image) {
        return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                        QCryptographicHash::Sha1);
    };
    std::vector<QByteArray> parallel(times.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (size_t i = k; i < times.size(); i += 8) parallel[i] = digest(scene->frame(source, std::nullopt, times[i]));
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        EXPECT_EQ(digest(scene->frame(source, std::nullopt, times[i])), parallel[i]);
    }
    EXPECT_EQ(scene->captionCache().draws(), 2);
}

// The smaller source a scene can draw from, and that a frame drawn from it
// has its ripple and pointer where and as large as from the whole source.
TEST(StudioSceneTest, ASmallerSourceDrawsTheSameScene) {
    const QImage source = gridSource(QSize(960, 600), 40);
    struct Case {
        const char* name;
        std::function<void(SceneSetup&, std::optional<ZoomTrack>&)> change;
        QSize drawSize;
    };
    const std::vector<Case> cases = {
        {"the movie's rectangle in the output", {}, QSize(864, 540)},
        {"a background's padding makes it smaller", [](SceneSetup& s, auto&) { s.style.background = "white"; },
         QSize(762, 476)},
        {"zoomed: the source's own", [](SceneSetup& s, std::optional<ZoomTrack>& z) {
             z = ZoomTrack::automatic(s.timeline->clicks, 2, 1, 10);
         }, QSize()},
        {"a crop that follows the pointer: the source's own",
         [](SceneSetup& s, auto&) { s.style.framing = VideoFraming::follow; }, QSize()},
        {"an output larger than the source: the source's own",
         [](SceneSetup& s, auto&) { s.style.shape = VideoShape::square; }, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneSetup setup = standard();
        std::optional<ZoomTrack> zoom;
        if (c.change) c.change(setup, zoom);
        const QSize render = setup.style.renderSize(source.size());
        const StudioScene scene(setup.style, source.size(), render, zoom, setup.timeline, 10, 30, 0,
                                setup.style.backgroundImage(render));
        EXPECT_EQ(scene.sourceDrawSize(), c.drawSize);
    }

    // The click's ring at full strength and the magenta pointer, from each source.
    SceneSetup setup = standard();
    setup.timeline->cursor = {{0, 0.25, 0.25, 0}};
    const QSize render = setup.style.renderSize(source.size());
    const StudioScene scene(setup.style, source.size(), render, std::nullopt, setup.timeline, 10, 30, 0, std::nullopt);
    const QImage smaller = source.scaled(scene.sourceDrawSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto bounds = [](const QImage& frame, const std::function<bool(QRgb)>& is) {
        QRect r;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (is(frame.pixel(x, y))) r |= QRect(x, y, 1, 1);
        return r;
    };
    const auto ring = [](QRgb p) { return qBlue(p) > 200; };
    const auto magenta = [](QRgb p) { return p == qRgb(255, 0, 255); };
    const QImage whole = scene.frame(source, std::nullopt, 1.0), fromSmaller = scene.frame(smaller, std::nullopt, 1.0);
    for (const auto& [what, is] : {std::pair<const char*, std::function<bool(QRgb)>>{"ring", ring}, {"pointer", magenta}}) {
        SCOPED_TRACE(what);
        const QRect expected = bounds(whole, is), drawn = bounds(fromSmaller, is);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_LE(std::abs(drawn.left() - expected.left()), 1);
        EXPECT_LE(std::abs(drawn.top() - expected.top()), 1);
        EXPECT_LE(std::abs(drawn.width() - expected.width()), 2);
        EXPECT_LE(std::abs(drawn.height() - expected.height()), 2);
    }
}

} // namespace

} // namespace inStudioSceneTest

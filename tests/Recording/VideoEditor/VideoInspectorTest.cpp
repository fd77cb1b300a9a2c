// The inspector column offscreen: its controls (the percent text, a slider
// that never writes back what it shows), the Camera, Background and Frame
// sections against a model whose preview requests are counted, and the
// column's order, scrolling and export bar slot.

#include "Editor/SegmentedControl.h"
#include "Main/Brand.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/PlatformWords.h"
#include "Platform/SystemSymbols.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/CameraSection.h"
#include "Recording/VideoEditor/InspectorControls.h"
#include "Recording/VideoEditor/LookSections.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"

#include <QAbstractButton>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace inVideoInspectorTest {

using namespace MovieFixtures;

namespace {

struct InspectorTest : ::testing::Test {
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

    // A model of a movie that is not there, loaded (duration 0).
    static std::shared_ptr<VideoEditorModel> model(std::optional<RecordingTimeline> timeline = std::nullopt) {
        auto m = VideoEditorModel::create(scratchFolder("inspector") + "/none.mp4", std::move(timeline));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 10000));
        return m;
    }
};

// Shows a widget at a width and lets it lay out.
void show(QWidget& w, int width = 302) {
    w.resize(width, w.sizeHint().height());
    w.show();
    w.resize(width, w.heightForWidth(width) > 0 ? w.heightForWidth(width) : w.sizeHint().height());
    TestSupport::spin(20);
}

void click(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// A slider's value from its knob: the knob's centre is white.
bool knobAt(InspectorSlider& s, double x) {
    const QImage image = s.grab().toImage();
    const double dpr = image.devicePixelRatio();
    return qGray(image.pixel(QPoint(int(x * dpr), int(s.height() / 2.0 * dpr)))) > 235;
}

} // namespace

TEST(InspectorPercent, RoundsHalvesAwayFromZero) {
    struct Case {
        double fraction;
        const char* text;
    };
    for (const Case& c : {Case{0.5, "50%"}, Case{1, "100%"}, Case{0, "0%"}, Case{0.125, "13%"}, Case{0.06, "6%"},
                          Case{0.014 / 0.05, "28%"}, Case{0.05 / 0.05, "100%"}, Case{-0.125, "-13%"},
                          Case{std::nan(""), "\u2013"}, Case{INFINITY, "\u2013"}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(percent(c.fraction), QString::fromUtf8(c.text));
    }
    // The zoom mark's tooltip names the key as this desktop does.
    EXPECT_EQ(platformText(QStringLiteral("Click to jump here, \u2325 click to remove this zoom")),
              "Click to jump here, Alt+click to remove this zoom");
}

// What a slider shows is never written back: an untouched 0.014 stays, also
// past a refresh; a press writes the value under the pointer, the text
// follows the drag, and a press on the title or the value text does nothing.
TEST_F(InspectorTest, SliderWritesOnlyWhatTheUserDoes) {
    double value = 0.014;
    int writes = 0;
    std::function<void()> refresh;
    Binding<double> binding{[&] { return value; },
                            [&](const double& v) {
                                value = v;
                                ++writes;
                                if (refresh) refresh();
                            },
                            [&](QObject*, std::function<void()> r) { refresh = std::move(r); }};
    InspectorSlider slider("Corners", binding, 0, 0.05, [](double v) { return percent(v / 0.05); });
    show(slider);
    EXPECT_EQ(slider.valueText(), "28%");
    refresh();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(value, 0.014);
    EXPECT_TRUE(knobAt(slider, slider.xFor(0.014)));

    const QRectF track = slider.track();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(int(track.left() + track.width() / 2), 11));
    EXPECT_EQ(writes, 1);
    EXPECT_NEAR(value, 0.025, 0.05 / track.width());
    EXPECT_EQ(slider.valueText(), percent(value / 0.05));
    QTest::mouseMove(&slider, QPoint(int(track.right()) + 30, 11));
    EXPECT_EQ(value, 0.05);
    EXPECT_EQ(slider.valueText(), "100%");
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(int(track.right()) + 30, 11));
    const int before = writes;
    click(&slider, QPoint(10, 11));
    click(&slider, QPoint(slider.width() - 5, 11));
    EXPECT_EQ(writes, before);
    // Keys step a hundredth of the range.
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_NEAR(value, 0.0495, 1e-9);
}

// The model's removeZoom: every keyframe with the id goes, the track is
// written back, and a preview is asked for even when nothing matched.
TEST_F(InspectorTest, RemoveZoomTakesEveryKeyframeWithItsId) {
    auto m = model();
    ZoomKeyframe a{QUuid::createUuid(), 1, 0.5, 2};
    ZoomKeyframe b{QUuid::createUuid(), 3, 0.5, 2};
    ZoomTrack track;
    track.keyframes = {a, b, a};
    m->setZoomTrack(track);
    QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
    m->removeZoom(a);
    ASSERT_EQ(m->zoomTrack().keyframes.size(), 1u);
    EXPECT_EQ(m->zoomTrack().keyframes[0].id, b.id);
    EXPECT_EQ(previews.count(), 1);
    m->removeZoom(ZoomKeyframe{});
    EXPECT_EQ(m->zoomTrack().keyframes.size(), 1u);
    EXPECT_EQ(previews.count(), 2);
}

// The camera section on a fresh look, its corner pad and "As recorded",
// the same dot twice (no preview), the size ends, and hiding the camera.
TEST_F(InspectorTest, CameraSection) {
    auto m = model();
    QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
    CameraSection section(*m);
    show(section);
    EXPECT_EQ(section.title(), "Camera");
    EXPECT_TRUE(section.visibleSwitch()->isChecked());
    EXPECT_TRUE(section.asRecorded()->isHighlighted());
    EXPECT_EQ(section.asRecorded()->toolTip(), "Where you placed the bubble while recording");
    EXPECT_EQ(section.sizeSlider()->valueText(), "1.0\u00D7");
    EXPECT_EQ(section.shapePicker()->current(), 0);
    EXPECT_EQ(section.shapePicker()->segment(0)->text(), "Circle");
    EXPECT_FALSE(section.blurToggle()->toggle()->isChecked());
    EXPECT_EQ(section.blurToggle()->detailText()->text(), "Keeps you sharp and softens the room behind you");

    // The dots: 36-point squares in the pad's corners, named by their corner.
    EXPECT_EQ(section.pad()->size(), QSize(116, 74));
    struct Dot {
        WebcamCorner corner;
        const char* name;
        QPoint topLeft;
    };
    for (const Dot& d : {Dot{WebcamCorner::topLeft, "Top left", {0, 0}}, Dot{WebcamCorner::topRight, "Top right", {80, 0}},
                         Dot{WebcamCorner::bottomLeft, "Bottom left", {0, 38}},
                         Dot{WebcamCorner::bottomRight, "Bottom right", {80, 38}}}) {
        SCOPED_TRACE(d.name);
        QAbstractButton* dot = section.pad()->dot(d.corner);
        EXPECT_EQ(dot->geometry(), QRect(d.topLeft, QSize(36, 36)));
        EXPECT_EQ(dot->toolTip(), d.name);
        EXPECT_EQ(dot->accessibleName(), d.name);
    }
    // A click at the edge of the square, away from the circle, counts.
    QAbstractButton* topRight = section.pad()->dot(WebcamCorner::topRight);
    click(topRight, QPoint(2, 2));
    EXPECT_EQ(m->style().webcamCorner, WebcamCorner::topRight);
    EXPECT_FALSE(section.asRecorded()->isHighlighted());
    EXPECT_EQ(previews.count(), 1);
    // Its circle now shows the brand gradient.
    const QImage pad = section.pad()->grab().toImage();
    const QColor dotColour = pad.pixelColor(QPoint(int((80 + 18) * pad.devicePixelRatio()), int(18 * pad.devicePixelRatio())));
    EXPECT_GT(dotColour.blue(), 200);
    EXPECT_GT(dotColour.blue(), dotColour.red() + 60);
    click(topRight);
    EXPECT_EQ(previews.count(), 1) << "the same corner again";
    click(section.asRecorded());
    EXPECT_EQ(m->style().webcamCorner, WebcamCorner::recorded);
    EXPECT_TRUE(section.asRecorded()->isHighlighted());
    EXPECT_EQ(previews.count(), 2);

    // Size slider ends; the shape picker.
    const QRectF track = section.sizeSlider()->track();
    click(section.sizeSlider(), QPoint(int(track.left()) - 3, 11));
    EXPECT_EQ(section.sizeSlider()->valueText(), "0.5\u00D7");
    click(section.sizeSlider(), QPoint(int(track.right()) + 3, 11));
    EXPECT_EQ(section.sizeSlider()->valueText(), "2.5\u00D7");
    EXPECT_EQ(m->style().webcamScale, 2.5);
    section.shapePicker()->segment(1)->click();
    EXPECT_EQ(m->style().webcamShape, WebcamShape::rounded);
    section.blurToggle()->toggle()->click();
    EXPECT_TRUE(m->style().webcamBlur);

    // Hidden: only the text; shown again, the values as they were.
    section.visibleSwitch()->click();
    EXPECT_FALSE(m->style().webcamVisible);
    EXPECT_TRUE(section.hiddenText()->isVisible());
    EXPECT_FALSE(section.pad()->isVisible());
    EXPECT_FALSE(section.sizeSlider()->isVisible());
    EXPECT_FALSE(section.blurToggle()->isVisible());
    section.visibleSwitch()->click();
    EXPECT_FALSE(section.hiddenText()->isVisible());
    EXPECT_TRUE(section.pad()->isVisible());
    EXPECT_EQ(m->style().webcamScale, 2.5);
    EXPECT_EQ(m->style().webcamShape, WebcamShape::rounded);
    EXPECT_TRUE(m->style().webcamBlur);
    EXPECT_EQ(section.shapePicker()->current(), 1);
}

// The swatch grid: fifteen swatches in eight columns, the ring on the
// current backdrop (none for an unknown id), the rows only with a backdrop,
// and the same swatch twice asks for no preview.
TEST_F(InspectorTest, BackgroundSection) {
    auto m = model();
    QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
    BackgroundSection section(*m);
    show(section);
    const QList<BackdropSwatch*>& swatches = section.grid()->swatches();
    ASSERT_EQ(swatches.size(), 15);
    const QStringList help{"No background", "White", "Black", "Ocean", "Sunset", "Forest", "Lavender", "Candy",
                           "Midnight", "Tarnwick", "Glass Ocean", "Glass Sunset", "Glass Lavender", "Glass Candy",
                           "Tarnwick Glass"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(swatches[i]->toolTip(), help[i]) << i;
    // Two rows: eight, then seven, equal squares.
    EXPECT_EQ(swatches[0]->y(), swatches[7]->y());
    EXPECT_GT(swatches[8]->y(), swatches[7]->y());
    EXPECT_EQ(swatches[8]->x(), swatches[0]->x());
    EXPECT_EQ(swatches[3]->width(), swatches[3]->height());
    EXPECT_NEAR(swatches[1]->x() - swatches[0]->x(), section.grid()->cellSide() + 6, 1);

    auto ringed = [&] {
        QList<int> out;
        for (int i = 0; i < 15; ++i)
            if (swatches[i]->isHighlighted()) out << i;
        return out;
    };
    auto rowsShown = [&] {
        return section.padding()->isVisible() && section.corners()->isVisible() && section.shadow()->isVisible();
    };
    EXPECT_EQ(ringed(), QList<int>{0});
    EXPECT_FALSE(section.padding()->isVisible() || section.corners()->isVisible() || section.shadow()->isVisible());

    click(swatches[9]);
    EXPECT_EQ(m->style().background, QString("tarnwick"));
    EXPECT_EQ(ringed(), QList<int>{9});
    EXPECT_TRUE(rowsShown());
    EXPECT_EQ(section.padding()->valueText(), "6%");
    EXPECT_EQ(section.corners()->valueText(), "28%");
    EXPECT_TRUE(section.shadow()->toggle()->isChecked());
    EXPECT_EQ(previews.count(), 1);
    click(swatches[9]);
    EXPECT_EQ(previews.count(), 1) << "the ringed swatch again";
    // The ring eases to the brand's sky over 0.15 s.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return swatches[9]->highlight() == 1; }, 1000));
    const QImage ring = swatches[9]->grab().toImage();
    const QColor edge = ring.pixelColor(QPoint(int(ring.width() / 2), 1));
    EXPECT_LT(colourDistance(edge, Brand::sky()), 40) << edge.name().toStdString();

    click(swatches[14]);
    EXPECT_EQ(m->style().background, QString("glassTarnwick"));
    click(swatches[0]);
    EXPECT_FALSE(m->style().background.has_value());
    EXPECT_FALSE(rowsShown());

    // An id no swatch has: nothing ringed, the rows shown.
    StudioStyle odd = m->style();
    odd.background = QStringLiteral("desktop");
    m->setStyle(odd);
    EXPECT_TRUE(ringed().isEmpty());
    EXPECT_TRUE(rowsShown());
    // The sliders write their fields.
    click(section.padding(), QPoint(int(section.padding()->track().right()) + 2, 11));
    EXPECT_EQ(m->style().padding, 0.2);
    EXPECT_EQ(section.padding()->valueText(), "20%");
    click(section.corners(), QPoint(int(section.corners()->track().right()) + 2, 11));
    EXPECT_EQ(section.corners()->valueText(), "100%");
    section.shadow()->toggle()->click();
    EXPECT_FALSE(m->style().shadow);
}

// A studio recording opens with the tenth swatch ringed.
TEST_F(InspectorTest, StudioRecordingRingsTarnwick) {
    RecordingTimeline studio;
    studio.studio = true;
    auto m = model(studio);
    BackgroundSection section(*m);
    show(section);
    EXPECT_TRUE(section.grid()->swatches()[9]->isHighlighted());
    EXPECT_TRUE(section.padding()->isVisible());
}

TEST(FrameSectionGlyph, FollowsTheMovie) {
    struct Case {
        QSize size;
        QSizeF glyph;
    };
    for (const Case& c : {Case{{0, 0}, {26, 16.25}}, Case{{1080, 1920}, {14.625, 26}}, Case{{1920, 1080}, {26, 14.625}},
                          Case{{1, 500}, {26, 16.25}}, Case{{500, 0}, {26, 16.25}}, Case{{-4, 3}, {26, 16.25}},
                          Case{{400, 400}, {26, 26}}}) {
        SCOPED_TRACE(c.size.width());
        const QSizeF g = FrameSection::originalGlyph(c.size);
        EXPECT_DOUBLE_EQ(g.width(), c.glyph.width());
        EXPECT_DOUBLE_EQ(g.height(), c.glyph.height());
    }
}

// The tiles, the framing row only for a shape other than the original, the
// picker disabled without a pointer path, and the notes.
TEST_F(InspectorTest, FrameSection) {
    RecordingTimeline withPointer;
    withPointer.cursor = {CursorSample{}};
    struct Case {
        const char* name;
        std::optional<RecordingTimeline> timeline;
        bool path;
    };
    for (const Case& c : {Case{"no sidecar", std::nullopt, false}, Case{"no samples", RecordingTimeline{}, false},
                          Case{"pointer path", withPointer, true}}) {
        SCOPED_TRACE(c.name);
        auto m = model(c.timeline);
        QSignalSpy previews(m.get(), &VideoEditorModel::previewRequested);
        FrameSection section(*m);
        show(section);
        const QList<ShapeTile*>& tiles = section.tiles();
        ASSERT_EQ(tiles.size(), 4);
        QStringList labels;
        for (ShapeTile* t : tiles) labels << t->label();
        EXPECT_EQ(labels, (QStringList{"Original", "16:9", "Vertical", "Square"}));
        EXPECT_EQ(tiles[1]->glyphSize(), QSizeF(28, 16));
        EXPECT_EQ(tiles[2]->glyphSize(), QSizeF(15, 26));
        EXPECT_EQ(tiles[3]->glyphSize(), QSizeF(22, 22));
        EXPECT_EQ(tiles[0]->glyphSize(), QSizeF(26, 16.25));
        EXPECT_TRUE(tiles[0]->isHighlighted());
        EXPECT_FALSE(section.framingPicker()->isVisible());
        EXPECT_FALSE(section.note()->isVisible());
        // Follow is kept, out of sight, while the shape is the original.
        StudioStyle follow = m->style();
        follow.framing = VideoFraming::follow;
        m->setStyle(follow);
        EXPECT_FALSE(section.framingPicker()->isVisible());
        EXPECT_FALSE(section.note()->isVisible());
        const int before = int(previews.count());
        click(tiles[2]);
        EXPECT_EQ(m->style().shape, VideoShape::vertical);
        EXPECT_EQ(m->style().framing, VideoFraming::follow);
        EXPECT_TRUE(tiles[2]->isHighlighted());
        EXPECT_FALSE(tiles[0]->isHighlighted());
        EXPECT_EQ(previews.count(), before + 1);
        click(tiles[2]);
        EXPECT_EQ(previews.count(), before + 1) << "the selected tile again";
        EXPECT_TRUE(section.framingPicker()->isVisible());
        EXPECT_EQ(section.framingPicker()->isEnabled(), c.path);
        EXPECT_EQ(section.framingPicker()->current(), 1);
        EXPECT_TRUE(section.note()->isVisible());
        EXPECT_EQ(section.note()->text(), c.path ? "The recording fills the frame and pans to keep the pointer in view."
                                                 : "This recording has no pointer path, so it is fitted into the frame.");
        if (c.path) {
            section.framingPicker()->segment(0)->click();
            EXPECT_EQ(m->style().framing, VideoFraming::fit);
            EXPECT_FALSE(section.note()->isVisible());
        }
        // The selected tile's glyph is drawn in the brand's sky.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return tiles[2]->highlight() == 1; }, 1000));
        const QImage tile = tiles[2]->grab().toImage();
        const double dpr = tile.devicePixelRatio();
        const QColor stroke = tile.pixelColor(QPoint(int(tile.width() / 2), int((8 + 1 + 0.8) * dpr)));
        EXPECT_LT(colourDistance(stroke, Brand::sky()), 60) << stroke.name().toStdString();
    }
}

namespace {

// A clean screen movie and a camera movie beside `movie`, as a camera
// recording leaves them.
bool makeCameraPair(const QString& movie) {
    QDir().mkpath(TimelineStore::directory());
    const QString clean = TimelineStore::url(TimelineStore::Companion::clean, movie);
    const QString camera = TimelineStore::url(TimelineStore::Companion::camera, movie);
    return makeCellMovie(movie, {320, 180}, "30", 1) && makeCellMovie(clean, {320, 180}, "30", 1) &&
           makeCellMovie(camera, {160, 120}, "30", 1);
}

} // namespace

// The column: Camera above Background only with the camera pair, the
// sections 12 apart in order inside 14 (16 at the top) of padding, no
// visible bars while the wheel scrolls, and the export bar fixed below.
TEST_F(InspectorTest, ColumnOrderScrollingAndExportBar) {
    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Pair.mp4";
    ASSERT_TRUE(makeCameraPair(movie));
    RecordingTimeline withCamera;
    withCamera.webcam = WebcamInfo{{{0, 0.7, 0.7, 0.2}}, false};
    for (bool pair : {false, true}) {
        SCOPED_TRACE(pair);
        auto m = pair ? VideoEditorModel::create(movie, withCamera) : model();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m->isLoaded(); }, 10000));
        ASSERT_EQ(m->hasWebcam(), pair);
        VideoInspector column(*m);
        for (auto s : {VideoInspector::Section::pointer, VideoInspector::Section::zoom, VideoInspector::Section::captions,
                       VideoInspector::Section::audio}) {
            auto* filler = new QWidget;
            filler->setFixedHeight(220);
            column.setSection(s, filler);
        }
        auto* bar = new QWidget;
        bar->setFixedHeight(60);
        column.setExportBar(bar);
        column.resize(330, 600);
        column.show();
        TestSupport::spin(30);
        EXPECT_EQ(column.cameraSection()->isVisible(), pair);
        QWidget* first = pair ? static_cast<QWidget*>(column.cameraSection()) : column.backgroundSection();
        EXPECT_EQ(first->geometry().topLeft(), QPoint(14, 16));
        EXPECT_EQ(first->width(), 330 - 1 - 28);
        if (pair) EXPECT_EQ(column.backgroundSection()->y(), column.cameraSection()->geometry().bottom() + 1 + 12);
        EXPECT_EQ(column.frameSection()->y(), column.backgroundSection()->geometry().bottom() + 1 + 12);
        const auto order = {VideoInspector::Section::frame, VideoInspector::Section::pointer, VideoInspector::Section::zoom,
                            VideoInspector::Section::captions, VideoInspector::Section::audio};
        int bottom = -1;
        for (auto s : order) {
            EXPECT_GT(column.section(s)->y(), bottom);
            bottom = column.section(s)->geometry().bottom();
        }

        // The wheel scrolls, the bars stay hidden, the bar stays put.
        const QPoint barAt = column.exportBarSlot()->mapTo(&column, QPoint());
        EXPECT_EQ(barAt.y(), 600 - 60);
        QScrollBar* vbar = column.scrollArea()->verticalScrollBar();
        ASSERT_GT(vbar->maximum(), 0);
        QWidget* viewport = column.scrollArea()->viewport();
        const QPointF at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        EXPECT_GT(vbar->value(), 0);
        EXPECT_FALSE(vbar->isVisible());
        EXPECT_FALSE(column.scrollArea()->horizontalScrollBar()->isVisible());
        EXPECT_EQ(column.exportBarSlot()->mapTo(&column, QPoint()), barAt);
    }
}

} // namespace inVideoInspectorTest

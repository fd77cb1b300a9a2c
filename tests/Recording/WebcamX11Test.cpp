// The camera of a recording on the X server with the fake camera: the bubble
// where it belongs and out of the screen movie, the camera movie and the
// placements beside the delivered movie, and the roads without a camera.

#include "Platform/AwaitTask.h"
#include "Platform/CameraSource.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/ScreenSource.h"
#include "LogCapture.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/WebcamOverlay.h"
#include "Settings/Prefs.h"
#include "Support/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace RecordingTest;

namespace {

RecordingOptions cameraOptions() {
    RecordingOptions o = quietRecordingOptions();
    o.fps = 30;
    o.systemAudio = false;
    o.microphone = false;
    o.webcam = true;
    return o;
}

WebcamOverlay* bubble() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* o = qobject_cast<WebcamOverlay*>(w)) return o;
    return nullptr;
}

QString toastText() { return Toast::panel() && Toast::panel()->isVisible() ? Toast::panel()->accessibleName() : QString(); }

// The fake camera for one test, and the real one back after it.
struct FakeCamera {
    std::shared_ptr<FakeCameraSource::Shared> shared = std::make_shared<FakeCameraSource::Shared>();
    FakeCamera() {
        CameraSource::setFactory([s = shared] { return std::make_unique<FakeCameraSource>(s); });
    }
    ~FakeCamera() { CameraSource::setFactory({}); }
};

struct Probe {
    FakePermissionProbe probe;
    Probe() { PermissionProbe::setCurrent(&probe); }
    ~Probe() { PermissionProbe::setCurrent(nullptr); }
};

int markerPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if ((c.red() > 180 && c.green() < 70 && c.blue() < 70) || (c.blue() > 180 && c.red() < 70 && c.green() < 70))
                ++n;
        }
    return n;
}

// The time of the movie's last frame, as ffprobe reads it.
double lastFrameTime(const QString& movie) {
    const QStringList times = TestSupport::output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                              "packet=pts_time", "-of", "csv=p=0", movie})
                                  .split('\n', Qt::SkipEmptyParts);
    double last = -1;
    for (const QString& t : times) last = std::max(last, t.toDouble());
    return last;
}

// The recorder's camera drawing for one test, and the one before it back
// after it.
struct BurnInHook {
    using Hook = decltype(ScreenRecorder::Hooks::burnInCamera);
    Hook previous = ScreenRecorder::hooks().burnInCamera;
    explicit BurnInHook(Hook hook) { ScreenRecorder::hooks().burnInCamera = std::move(hook); }
    ~BurnInHook() { ScreenRecorder::hooks().burnInCamera = previous; }
};

// The last frame of `movie`, decoded by ffmpeg.
QImage lastFrame(const QString& movie, const QString& name) {
    const QString png = TestSupport::home() + "/" + name + ".png";
    QFile::remove(png);
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-sseof", "-0.3", "-i", movie, "-frames:v", "1", png});
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The bubble shows at the bottom-right of the work area and never in the
// screen movie; a wheel notch grows it; the camera movie and both
// companions lie beside the delivered movie, and the sidecar holds the
// placements, one per change, and the mirror flag.
TEST(WebcamX11, CameraMovieAndPlacementsBesideTheMovie) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    const BurnInHook notDrawn(BurnInHook::Hook{}); // the screen movie as it was recorded
    FakeCamera camera;
    Probe probe;
    const DisplayInfo display = primaryDisplay();
    const QRectF work = display.visibleFrame.isEmpty() ? display.frame : display.visibleFrame;
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, cameraOptions()));
    ASSERT_TRUE(TestSupport::waitUntil([] { return bubble() && bubble()->isVisible(); }, 5000));
    WebcamOverlay* b = bubble();
    const QRect expected(int(work.x() + work.width() - 232), int(work.y() + work.height() - 232), 200, 200);
    // The window manager may place it first; the bubble's own place wins.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return b->geometry() == expected; }, 3000))
        << b->geometry().x() << "," << b->geometry().y() << " " << b->width() << "x" << b->height();
    const QString info = TestSupport::output("xwininfo", {"-id", QString::number(b->winId())});
    EXPECT_TRUE(info.contains("Width: 200") && info.contains("Height: 200")) << info.toStdString();
    // Frames are flowing before the bubble grows.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 1.5; }, 5000));
    const QPoint c = b->geometry().center();
    QProcess::execute("xdotool", {"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "4"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b->width() == 208; }, 3000)) << b->width();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b->placements().size() >= 2; }, 3000));
    // A pause of 3 s leaves both movies alike.
    recorder.pause();
    QElapsedTimer paused;
    paused.start();
    TestSupport::waitUntil([&] { return paused.elapsed() >= 3000; }, 4000);
    recorder.resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 3.5; }, 5000));
    const double recorded = recorder.elapsed();
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    EXPECT_FALSE(bubble() && bubble()->isVisible());
    EXPECT_EQ(camera.shared->opens, camera.shared->closes);

    // The screen movie never shows the bubble.
    const QString png = TestSupport::home() + "/last.png";
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-sseof", "-0.5", "-i", *movie, "-frames:v", "1", png});
    const QImage last(png);
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(markerPixels(last), 0);

    const std::optional<QString> cameraMovie = TimelineStore::existing(TimelineStore::Companion::camera, *movie);
    const std::optional<QString> clean = TimelineStore::existing(TimelineStore::Companion::clean, *movie);
    ASSERT_TRUE(cameraMovie);
    ASSERT_TRUE(clean);
    const QJsonArray s = streams(*cameraMovie);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["width"].toInt(), 720);
    EXPECT_EQ(s[0]["height"].toInt(), 404);
    std::vector<int> numbers;
    for (const QImage& f : MovieFixtures::ffmpegFrames(*cameraMovie, {720, 404}))
        numbers.push_back(FakeCameraSource::frameNumber(f));
    ASSERT_GT(numbers.size(), 30u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(QFileInfo(*clean).size(), QFileInfo(*movie).size());
    // The camera movie leaves the pause out as the screen movie does: it
    // never runs past the screen's end (its frames stop first, when the
    // recording is torn down).
    const double screenEnd = lastFrameTime(*movie), cameraEnd = lastFrameTime(*cameraMovie);
    EXPECT_LE(cameraEnd, screenEnd + 1.0 / 30) << screenEnd << " " << cameraEnd;
    EXPECT_GE(cameraEnd, screenEnd - 1.0) << screenEnd << " " << cameraEnd;
    EXPECT_LT(screenEnd, recorded + 0.1);

    const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
    ASSERT_TRUE(timeline && timeline->webcam);
    const auto& p = timeline->webcam->placements;
    ASSERT_EQ(p.size(), 2u);
    const double W = display.frame.width();
    EXPECT_LT(p[0].time, 0.5); // taken as the recording starts
    EXPECT_NEAR(p[0].x, (expected.x() - display.frame.x()) / W, 1e-6);
    EXPECT_NEAR(p[0].size, 200 / W, 1e-6);
    EXPECT_NEAR(p[1].size, 208 / W, 1e-6);
    EXPECT_GT(p[1].time, 1.4);
    EXPECT_TRUE(timeline->webcam->mirrored);
}

// A refused or missing camera: its toast, no bubble, and the movie alone.
// Stopped before the camera answered: no bubble ever, the camera closed.
TEST(WebcamX11, WithoutCamera) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    struct Case {
        const char* name;
        bool denied, present;
        QString toast;
    };
    for (const Case& c : {Case{"denied", true, true, "Camera access denied. Webcam overlay disabled"},
                          Case{"none", false, false, "No camera available"}}) {
        SCOPED_TRACE(c.name);
        FakeCamera camera;
        camera.shared->present = c.present;
        Probe probe;
        probe.probe.cam = !c.denied;
        probe.probe.camDenied = c.denied;
        ScreenRecorder recorder;
        awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 320, 240)), false, {},
                                 cameraOptions()));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return toastText() == c.toast; }, 5000)) << toastText().toStdString();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 0.5; }, 5000));
        EXPECT_FALSE(bubble() && bubble()->isVisible());
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
        ASSERT_TRUE(movie);
        EXPECT_FALSE(TimelineStore::existing(TimelineStore::Companion::camera, *movie));
        EXPECT_FALSE(TimelineStore::existing(TimelineStore::Companion::clean, *movie));
        const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
        ASSERT_TRUE(timeline);
        EXPECT_FALSE(timeline->webcam);
        EXPECT_EQ(camera.shared->opens, 0);
    }

    FakeCamera camera;
    Probe probe;
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 320, 240)), false, {},
                             cameraOptions()));
    awaitTask(recorder.stopAndWait());
    TestSupport::spin(500);
    EXPECT_FALSE(bubble() && bubble()->isVisible());
    EXPECT_EQ(camera.shared->opens, camera.shared->closes);
}

// Dragged while recording, the bubble is drawn into the delivered movie
// where it was at the end; the clean movie and the camera movie lie beside
// it, and the sidecar keeps the placements.
TEST(WebcamX11, BubbleDrawnIntoTheDeliveredMovie) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    RecorderFeatures::install();
    FakeCamera camera;
    Probe probe;
    const DisplayInfo display = primaryDisplay();
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, cameraOptions()));
    ASSERT_TRUE(TestSupport::waitUntil([] { return bubble() && bubble()->isVisible(); }, 5000));
    WebcamOverlay* b = bubble();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 1.5; }, 5000));
    const QPoint from = b->geometry().center();
    const QPoint to = display.frame.topLeft().toPoint() + QPoint(500, 360);
    QProcess::execute("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    TestSupport::spin(200);
    QProcess::execute("xdotool", {"mousemove", QString::number(from.x() - 40), QString::number(from.y() - 40)});
    TestSupport::spin(100);
    QProcess::execute("xdotool", {"mousemove", QString::number(to.x()), QString::number(to.y())});
    TestSupport::spin(200);
    QProcess::execute("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (b->geometry().center() - to).manhattanLength() <= 4; }, 5000))
        << b->geometry().center().x() << "," << b->geometry().center().y();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b->placements().size() >= 2; }, 3000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 10; }, 15000));
    const QRect dragged = b->geometry().translated(-display.frame.topLeft().toPoint());
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait(), 120000);
    ASSERT_TRUE(movie);

    const std::optional<QString> cameraMovie = TimelineStore::existing(TimelineStore::Companion::camera, *movie);
    const std::optional<QString> clean = TimelineStore::existing(TimelineStore::Companion::clean, *movie);
    ASSERT_TRUE(cameraMovie);
    ASSERT_TRUE(clean);
    const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
    ASSERT_TRUE(timeline && timeline->webcam);
    ASSERT_GE(timeline->webcam->placements.size(), 2u);
    EXPECT_NEAR(timeline->webcam->placements.back().x, dragged.x() / display.frame.width(), 1e-6);
    EXPECT_TRUE(timeline->webcam->mirrored);

    // The rim: white in the delivered movie where the clean one is not,
    // the bubble's square grown by the rim's width.
    const QImage burnt = lastFrame(*movie, "burnt"), plain = lastFrame(*clean, "clean");
    ASSERT_FALSE(burnt.isNull());
    ASSERT_EQ(burnt.size(), plain.size());
    QRect rim;
    for (int y = 0; y < burnt.height(); ++y)
        for (int x = 0; x < burnt.width(); ++x)
            if (qGray(burnt.pixel(x, y)) > 235 && qGray(plain.pixel(x, y)) < 200) rim |= QRect(x, y, 1, 1);
    const double scale = burnt.width() / display.frame.width();
    const double w = dragged.width() * scale, bw = std::max(0.018 * w, 2.0);
    const QRectF expected = QRectF(dragged.x() * scale, dragged.y() * scale, w, w).adjusted(-bw, -bw, bw, bw);
    EXPECT_NEAR(rim.left(), expected.left(), 3);
    EXPECT_NEAR(rim.top(), expected.top(), 3);
    EXPECT_NEAR(rim.right() + 1, expected.right(), 3);
    EXPECT_NEAR(rim.bottom() + 1, expected.bottom(), 3);
}

// A burn-in that fails says so in the log; the movie is still delivered,
// as recorded, with the camera movie and the placements beside it.
TEST(WebcamX11, FailedBurnInKeepsTheCamera) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    const BurnInHook failing([](QString, QString, RecordingTimeline) -> QCoro::Task<std::optional<QString>> {
        throw AppError(QStringLiteral("The disk is full"));
        co_return std::nullopt;
    });
    FakeCamera camera;
    Probe probe;
    LogCapture log;
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 320, 240)), false, {},
                             cameraOptions()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 1.5; }, 5000));
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(log.contains("Framelux: camera not drawn in: The disk is full")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(*movie).size() > 0);
    const std::optional<QString> cameraMovie = TimelineStore::existing(TimelineStore::Companion::camera, *movie);
    ASSERT_TRUE(cameraMovie);
    EXPECT_GT(QFileInfo(*cameraMovie).size(), 0);
    EXPECT_TRUE(TimelineStore::existing(TimelineStore::Companion::clean, *movie));
    const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
    ASSERT_TRUE(timeline && timeline->webcam);
    EXPECT_FALSE(timeline->webcam->placements.empty());
}

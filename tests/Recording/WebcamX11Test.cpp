// The camera of a recording on the X server with the fake camera: the bubble
// where it belongs and out of the screen movie, the camera movie and the
// placements beside the delivered movie, and the roads without a camera.

#include "Platform/AwaitTask.h"
#include "Platform/CameraSource.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Defaults.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "Platform/X11Clients.h"
#include "Platform/ScreenSource.h"
#include "Platform/ScreenStream.h"
#include "LogCapture.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/WebcamOverlay.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMoveEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace inWebcamX11Test {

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

// Where the bubble stands at first: the bottom-right of the work area.
QRect bubblePlace(const DisplayInfo& display) {
    const QRectF work = display.visibleFrame.isEmpty() ? display.frame : display.visibleFrame;
    return QRect(int(work.x() + work.width() - 232), int(work.y() + work.height() - 232), 200, 200);
}

// Starts a recording of `display` with the camera; its bubble once it shows,
// or none.
WebcamOverlay* recordWithBubble(ScreenRecorder& recorder, const DisplayInfo& display) {
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, cameraOptions()));
    return TestSupport::waitUntil([] { return bubble() && bubble()->isVisible(); }, 5000) ? bubble() : nullptr;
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

// A window on the recorded screen that shows the monotonic clock in
// milliseconds (its low 16 bits) in the fake camera's cell row, drawn every
// few milliseconds from a thread and an X connection of its own, so a busy
// GUI thread does not hold it back. It keeps each paint: the time it shows,
// and a time by which the X server had drawn it (a round trip after the
// drawing). A screen frame that shows a paint's time was taken after that
// time and before the next paint was drawn.
class ClockWindow {
public:
    struct Paint {
        qint64 ms = 0;       // the time shown
        qint64 drawnNs = 0;  // on the screen by then
    };
    static constexpr QRect kPlace{40, 40, 320, 48};

    ClockWindow() : m_thread([this] { run(); }) {}
    ~ClockWindow() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    size_t paintCount() const {
        std::lock_guard lock(m_mutex);
        return m_paints.size();
    }

    // The interval, in milliseconds, in which a screen frame that shows
    // `shown` was taken: from the paint of that number nearest `near` to the
    // moment the next paint was drawn. None when no paint showed it.
    std::optional<std::pair<double, double>> takenBetween(int shown, double near) const {
        std::lock_guard lock(m_mutex);
        std::optional<size_t> best;
        for (size_t i = 0; i < m_paints.size(); ++i)
            if ((m_paints[i].ms & 0xffff) == shown &&
                (!best || std::abs(m_paints[i].ms - near) < std::abs(m_paints[*best].ms - near)))
                best = i;
        if (!best || *best + 1 == m_paints.size()) return std::nullopt;
        return std::pair(double(m_paints[*best].ms), m_paints[*best + 1].drawnNs / 1e6);
    }

private:
    void run() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t overrideRedirect = 1; // placed exactly, undecorated
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, kPlace.x(), kPlace.y(), kPlace.width(),
                          kPlace.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c, window);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, 0, nullptr);
        while (!m_stop) {
            const qint64 ms = monotonicNs() / 1000000;
            const QImage image = FakeCameraSource::draw(int(ms & 0xffff), kPlace.size());
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kPlace.width(), kPlace.height(), 0, 0, 0,
                          screen->root_depth, uint32_t(image.sizeInBytes()), image.constBits());
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            {
                std::lock_guard lock(m_mutex);
                m_paints.push_back({ms, monotonicNs()});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4)); // the pace of the paints
        }
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Paint> m_paints;
    std::thread m_thread;
};

// Each frame of `movie` by its index at 30 fps on the movie's own time line
// (the screen movie and the camera movie of a recording share it), read by
// `read`; frames it gives no value for are left out.
template <typename Read> auto framesByIndex(const QString& movie, Read read) {
    std::map<qint64, typename decltype(read(QImage()))::value_type> out;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(movie);
    const double start = decoder->videoStream()->start;
    while (std::optional<DecodedFrame> f = decoder->next())
        if (auto value = read(f->image)) out[std::llround((f->time + start) * 30)] = *value;
    return out;
}

} // namespace

// The bubble shows at the bottom-right of the work area and never in the
// screen movie; a wheel notch grows it; the camera movie and both
// companions lie beside the delivered movie, and the sidecar holds the
// placements, one per change, and the mirror flag. The camera movie keeps
// time with the screen movie, before and after a pause.
TEST(WebcamX11, CameraMovieAndPlacementsBesideTheMovie) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    const BurnInHook notDrawn(BurnInHook::Hook{}); // the screen movie as it was recorded
    FakeCamera camera;
    Probe probe;
    const DisplayInfo display = primaryDisplay();
    ClockWindow clock;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.paintCount() > 2; }, 5000));
    ScreenRecorder recorder;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(display), false, {}, cameraOptions()));
    // The bubble's first placement is taken within the start (which, on a
    // busy machine, may itself take a second once the recording runs).
    const double started = recorder.elapsed();
    ASSERT_TRUE(TestSupport::waitUntil([] { return bubble() && bubble()->isVisible(); }, 5000));
    WebcamOverlay* b = bubble();
    const QRect expected = bubblePlace(display);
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
    // A second of camera frames more (longer on a busy machine) to set
    // against the screen's.
    const auto cameraFramesFor = [&](int more) {
        const int from = camera.shared->frames;
        return TestSupport::waitUntil([&] { return camera.shared->frames >= from + more; }, 15000);
    };
    ASSERT_TRUE(cameraFramesFor(30));
    // A pause of 3 s leaves both movies alike.
    recorder.pause();
    QElapsedTimer paused;
    paused.start();
    TestSupport::waitUntil([&] { return paused.elapsed() >= 3000; }, 4000);
    recorder.resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() > 3.5; }, 5000));
    ASSERT_TRUE(cameraFramesFor(30));
    const double recorded = recorder.elapsed();
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    EXPECT_FALSE(bubble() && bubble()->isVisible());
    EXPECT_EQ(camera.shared->opens, camera.shared->closes);
    clock.stop();

    // The screen movie never shows the bubble.
    const QString png = TestSupport::home() + "/last.png";
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-sseof", "-0.5", "-i", *movie, "-frames:v", "1", png});
    QImage last(png);
    ASSERT_FALSE(last.isNull());
    const double scale = last.width() / display.frame.width();
    const QRect clockArea =
        QRectF(QPointF(ClockWindow::kPlace.topLeft()) - display.frame.topLeft(), QSizeF(ClockWindow::kPlace.size()))
            .toRect();
    const QRect clockInMovie = QRectF(QPointF(clockArea.topLeft()) * scale, QSizeF(clockArea.size()) * scale).toRect();
    QPainter(&last).fillRect(clockInMovie, Qt::black); // the clock has markers of its own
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
    // The camera movie leaves the pause out as the screen movie does: both
    // end with the recorded time, not seconds after it. (The screen's last
    // frames may end sooner: those still on their way when the recording
    // stops are dropped, and a busy machine has more of them on the way.
    // The stop itself lands a little after `recorded` was read.)
    const double screenEnd = lastFrameTime(*movie), cameraEnd = lastFrameTime(*cameraMovie);
    EXPECT_LE(cameraEnd, recorded + 0.5) << screenEnd << " " << cameraEnd << ", recorded " << recorded;
    EXPECT_GE(cameraEnd, screenEnd - 1.0) << screenEnd << " " << cameraEnd;
    EXPECT_LT(screenEnd, recorded + 0.1);

    // The camera against the screen's clock, at the same times of the two
    // movies: the time a camera frame stands for lies within a frame of the
    // span in which the screen frame beside it was taken, before the pause
    // and after it.
    const auto shown = framesByIndex(*movie, [&](const QImage& f) {
        const int ms = FakeCameraSource::frameNumber(f.copy(clockInMovie));
        return ms >= 0 ? std::optional(ms) : std::nullopt;
    });
    const double cameraStartMs = camera.shared->startNs / 1e6;
    const auto standsFor = framesByIndex(*cameraMovie, [&](const QImage& f) {
        const int n = FakeCameraSource::frameNumber(f);
        return n >= 0 ? std::optional(cameraStartMs + n * 1000.0 / 30) : std::nullopt;
    });
    ASSERT_FALSE(standsFor.empty());
    EXPECT_EQ(standsFor.begin()->first, 0) << "the camera movie starts after the screen movie";
    struct Pair {
        qint64 index;
        double cameraMs, offMs; // offMs: how far the camera's time lies outside the screen frame's span
    };
    std::vector<Pair> pairs;
    int unread = 0, straddling = 0;
    for (auto frame = standsFor.begin(); frame != standsFor.end(); ++frame) {
        const auto [index, cameraMs] = *frame;
        // The camera's first frame is held from the start to its own time.
        if (const auto next = std::next(frame); next != standsFor.end() && next->second == cameraMs) continue;
        const auto screen = shown.find(index);
        if (screen == shown.end()) continue;
        const auto taken = clock.takenBetween(screen->second, cameraMs);
        if (!taken) {
            ++unread;
            continue;
        }
        const double off = cameraMs < taken->first ? cameraMs - taken->first
                           : cameraMs > taken->second ? cameraMs - taken->second
                                                      : 0;
        // The camera keeps no moment before the pause that the screen movie
        // left out (the screen's last frames before it may come late or not
        // at all); its last frame before the pause may still round to the
        // index of the screen's first after it.
        if (off < -2900) {
            ++straddling;
            continue;
        }
        pairs.push_back({index, cameraMs, off});
    }
    EXPECT_EQ(unread, 0) << "screen frames whose number the clock never showed";
    EXPECT_LE(straddling, 1);
    // The pause is the widest step in the camera's time from one pair to the
    // next (a busy machine may leave other steps of a second or more, where
    // the capture dropped frames).
    ASSERT_GE(pairs.size(), 2u);
    size_t pause = 1;
    for (size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].cameraMs - pairs[i - 1].cameraMs > pairs[pause].cameraMs - pairs[pause - 1].cameraMs) pause = i;
    EXPECT_GT(pairs[pause].cameraMs - pairs[pause - 1].cameraMs, 2900) << "the pause does not leave both movies alike";
    const std::vector<std::vector<Pair>> spans{{pairs.begin(), pairs.begin() + pause}, {pairs.begin() + pause, pairs.end()}};
    // A screen frame keeps the time of its tick, but shows what was on the
    // screen when the X server got to the grab, which a starved X server
    // can put off now and then, by up to a quarter of a second on two
    // processors beside builds. The camera keeps time with the screen when
    // nearly every pair lies within a frame: a misplaced pause, or a camera
    // clock that drifts, would put whole runs of pairs a frame or more off.
    // And no pair lies further off than that quarter of a second: a camera
    // frame written with a time it was not taken at (its time taken on
    // arrival after a stall, one of the pause's let out later), or a drift
    // that grows past it, puts a few pairs further off than a grab put off.
    constexpr double frameMs = 1000.0 / 30, starvedGrabMs = 250;
    for (const auto& span : spans) {
        EXPECT_GE(span.size(), 10u) << "frames of the two movies side by side";
        const auto worst = std::max_element(span.begin(), span.end(),
                                            [](const Pair& a, const Pair& b) { return std::abs(a.offMs) < std::abs(b.offMs); });
        ASSERT_NE(worst, span.end());
        EXPECT_LE(std::abs(worst->offMs), starvedGrabMs)
            << "the camera frame at " << worst->index << "/30 s is " << worst->offMs << " ms off the screen's time";
        const auto far = std::count_if(span.begin(), span.end(), [](const Pair& p) { return std::abs(p.offMs) > frameMs; });
        EXPECT_LE(far * 10, qsizetype(span.size()))
            << far << " of " << span.size() << " camera frames more than a frame off the screen's time; the worst, at "
            << worst->index << "/30 s, " << worst->offMs << " ms";
    }

    const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
    ASSERT_TRUE(timeline && timeline->webcam);
    const auto& p = timeline->webcam->placements;
    const double W = display.frame.width();
    ASSERT_EQ(p.size(), 2u) << [&] {
        std::string all;
        for (const WebcamPlacement& at : p)
            all += QString("%1 s: %2,%3 size %4; ").arg(at.time).arg(at.x * W).arg(at.y * display.frame.height()).arg(at.size * W).toStdString();
        return all;
    }();
    EXPECT_LE(p[0].time, started + 0.001); // taken as the recording starts
    EXPECT_NEAR(p[0].x, (expected.x() - display.frame.x()) / W, 1e-6);
    EXPECT_NEAR(p[0].size, 200 / W, 1e-6);
    EXPECT_NEAR(p[1].size, 208 / W, 1e-6);
    EXPECT_GT(p[1].time, 1.4);
    EXPECT_TRUE(timeline->webcam->mirrored);
}

// The window manager's own moves of the bubble are no placements, however
// late they come (openbox on a busy machine put it at the screen's corner as
// it mapped, seconds after it showed): the bubble takes its own place again,
// on the screen and in the movie.
TEST(WebcamX11, AWindowManagersFirstPlaceIsNotAPlacement) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    const BurnInHook notDrawn(BurnInHook::Hook{});
    FakeCamera camera;
    Probe probe;
    const DisplayInfo display = primaryDisplay();
    ScreenRecorder recorder;
    WebcamOverlay* b = recordWithBubble(recorder, display);
    ASSERT_TRUE(b);
    QElapsedTimer shown; // started after the bubble showed: its time since then is no shorter
    shown.start();
    // The moves the bubble is told of, as they come.
    struct Moves : QObject {
        std::vector<QPoint> to;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Move) to.push_back(static_cast<QMoveEvent*>(e)->pos());
            return false;
        }
    } moves;
    b->installEventFilter(&moves);
    const QRect own = bubblePlace(display);
    const QString id = QString::number(b->winId());
    // Where the X server has the bubble.
    const auto onServer = [&] {
        QPoint at(-1, -1);
        for (const QString& line : TestSupport::output("xdotool", {"getwindowgeometry", "--shell", id}).split('\n')) {
            if (line.startsWith("X=")) at.setX(line.mid(2).toInt());
            if (line.startsWith("Y=")) at.setY(line.mid(2).toInt());
        }
        return at;
    };
    const auto standsInItsPlace = [&] { return b->geometry() == own && onServer() == own.topLeft(); };
    // The window manager has taken it in (it may have put it elsewhere
    // first; then the bubble took its own place again).
    ASSERT_TRUE(X11Clients::waitUntilPlaced(b));
    ASSERT_TRUE(TestSupport::waitUntil(standsInItsPlace, 10000)) << b->geometry().x() << "," << b->geometry().y();
    // The window manager's moves, played by xdotool: one as the bubble has
    // just shown, and one seconds after it showed, as a starved window
    // manager's answer to the map may come.
    // The waits are long: an X server starved by a loaded machine delivers
    // a move seconds late.
    const QRect corner(display.frame.topLeft().toPoint(), own.size());
    for (const qint64 afterMs : {qint64(0), qint64(3000)}) {
        SCOPED_TRACE(afterMs);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.elapsed() >= afterMs; }, 5000));
        moves.to.clear();
        QProcess::execute("xdotool", {"windowmove", id, QString::number(corner.x()), QString::number(corner.y())});
        EXPECT_TRUE(TestSupport::waitUntil([&] { return std::find(moves.to.begin(), moves.to.end(), corner.topLeft()) != moves.to.end(); }, 10000))
            << "the bubble was not told of the move";
        EXPECT_TRUE(TestSupport::waitUntil(standsInItsPlace, 10000))
            << b->geometry().x() << "," << b->geometry().y() << " on the server " << onServer().x() << "," << onServer().y();
    }
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    const std::optional<RecordingTimeline> timeline = TimelineStore::load(*movie);
    ASSERT_TRUE(timeline && timeline->webcam);
    const double W = display.frame.width(), H = display.frame.height();
    for (const WebcamPlacement& at : timeline->webcam->placements) {
        EXPECT_NEAR(at.x * W, own.x() - display.frame.x(), 0.5) << at.time << " s";
        EXPECT_NEAR(at.y * H, own.y() - display.frame.y(), 0.5) << at.time << " s";
    }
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
    WebcamOverlay* b = recordWithBubble(recorder, display);
    ASSERT_TRUE(b);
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

} // namespace inWebcamX11Test

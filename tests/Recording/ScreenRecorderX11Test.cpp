// The recorder end to end on the X server: real frames, a private PulseAudio
// server for sound, the real encoder, and ffprobe/ffmpeg reading the result.

#include "Capture/CountdownController.h"
#include "Capture/RecordCommands.h"
#include "History/QuickAccessManager.h"
#include "Platform/AwaitTask.h"
#include "Platform/CameraSource.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Background.h"
#include "Platform/Defaults.h"
#include "Platform/MovieWriter.h"
#include "Platform/Displays.h"
#include "Platform/Paths.h"
#include "Platform/ScreenSource.h"
#include "Platform/ScreenStream.h"
#include "Platform/X11/Xcb.h"
#include "Platform/X11Clients.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QProcess>
#include <QWidget>
#include <QtConcurrent>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace inScreenRecorderX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;

namespace {

RecordingOptions quietOptions() {
    Prefs::registerDefaults();
    RecordingOptions o = RecordingOptions::fromPreferences();
    o.fps = 30;
    o.showCursor = true;
    o.delivery.showQuickAccess = false;
    o.delivery.copyToClipboard = false;
    o.delivery.playSound = false;
    o.delivery.autoSave = false;
    return o;
}

DisplayInfo primary() { return ScreenSource::current().displays().front(); }

QStringList inProgressFiles() {
    return QDir(RecoveryFiles::inProgressDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

double streamDuration(const QJsonObject& s) { return s["duration"].toString().toDouble(); }

// How far the muxer moved the frames of a 30-fps movie off their ticks: in a
// movie with sound, by the sound encoder's priming samples (1024 at 48 kHz,
// more than half a frame), which the picture track's duration then
// includes. The frames only ever move later.
double frameShift(const QString& movie) {
    const double last = TestSupport::output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "packet=pts_time", "-of", "csv=p=0", movie})
                            .split('\n', Qt::SkipEmptyParts)
                            .last()
                            .toDouble();
    return last - std::floor(last * 30 + 1e-6) / 30;
}

// The colour of a pixel of the frame shown at `seconds`.
QImage frameOf(const QString& movie, double seconds) {
    const QString png = TestSupport::home() + "/frame.png";
    QFile::remove(png);
    QProcess::execute("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", movie, "-frames:v", "1", png});
    return QImage(png);
}

// A window filled with one colour.
std::unique_ptr<QWidget> colouredWindow(QColor colour, QRect geometry, const QString& title) {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(title);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setGeometry(geometry);
    w->show();
    return w;
}

int pixelsNear(const QImage& image, QColor colour) {
    int n = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2)
        for (int x = 0; x < rgb.width(); x += 2) {
            const QColor c = rgb.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

// The root window's background, as desktops set it: a plain colour
// (xsetroot -solid), or a picture in a pixmap named by _XROOTPMAP_ID and
// made the root's background. Put back to black at the end.
class RootBackground {
public:
    explicit RootBackground(QColor colour) { X11Clients::run("xsetroot", {"-solid", colour.name()}); }
    explicit RootBackground(const QImage& picture) {
        xcb_connection_t* c = Xcb::connection();
        xcb_screen_t* s = Xcb::screen();
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        m_pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, s->root_depth, m_pixmap, s->root, uint16_t(rgb.width()), uint16_t(rgb.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, m_pixmap, 0, nullptr);
        // In bands that fit a request without BIG-REQUESTS.
        const int rows = std::max(1, 200000 / int(rgb.bytesPerLine()));
        for (int y = 0; y < rgb.height(); y += rows) {
            const int n = std::min(rows, rgb.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, gc, uint16_t(rgb.width()), uint16_t(n), 0, int16_t(y),
                          0, s->root_depth, uint32_t(rgb.bytesPerLine() * n), rgb.constScanLine(y));
        }
        xcb_free_gc(c, gc);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, Xcb::atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                            &m_pixmap);
        xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &m_pixmap);
        xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
        xcb_flush(c);
    }
    ~RootBackground() {
        xcb_connection_t* c = Xcb::connection();
        if (m_pixmap) {
            xcb_delete_property(c, Xcb::root(), Xcb::atom("_XROOTPMAP_ID"));
            xcb_free_pixmap(c, m_pixmap);
            xcb_flush(c);
        }
        X11Clients::run("xsetroot", {"-solid", "black"});
    }

private:
    xcb_pixmap_t m_pixmap = 0;
};

// How far the part of a frame strays from what it should show: the share
// of pixels off by more than a video encoder's error in some channel.
double strayShare(const QImage& frame, const QRect& part, const std::function<QColor(int x, int y)>& expected) {
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    int stray = 0, all = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor got = rgb.pixelColor(x, y), want = expected(x, y);
            ++all;
            stray += std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                               std::abs(got.blue() - want.blue())}) > 40;
        }
    return all ? double(stray) / all : 1.0;
}

} // namespace

TEST(ScreenRecorderX11, MovieWithSystemAudioAndMicrophone) {
    REQUIRE_X_SERVER();
    PulseServer pulse;
    if (!pulse.ready()) GTEST_SKIP() << "pulseaudio is not installed";
    // The movie as recorded: voice levelling (VoiceLevelingX11) left out.
    struct Unlevelled {
        ScreenRecorder::Hooks& hooks = ScreenRecorder::hooks();
        const decltype(hooks.levelVoice) level = std::exchange(hooks.levelVoice, nullptr);
        ~Unlevelled() { hooks.levelVoice = level; }
    } unlevelled;
    ScreenRecorder recorder;
    std::vector<State> seen;
    recorder.stateObservers.push_back([&](State s) { seen.push_back(s); });
    RecordingOptions o = quietOptions();
    o.microphone = true;
    o.systemAudio = true;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 640, 360)), false, {}, o));
    ASSERT_EQ(recorder.state(), State::recording);
    EXPECT_EQ(recorder.recordingSize(), QSize(640, 360));
    EXPECT_TRUE(recorder.micRecorded());
    // The marker names the movie while it is written.
    const auto marker = RecoveryMarker::decode(*RecoveryFiles::readMarker());
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->kind, "video");
    EXPECT_TRUE(RecoveryFiles::checkedPath(marker->path));

    TestSupport::spin(2000);
    // The stop is taken as stopAndWait starts; a loaded machine may take
    // this thread away between the reading and the stop.
    const double recorded = recorder.elapsed();
    QElapsedTimer sinceRead;
    sinceRead.start();
    QCoro::Task<std::optional<QString>> stopping = recorder.stopAndWait();
    const double slack = double(sinceRead.nsecsElapsed()) / 1e9;
    const std::optional<QString> movie = awaitTask(std::move(stopping));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->startsWith(Paths::historyFolder()));
    EXPECT_EQ(recorder.state(), State::idle);
    TestSupport::spin(50);
    EXPECT_EQ(seen, (std::vector<State>{State::recording, State::stopping, State::idle}));
    EXPECT_FALSE(RecoveryFiles::readMarker());
    EXPECT_TRUE(inProgressFiles().isEmpty()) << inProgressFiles().join(", ").toStdString();

    const QJsonArray s = streams(*movie);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["width"].toInt(), 640);
    EXPECT_EQ(s[0]["height"].toInt(), 360);
    EXPECT_EQ(s[0]["r_frame_rate"].toString(), "30/1");
    // The recorded time starts with the first frame, and every frame of a
    // tick before the stop is in: the movie holds the time within a frame.
    EXPECT_NEAR(streamDuration(s[0].toObject()) - frameShift(*movie), recorded + slack / 2, 1.0 / 30 + 0.01 + slack / 2);
    // Each sound track runs as long as the picture: the microphone here
    // delivers in blocks of 2 s, the last of which comes after the stop,
    // and without it the track would end up to 2 s early.
    for (int i : {1, 2}) {
        EXPECT_EQ(s[i]["codec_name"].toString(), "aac");
        EXPECT_EQ(s[i]["sample_rate"].toString(), "48000");
        EXPECT_LT(std::abs(s[i]["start_time"].toString().toDouble() - s[0]["start_time"].toString().toDouble()), 0.04);
        EXPECT_NEAR(streamDuration(s[i].toObject()), streamDuration(s[0].toObject()), 0.1) << "track " << i;
    }
    // The encoder ran with the documented rate control.
    QFile f(*movie);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("bitrate=1500")) << "640×360 at 30 fps uses the minimum rate";
    EXPECT_TRUE(bytes.contains("keyint=30")) << "a key frame, and so a fragment on disk, every second";
    EXPECT_TRUE(bytes.contains("bframes=0"));
    EXPECT_EQ(decodeErrors(*movie), "");

    // Track 1 is the system audio (1 kHz), track 2 the microphone (440 Hz).
    const auto system = audioSamples(*movie, 0);
    const auto mic = audioSamples(*movie, 1);
    EXPECT_GT(tonePower(system, 1000), 20 * tonePower(system, 440));
    EXPECT_GT(tonePower(mic, 440), 20 * tonePower(mic, 1000));
    // Each tone runs to the end of its track: the tracks reach the picture's
    // end in any case (silence where a source had nothing more), and a
    // microphone whose last block is lost is silent in its last 2 s.
    for (const auto& [samples, frequency] : {std::pair{&system, 1000.0}, std::pair{&mic, 440.0}}) {
        ASSERT_GT(samples->size(), size_t(48000));
        const std::vector<float> tail(samples->end() - 12000, samples->end() - 2400); // 0.25 s to 0.05 s before the end
        EXPECT_GT(tonePower(tail, frequency), 0.25 * tonePower(*samples, frequency)) << frequency << " Hz";
    }

    QFile sidecar(TimelineStore::sidecarPath(*movie));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sidecar.readAll().contains(R"("microphone":true)"));
}

TEST(ScreenRecorderX11, PausedTimeLeavesTheMovie) {
    REQUIRE_X_SERVER();
    ScreenRecorder recorder;
    std::vector<State> seen;
    recorder.stateObservers.push_back([&](State s) { seen.push_back(s); });
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(100, 100, 320, 240)), false, {}, o));
    TestSupport::spin(700);
    // A planned end counts recorded time: the pause moves it on.
    const double length = recorder.elapsed() + 1.0;
    recorder.endAt(length);
    recorder.pause();
    recorder.pause(); // ignored
    const double atPause = recorder.elapsed();
    TestSupport::spin(1000);
    EXPECT_EQ(recorder.elapsed(), atPause); // paused time does not count
    recorder.resume();
    // The caller that stops it wakes long after the planned end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    TestSupport::spin(50);
    EXPECT_EQ(seen, (std::vector<State>{State::recording, State::paused, State::recording, State::stopping, State::idle}));
    const QJsonArray s = streams(*movie);
    ASSERT_EQ(s.size(), 1);
    // The movie holds whole frames: the pause, the resume and the end each
    // leave out what is less than a frame (a frame taken while paused that
    // arrives after the resume shows the pause, and stays out).
    EXPECT_NEAR(streamDuration(s[0].toObject()), length, 2.0 / 30 + 0.02);
}

// Background work stands still from a recording's start until its file is
// finished: a lane job at its checkpoint goes on only then.
TEST(ScreenRecorderX11, BackgroundWorkWaitsForTheRecordingToFinish) {
    REQUIRE_X_SERVER();
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    EXPECT_FALSE(Background::paused());
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(100, 100, 320, 240)), false, {}, o));
    EXPECT_TRUE(Background::paused());
    std::atomic<bool> done{false};
    QFuture<void> job = QtConcurrent::run(Background::lane(), [&done] {
        Background::checkpoint();
        done = true;
    });
    EXPECT_FALSE(TestSupport::waitUntil([&] { return done.load(); }, 700));
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(Background::paused());
    job.waitForFinished();
}

TEST(ScreenRecorderX11, WindowIsFollowedAndItsClosingDelivers) {
    REQUIRE_X_SERVER();
    X11Clients::Clients clients;
    auto w = colouredWindow(QColor(30, 200, 60), QRect(200, 200, 300, 200), "Recorded window");
    const auto info = X11Clients::waitForWindow("Recorded window");
    ASSERT_TRUE(info);
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofWindow(info->id, info->frame.size(), primary()), false, {}, o));
    TestSupport::spin(600);
    w->move(700, 500); // moved: still framed
    TestSupport::spin(600);
    // A window that closes ends the recording and it is delivered.
    auto waiting = recorder.waitForFinish();
    w.reset();
    const std::optional<QString> movie = awaitTask(std::move(waiting));
    ASSERT_TRUE(movie);
    EXPECT_EQ(recorder.state(), State::idle);
    const QImage late = frameOf(*movie, 1.0);
    ASSERT_FALSE(late.isNull());
    EXPECT_GT(pixelsNear(late, QColor(30, 200, 60)), late.width() * late.height() / 4 / 2);
}

TEST(ScreenRecorderX11, ExcludedWindowNeverShows) {
    REQUIRE_X_SERVER();
    auto under = colouredWindow(QColor(40, 60, 220), QRect(50, 50, 400, 300), "Beneath");
    // It stands for another program's window: a recording leaves every
    // other window of this process out.
    OwnWindows::showInRecordings(under.get());
    auto own = colouredWindow(QColor(230, 30, 30), QRect(150, 120, 200, 120), "Own bar");
    ASSERT_TRUE(X11Clients::waitForWindow("Beneath"));
    ASSERT_TRUE(X11Clients::waitForWindow("Own bar"));
    TestSupport::spin(200);
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    o.showCursor = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 640, 480)), false,
                             {quint32(own->winId())}, o));
    TestSupport::spin(1000);
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ASSERT_TRUE(movie);
    for (double t : {0.3, 0.8}) {
        const QImage frame = frameOf(*movie, t);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(pixelsNear(frame, QColor(230, 30, 30)), 0) << "at " << t;
        // What lies beneath the left-out window is there instead.
        EXPECT_GT(pixelsNear(frame.copy(150, 120, 200, 120), QColor(40, 60, 220)), 100) << "at " << t;
    }
}

// A full-screen recording shows the desktop wherever our windows are: the
// control bar passed to the start and a toast shown once it runs, over a
// root coloured by xsetroot and over a root picture alike.
TEST(ScreenRecorderX11, OurWindowsShowTheDesktopBeneathThem) {
    REQUIRE_X_SERVER();
    const DisplayInfo d = primary();
    const QSize screen = d.frame.size().toSize();
    QImage picture(screen, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 + 180 * x / screen.width(), 200 - 150 * y / screen.height(), 90));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<RootBackground>()> set;
        std::function<QColor(int x, int y)> desktop;
    };
    const QColor plain(30, 120, 200);
    const std::vector<Case> cases{
        {"xsetroot -solid", [&] { return std::make_unique<RootBackground>(plain); }, [&](int, int) { return plain; }},
        {"_XROOTPMAP_ID picture", [&] { return std::make_unique<RootBackground>(picture); },
         [&](int x, int y) { return picture.pixelColor(x, y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto background = c.set();
        // The bar over the bare root, where nothing else is.
        QImage red(400, 52, QImage::Format_RGB32);
        red.fill(QColor(230, 30, 30));
        auto bar = std::make_unique<X11Clients::ImageWindow>(red, QPoint(760, 40), "Control bar");
        OwnWindows::excludeFromCapture(bar.get());
        ASSERT_TRUE(X11Clients::showAndSettle(*bar));
        ScreenRecorder recorder;
        RecordingOptions o = quietOptions();
        o.systemAudio = false;
        o.showCursor = false;
        awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(d, d.frame.translated(-d.frame.topLeft())), false,
                                 {quint32(bar->winId())}, o));
        ASSERT_EQ(recorder.recordingSize(), screen);
        Toast::show("Recording under way", 3.0);
        ASSERT_TRUE(TestSupport::waitUntil([] { return Toast::panel() && Toast::panel()->isVisible(); }));
        const QRect toast = Toast::panel()->geometry();
        TestSupport::spin(1500);
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
        ASSERT_TRUE(movie);
        // A loaded machine may start the movie late: its own length counts.
        const double length = streamDuration(streams(*movie)[0].toObject());
        ASSERT_GT(length, 0.3);
        for (double t : {0.25 * length, 0.75 * length}) {
            const QImage frame = frameOf(*movie, t);
            ASSERT_EQ(frame.size(), screen) << "at " << t;
            EXPECT_LT(strayShare(frame, bar->geometry(), c.desktop), 0.01) << "the bar at " << t;
            EXPECT_LT(strayShare(frame, toast, c.desktop), 0.01) << "the toast at " << t;
        }
    }
}

// No window of ours is in a recording's first frames, whether it stood on
// screen as the recording started (the control bar, the Quick Access
// thumbnails, which the start hides), showed as it started (the camera's
// bubble) or had just gone (the countdown). Beneath them another program's
// window, which the first frames show there instead.
TEST(ScreenRecorderX11, OurWindowsAreNotInTheFirstFrames) {
    REQUIRE_X_SERVER();
    const DisplayInfo d = primary();
    const QSize screen = d.frame.size().toSize();
    FakePermissionProbe probe; // the camera is allowed
    PermissionProbe::setCurrent(&probe);
    const std::unique_ptr<void, void (*)(void*)> probeBack(&probe, [](void*) { PermissionProbe::setCurrent(nullptr); });
    const QColor beneathColour(40, 160, 90);
    QImage filled(screen, QImage::Format_RGB32);
    filled.fill(beneathColour);
    X11Clients::ImageWindow beneath(filled, QPoint(0, 0), "Another program");
    // It stands for another program's window.
    OwnWindows::showInRecordings(&beneath);
    ASSERT_TRUE(X11Clients::showAndSettle(beneath));
    const auto shownOfKind = [](const char* kind) {
        QList<QRect> rects;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(kind)) rects << w->frameGeometry();
        return rects;
    };
    struct Case {
        const char* name;
        // Shows the windows before the start; the X ids the start leaves out.
        std::function<QList<quint32>()> before;
        // The windows' places on screen, once shown.
        std::function<QList<QRect>()> places;
        bool camera = false;
    };
    QList<QRect> countdown;
    const std::vector<Case> cases{
        {"the control bar",
         [] { return QList<quint32>{RecordCommands::showRecorderHUD(false, QGuiApplication::primaryScreen(), std::nullopt)}; },
         [&] { return shownOfKind("RecorderHUDPanel"); }},
        {"six Quick Access thumbnails",
         [] {
             QImage picture(640, 400, QImage::Format_RGB32);
             picture.fill(QColor(220, 30, 200));
             for (int i = 0; i < 6; ++i)
                 QuickAccessManager::shared().add(QAItem::makeImage(picture, 1, TestSupport::home() + QString("/c%1.png").arg(i)));
             return QList<quint32>{};
         },
         [&] { return shownOfKind("QAPanel"); }},
        {"the camera's bubble", [] { return QList<quint32>{}; }, [&] { return shownOfKind("WebcamOverlay"); }, true},
        {"the countdown, just gone",
         [&] {
             auto counting = CountdownController::run(1, QGuiApplication::primaryScreen());
             EXPECT_TRUE(TestSupport::waitUntil([] { return CountdownController::currentPanel() && CountdownController::currentPanel()->isVisible(); }));
             if (QWidget* panel = CountdownController::currentPanel()) countdown = {panel->frameGeometry()};
             EXPECT_TRUE(awaitTask(std::move(counting)));
             return QList<quint32>{};
         },
         [&] { return countdown; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen movie as recorded: the camera is drawn into it afterwards.
        const auto burnIn = std::exchange(ScreenRecorder::hooks().burnInCamera, {});
        if (c.camera) CameraSource::setFactory([s = std::make_shared<FakeCameraSource::Shared>()] { return std::make_unique<FakeCameraSource>(s); });
        const QList<quint32> excluded = c.before();
        // Where the windows came to rest (the thumbnails slide into place).
        const auto settled = [&] {
            QList<QRect> last, now;
            TestSupport::waitUntil(
                [&] {
                    last = std::exchange(now, c.places());
                    const bool onScreen = std::all_of(now.begin(), now.end(), [&](const QRect& r) {
                        return QRect(QPoint(0, 0), screen).contains(r);
                    });
                    if (!now.isEmpty() && onScreen && now == last) return true;
                    TestSupport::spin(100);
                    return false;
                },
                5000);
            return now;
        };
        QList<QRect> places = c.camera ? QList<QRect>{} : settled();
        ScreenRecorder recorder;
        RecordingOptions o = quietOptions();
        o.systemAudio = false;
        o.microphone = false;
        o.showCursor = false;
        o.webcam = c.camera;
        awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(d, QRectF(QPointF(0, 0), d.frame.size())), false,
                                 excluded, o));
        if (places.isEmpty()) places = settled();
        TestSupport::spin(800);
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
        if (c.camera) CameraSource::setFactory({});
        ScreenRecorder::hooks().burnInCamera = burnIn;
        RecordCommands::removeRecorderHUD();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QAPanel")) w->close();
        ASSERT_TRUE(movie);
        ASSERT_FALSE(places.isEmpty()) << "the windows did not show";
        // The frames of the first 0.2 s, in one decoding.
        const QString first = TestSupport::home() + "/first";
        QDir(first).removeRecursively();
        QDir().mkpath(first);
        QProcess::execute("ffmpeg", {"-v", "error", "-i", *movie, "-frames:v", "7", first + "/%d.png"});
        for (int n = 1; n <= 7; ++n) {
            const double t = (n - 1) / 30.0;
            const QImage frame(first + QString("/%1.png").arg(n));
            ASSERT_EQ(frame.size(), screen) << "at " << t;
            for (const QRect& place : places) {
                const QRect part = place.intersected(QRect(QPoint(0, 0), screen));
                EXPECT_LT(strayShare(frame, part, [&](int, int) { return beneathColour; }), 0.02)
                    << "at " << t << " s, over " << part.x() << "," << part.y() << " " << part.width() << "×" << part.height();
            }
        }
    }
}

// Quick Access thumbnails that come while a recording runs, one after the
// other, are in none of its frames: not as they slide in, not where they
// rest. The window manager frames each one, maps the frame, and only then
// marks the thumbnail as managed; the frames of the movie are read along
// the thumbnails' whole path.
TEST(ScreenRecorderX11, ThumbnailsShownWhileRecordingAreInNoFrame) {
    REQUIRE_X_SERVER();
    const DisplayInfo d = primary();
    const QRect area(0, 0, 320, int(d.frame.height())); // the left edge, where the thumbnails slide in and stack
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    o.microphone = false;
    o.showCursor = false;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(d, area), false, {}, o));
    const QColor magenta(220, 30, 200);
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(magenta);
    const auto shown = [] {
        QList<QRect> rects;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QAPanel")) rects << w->frameGeometry();
        return rects;
    };
    // Each new window is a new chance for the stream to look at it while the
    // window manager is between framing it and marking it.
    constexpr int kThumbnails = 8;
    for (int i = 0; i < kThumbnails; ++i) {
        QuickAccessManager::shared().add(QAItem::makeImage(picture, 1, TestSupport::home() + QString("/t%1.png").arg(i)));
        QList<QRect> last, now;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                last = std::exchange(now, shown());
                if (now.size() == 1 && now == last && area.contains(now.front())) return true;
                TestSupport::spin(60);
                return false;
            },
            5000))
            << "thumbnail " << i << " did not come to rest in the area";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QAPanel")) w->close();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return shown().isEmpty(); }, 3000));
    }
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QAPanel")) w->close();
    ASSERT_TRUE(movie);

    // Every frame at half size, in one decoding.
    const QSize half = area.size() / 2;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", *movie, "-vf", QString("scale=%1:%2").arg(half.width()).arg(half.height()),
                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(half.width()) * half.height() * 3;
    const qsizetype frames = raw.size() / frameBytes;
    // Each thumbnail takes a few tenths of a second to come and go.
    ASSERT_GE(frames, kThumbnails * 6) << "frames in the movie";
    std::string trace;
    int showing = 0;
    for (qsizetype n = 0; n < frames; ++n) {
        const auto* px = reinterpret_cast<const uchar*>(raw.constData() + n * frameBytes);
        int seen = 0;
        for (qsizetype p = 0; p < frameBytes; p += 3)
            if (std::abs(px[p] - magenta.red()) + std::abs(px[p + 1] - magenta.green()) + std::abs(px[p + 2] - magenta.blue()) < 90)
                ++seen;
        // A thumbnail at half size is 140×88 pixels; an encoder's stray
        // pixels are a few.
        if (seen > 40) {
            ++showing;
            trace += "frame " + std::to_string(n) + ": " + std::to_string(seen) + " pixels of a thumbnail\n";
        }
    }
    EXPECT_EQ(showing, 0) << "frames of " << frames << " showing a thumbnail\n" << trace;
}

TEST(ScreenRecorderX11, StartFailuresLeaveNothing) {
    REQUIRE_X_SERVER();
    ScreenRecorder recorder;
    bool told = false;
    recorder.stateObservers.push_back([&](State) { told = true; });
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    struct Case {
        QRectF area;
        int fps;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 1, 300}, 30}, {{0, 0, 300, 1.5}, 30}, {{0, 0, 300, 300}, 0},
                                           {{5000, 5000, 300, 300}, 30}}) {
        o.fps = c.fps;
        EXPECT_THROW(awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), c.area), false, {}, o)),
                     AppError);
        EXPECT_EQ(recorder.state(), State::idle);
        EXPECT_TRUE(inProgressFiles().isEmpty()) << inProgressFiles().join(", ").toStdString();
        EXPECT_FALSE(RecoveryFiles::readMarker());
    }
    TestSupport::spin(50);
    EXPECT_FALSE(told);
}

TEST(ScreenRecorderX11, StopBeforeTheFirstFrameLeavesNoFileAndNoToast) {
    REQUIRE_X_SERVER();
    // A stream that never delivers a frame.
    class SilentStream final : public ScreenStream {
    public:
        void start(const StreamSettings&, FrameHandler, StopHandler) override {}
        void stop() override {}
        void setExcluded(const QList<quint32>&) override {}
        quint64 droppedFrames() const override { return 0; }
    };
    ScreenStream::setFactory([] { return std::make_unique<SilentStream>(); });
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    Toast::show("before", 60);
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 320, 240)), false, {}, o));
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait());
    ScreenStream::setFactory({});
    EXPECT_FALSE(movie);
    EXPECT_EQ(Toast::panel()->accessibleName(), "before");
    EXPECT_TRUE(inProgressFiles().isEmpty());
    EXPECT_FALSE(RecoveryFiles::readMarker());
}

// The picture waits for the sound to start with it; a recording stopped
// before the sound came (a short one on a busy machine) keeps its picture.
// The microphone here is a pipe that nobody writes to: it never delivers.
// Once the stop is asked, the pipe delivers, or stays silent as a stalled
// device or sound server does: the stop ends either way.
TEST(ScreenRecorderX11, AStopBeforeTheSoundCameKeepsThePicture) {
    REQUIRE_X_SERVER();
    for (const bool delivers : {true, false}) {
        SCOPED_TRACE(delivers ? "the pipe delivers after the stop" : "the pipe never delivers");
        QTemporaryDir dir;
        const QString pipe = dir.path() + "/mic"; // the sound server makes it
        PulseServer pulse(PulseServer::Sources{
            QString("load-module module-pipe-source source_name=mic file=%1 format=s16le rate=48000 channels=1\n"
                    "set-default-source mic\n")
                .arg(pipe)});
        ASSERT_TRUE(pulse.ready()) << "the test's sound server did not start";
        ScreenRecorder recorder;
        RecordingOptions o = quietOptions();
        o.systemAudio = false;
        o.microphone = true;
        awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 320, 240)), false, {}, o));
        ASSERT_EQ(recorder.state(), State::recording);
        const bool microphone = recorder.micRecorded();
        TestSupport::spin(1000);
        // What the pipe holds (up to 0.68 s of sound) reaches the source
        // while a stream records from it. Never blocking: the sound server
        // stops reading once the recording has let go of the source, and a
        // write waiting on it would stop this thread for good.
        if (delivers)
            QTimer::singleShot(300, [pipe] {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) return;
                const QByteArray silence(96000, 0);
                [[maybe_unused]] const ssize_t written = ::write(fd, silence.constData(), size_t(silence.size()));
                ::close(fd);
            });
        QElapsedTimer stopping;
        stopping.start();
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait(), 60000);
        std::cerr << "stopped in " << stopping.elapsed() << " ms\n";
        // A source that sends nothing is waited for at most its longest
        // delay and a margin: a stop that hangs on it, or waits for each
        // source in turn, runs past the quit's grace of 4 s.
        EXPECT_LT(stopping.elapsed(), 4000);
        ASSERT_TRUE(microphone) << "the pipe did not count as a microphone";
        ASSERT_TRUE(movie) << "the recording was lost";
        const QJsonArray s = streams(*movie);
        ASSERT_GE(s.size(), 1);
        EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
        EXPECT_EQ(decodeErrors(*movie), "");
        EXPECT_TRUE(inProgressFiles().isEmpty()) << inProgressFiles().join(", ").toStdString();
    }
}

TEST(ScreenRecorderX11, SecondStartWhileRecordingChangesNothing) {
    REQUIRE_X_SERVER();
    ScreenRecorder recorder;
    RecordingOptions o = quietOptions();
    o.systemAudio = false;
    auto first = recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 320, 240)), false, {}, o);
    // Overlapping start while the first one is under way: nothing happens.
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 640, 480)), false, {}, o));
    awaitVoid(std::move(first));
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primary(), QRectF(0, 0, 640, 480)), false, {}, o));
    EXPECT_EQ(recorder.recordingSize(), QSize(320, 240));
    TestSupport::spin(300);
    recorder.cancel(true);
    recorder.cancel(false); // ignored: already finishing
    EXPECT_TRUE(TestSupport::waitUntil([&] { return recorder.state() == State::idle; }));
    EXPECT_TRUE(inProgressFiles().isEmpty());
}

} // namespace inScreenRecorderX11Test

// The movie player and its view on movies ffmpeg makes, on the X server and
// a private sound server: the frame number drawn in each frame is read back
// from a grab of the view, and the sound from the server's output monitor.

#include "Editor/EditorX11TestSupport.h"
#include "Platform/AwaitTask.h"
#include "Platform/MovieFixtures.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerFeeds.h"
#include "Recording/PlayerView.h"
#include "Recording/RecordingTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QStandardPaths>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <utility>
#include <sys/stat.h>

namespace inMoviePlayerX11Test {

using namespace MovieFixtures;

namespace {

constexpr double kFps = 30;
constexpr int kLastFrame = 599; // of the 20 s movie

QString folder() { return scratchFolder("player"); }

QString plainMovie() {
    const QString path = folder() + "/movie.mp4";
    if (!QFile::exists(path)) EXPECT_TRUE(makePlayerMovie(path));
    return path;
}

// A player with its view in a window on the screen.
struct Viewer {
    MoviePlayer player;
    PlayerView view{&player};

    explicit Viewer(const QString& path, QSize size = {640, 400}) {
        view.resize(size);
        view.move(40, 40);
        view.show();
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return view.windowHandle()->isExposed() && EditorX11Test::xFrame(&view).width() > 0; }, 10000));
        open(path);
    }
    void open(const QString& path) {
        player.replaceCurrentItem(awaitTask(MoviePlayer::load(path)));
        // The first frame, at the view's size.
        TestSupport::waitUntil([&] {
            return player.duration() == 0 ||
                   (!player.currentFrame().isNull() && player.currentFrame().size() == view.pictureRect().size());
        });
    }
    QImage grab() { return view.grab().toImage(); }
    int code() { return readCells(grab(), QRectF(view.pictureRect())); }
    bool seek(double t) { return awaitTask(player.seek(t)); }
};

// The silent output for the whole of a test that does not listen.
struct SilentOutput {
    SilentOutput() { qputenv("FRAMELUX_AUDIO_OUTPUT", "null"); }
    ~SilentOutput() { qunsetenv("FRAMELUX_AUDIO_OUTPUT"); }
};

int frameAt(double t) { return std::clamp(int(std::floor(t * kFps + 1e-6)), 0, kLastFrame); }

} // namespace

// Paused seeks show exactly the frame at their time, key frames or not,
// clamped at both ends; a rotated movie shows upright.
TEST(MoviePlayer, PausedSeeksShowTheFrameAtTheirTime) {
    Viewer v(plainMovie());
    ASSERT_NEAR(v.player.duration(), 20, 0.1);
    struct Case {
        double time;
        int frame;
    };
    const double nan = std::nan("");
    for (const Case& c : {Case{0, 0}, Case{1 / kFps, 1}, Case{59 / kFps, 59}, Case{60 / kFps, 60},
                          Case{61 / kFps, 61}, Case{299 / kFps, 299}, Case{kLastFrame / kFps, kLastFrame},
                          Case{42, kLastFrame}, Case{-1, 0}, Case{150.5 / kFps, 150}, Case{nan, 0}}) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(v.seek(c.time));
        EXPECT_EQ(v.code(), c.frame);
        EXPECT_NEAR(v.player.currentTime(), std::isfinite(c.time) ? std::clamp(c.time, 0.0, v.player.duration()) : 0,
                    1e-9);
        EXPECT_EQ(v.player.rate(), 0);
    }
    // The frames come at the size they are drawn.
    EXPECT_EQ(v.player.currentFrame().size(), v.view.pictureRect().size());

    const QString turned = folder() + "/turned.mp4";
    ASSERT_TRUE(ffmpeg({"-i", plainMovie(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    v.open(turned);
    EXPECT_EQ(v.player.pictureSize(), QSize(720, 1280));
    EXPECT_LT(v.view.pictureRect().width(), v.view.pictureRect().height());
    // Turned back by the display matrix's quarter turn, the picture is the
    // movie's own: its cells read the frame.
    for (int frame : {0, 61, 299}) {
        ASSERT_TRUE(v.seek(frame / kFps));
        const QImage upright = v.grab().copy(v.view.pictureRect()).transformed(QTransform().rotate(90));
        EXPECT_EQ(readCells(upright), frame);
    }
}

// Playing: the frames move on with the clock, the time is announced about
// every 0.1 s, a pause freezes picture and time, and the end stops the
// player on the last frame.
TEST(MoviePlayer, PlaysPausesAndStopsAtTheEnd) {
    SilentOutput silent;
    Viewer v(plainMovie());
    std::vector<qint64> announced;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&v.player, &MoviePlayer::timeChanged, [&] { announced.push_back(elapsed.elapsed()); });
    std::vector<double> rates;
    QObject::connect(&v.player, &MoviePlayer::rateChanged, [&](double r) { rates.push_back(r); });

    v.player.play();
    EXPECT_EQ(v.player.rate(), 1);
    std::vector<std::pair<double, int>> seen; // time, code
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            seen.emplace_back(v.player.currentTime(), v.code());
            return v.player.currentTime() >= 3;
        },
        15000));
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].second, seen[i - 1].second);
    EXPECT_GE(seen.back().second, 80);
    // The picture shown is the one at the clock, within a frame or two of
    // the read-back's own lag.
    for (const auto& [t, code] : seen) EXPECT_NEAR(code, frameAt(t), 3) << t;
    // The time is announced in steps of about 0.1 s.
    std::vector<qint64> steps;
    for (size_t i = 2; i < announced.size(); ++i) steps.push_back(announced[i] - announced[i - 1]);
    ASSERT_GE(steps.size(), 20u);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 100, 15);

    v.player.pause();
    const double frozen = v.player.currentTime();
    const int frozenCode = v.code();
    EXPECT_NEAR(frozenCode, frameAt(frozen), 1);
    EXPECT_FALSE(TestSupport::waitUntil([&] { return v.player.currentTime() != frozen || v.code() != frozenCode; },
                                        400));

    // The end: rate 0 on the last frame, at the duration.
    ASSERT_TRUE(v.seek(19.4));
    rates.clear();
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.rate() == 0; }, 8000));
    EXPECT_EQ(rates, (std::vector<double>{1, 0}));
    EXPECT_NEAR(v.player.currentTime(), 20, 0.05);
    EXPECT_EQ(v.code(), kLastFrame);
}

namespace {

// The output's monitor of the private sound server, as mono samples.
class Monitor {
public:
    Monitor() {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] {
            m_bytes += m_parec.readAllStandardOutput();
            const size_t n = size_t(m_bytes.size()) / sizeof(float);
            const size_t old = samples.size();
            samples.resize(old + n);
            std::memcpy(samples.data() + old, m_bytes.constData(), n * sizeof(float));
            m_bytes.remove(0, qsizetype(n * sizeof(float)));
        });
        m_parec.start("parec", {"-d", "sys.monitor", "--raw", "--format=float32le", "--rate=48000", "--channels=1",
                                "--latency-msec=10"});
        m_started = m_parec.waitForStarted(5000) &&
                    TestSupport::waitUntil([&] { return samples.size() > 4800; }, 8000);
    }
    ~Monitor() {
        m_parec.terminate();
        m_parec.waitForFinished(3000);
    }
    bool started() const { return m_started; }
    // Waits until `seconds` more sound has come in after sample `from`.
    bool waitFor(size_t from, double seconds) {
        return TestSupport::waitUntil([&] { return samples.size() >= from + size_t(seconds * 48000); }, 10000);
    }
    std::vector<float> slice(size_t from, size_t to) const {
        to = std::min(to, samples.size());
        return from < to ? std::vector<float>(samples.begin() + qsizetype(from), samples.begin() + qsizetype(to))
                         : std::vector<float>{};
    }
    // The last sample louder than `level` (0 when none).
    size_t lastLoud(float level = 0.01f) const {
        for (size_t i = samples.size(); i-- > 0;)
            if (std::abs(samples[i]) > level) return i;
        return 0;
    }
    std::vector<float> samples;

private:
    QProcess m_parec;
    QByteArray m_bytes;
    bool m_started = false;
};

// Starts of the 1 kHz beeps in the samples, in seconds.
std::vector<double> beepStarts(const std::vector<float>& samples) {
    std::vector<double> starts;
    constexpr size_t kWindow = 480; // 10 ms
    bool loud = false;
    for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<float> w(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + kWindow));
        const bool now = RecordingTest::tonePower(w, 1000) > 1e-3;
        if (now && !loud) starts.push_back(double(at) / 48000);
        loud = now;
    }
    return starts;
}

double decibels(double powerRatio) { return 10 * std::log10(powerRatio); }

bool havePulseTools() {
    for (const char* tool : {"pulseaudio", "parec", "pactl"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
    return true;
}

} // namespace

// The sound heard on the output: the beeps while playing, silence soon after
// a pause or mute, the volume applied to the samples, and every track mixed.
TEST(MoviePlayer, SoundFollowsPlaybackVolumeAndTracks) {
    if (!havePulseTools()) GTEST_SKIP() << "pulseaudio, parec and pactl are needed";
    RecordingTest::PulseServer server(false);
    ASSERT_TRUE(server.ready());
    Monitor monitor;
    ASSERT_TRUE(monitor.started());
    Viewer v(plainMovie());

    // Beeps once a second while playing; a pause during one silences it.
    const size_t playFrom = monitor.samples.size();
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 2.05; }, 10000));
    v.player.pause();
    const size_t pausedAt = monitor.samples.size();
    ASSERT_TRUE(monitor.waitFor(pausedAt, 0.5));
    const std::vector<double> beeps = beepStarts(monitor.slice(playFrom, pausedAt));
    ASSERT_GE(beeps.size(), 2u);
    for (size_t i = 1; i < beeps.size(); ++i) EXPECT_NEAR(beeps[i] - beeps[i - 1], 1.0, 0.06);
    // Silence within 0.1 s, give or take the monitor's own 20 ms.
    EXPECT_LE(double(monitor.lastLoud()) - double(pausedAt), 0.12 * 48000);

    // A mute during a beep: silence as soon, while the time goes on.
    ASSERT_TRUE(v.seek(3.9));
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 4.05; }, 10000));
    v.player.setMuted(true);
    const size_t mutedAt = monitor.samples.size();
    ASSERT_TRUE(monitor.waitFor(mutedAt, 0.5));
    EXPECT_LE(double(monitor.lastLoud()) - double(mutedAt), 0.12 * 48000);
    EXPECT_GE(v.player.currentTime(), 4.4);
    EXPECT_EQ(v.player.rate(), 1);
    v.player.pause();
    v.player.setMuted(false);

    // Two tracks, both heard; half the volume is 6 dB down.
    const QString twoTones = folder() + "/two-tones.mp4";
    ASSERT_TRUE(makePlayerMovie(twoTones, {320, 180}, 6, "two tones"));
    v.open(twoTones);
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 1; }, 10000));
    const size_t halvedAt = monitor.samples.size();
    v.player.setVolume(0.5);
    ASSERT_TRUE(monitor.waitFor(halvedAt, 0.9));
    v.player.pause();
    // Each tone's power in 50 ms pieces, the median of them: on a busy
    // machine a piece can fall in a gap the server filled with silence, and
    // the sound already queued at the change still plays at full volume.
    auto power = [&](size_t from, size_t to, double frequency) {
        std::vector<double> pieces;
        for (size_t at = from; at + 2400 <= to; at += 2400)
            pieces.push_back(RecordingTest::tonePower(monitor.slice(at, at + 2400), frequency));
        if (pieces.empty()) return 0.0;
        std::nth_element(pieces.begin(), pieces.begin() + qsizetype(pieces.size() / 2), pieces.end());
        return pieces[pieces.size() / 2];
    };
    const size_t fullFrom = halvedAt - 19200, fullTo = halvedAt - 2400; // the 0.35 s before
    const size_t halfFrom = halvedAt + 21600, halfTo = halvedAt + 43200; // 0.45 to 0.9 s after
    const double k1 = power(fullFrom, fullTo, 1000), k440 = power(fullFrom, fullTo, 440);
    EXPECT_GT(k1, 1e-3);
    EXPECT_NEAR(decibels(k440 / k1), 0, 3);
    EXPECT_NEAR(decibels(power(halfFrom, halfTo, 1000) / k1), -6.02, 1);
    EXPECT_NEAR(decibels(power(halfFrom, halfTo, 440) / k440), -6.02, 1);
}

namespace {

// Stops this whole process for `ms` milliseconds, as a machine too busy to
// run it would: the sound stream runs dry meanwhile.
void stallThisProcess(int ms) {
    QProcess stall;
    stall.start("sh", {"-c", QStringLiteral("kill -STOP %1; sleep %2; kill -CONT %1")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(ms / 1000.0)});
    stall.waitForFinished(ms + 10000);
}

} // namespace

// The clock counts from Play, on the sound server: a movie left open for a
// while plays from its start, Play from any position starts there, label
// and picture agree within a frame, and a process too busy to feed the
// sound holds the clock back rather than jumping it on.
TEST(MoviePlayer, ClockCountsFromPlayAndStandsWhileTheSoundRunsDry) {
    if (!havePulseTools()) GTEST_SKIP() << "pulseaudio, parec and pactl are needed";
    RecordingTest::PulseServer server(false);
    ASSERT_TRUE(server.ready());
    Viewer v(plainMovie());
    // Play from where the movie stands, after a while open and still.
    struct Case {
        double from;
        int idleMs;
    };
    for (const Case c : {Case{0, 3000}, Case{7.0, 2000}, Case{12.5, 0}}) {
        if (c.from > 0) ASSERT_TRUE(v.seek(c.from));
        TestSupport::spin(c.idleMs); // the movie sits open, as a user reads the window
        QElapsedTimer sincePlay;
        sincePlay.start();
        v.player.play();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= c.from + 1.0; }, 10000)) << c.from;
        const double wall = double(sincePlay.elapsed()) / 1000;
        v.player.pause();
        const double label = v.player.currentTime();
        // Never ahead of the time since Play, and not far behind it.
        EXPECT_LE(label - c.from, wall + 0.05) << "from " << c.from;
        EXPECT_GE(label - c.from, 1.0) << "from " << c.from;
        EXPECT_NEAR(v.code(), frameAt(label), 1) << "from " << c.from;
    }

    // A stall of a second while playing: the sound runs dry, and the clock
    // goes on from where the sound stopped.
    ASSERT_TRUE(v.seek(3.0));
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 3.3; }, 10000));
    const double before = v.player.currentTime();
    QElapsedTimer wall;
    wall.start();
    stallThisProcess(1000);
    const double stalled = double(wall.elapsed()) / 1000;
    ASSERT_GE(stalled, 0.95);
    const double justAfter = v.player.currentTime();
    TestSupport::spin(300);
    v.player.pause();
    const double after = v.player.currentTime();
    const double playedFor = double(wall.elapsed()) / 1000 - stalled;
    EXPECT_LE(justAfter - before, 0.25) << "the clock jumped over the stall";
    EXPECT_LE(after - before, playedFor + 0.25) << "the clock jumped over the stall";
    EXPECT_GE(after - before, 0.1);
    EXPECT_NEAR(v.code(), frameAt(after), 1);
}

// Without a sound server the movie still plays, on the silent clock.
TEST(MoviePlayer, PlaysWithoutASoundServer) {
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/framelux-no-server");
    Viewer v(plainMovie());
    v.player.play();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 1 && v.code() >= 25; }, 10000));
    v.player.pause();
    if (previous.isEmpty()) qunsetenv("PULSE_SERVER");
    else qputenv("PULSE_SERVER", previous);
}

// A drag over the scrubber seeks all the way; a seek overtaken by the next
// answers false, and the view ends on the last one's frame.
TEST(MoviePlayer, ScrubberDragEndsOnItsLastSeek) {
    SilentOutput silent;
    Viewer v(plainMovie());
    std::vector<std::pair<double, bool>> answers;
    QObject::connect(&v.view, &PlayerView::scrubbed, [&](double t, bool shown) { answers.emplace_back(t, shown); });
    const QRect track = v.view.scrubberRect();
    // Where the X server has the view's window.
    const QPoint from = EditorX11Test::xFrame(&v.view).topLeft() + QPoint(track.left() + 2, track.center().y());
    QStringList drag = EditorX11Test::at(from);
    drag << "mousedown" << "1";
    for (int i = 1; i <= 100; ++i)
        drag << "mousemove" << QString::number(from.x() + (track.width() - 6) * i / 100)
             << QString::number(from.y()) << "sleep" << "0.01";
    drag << "mouseup" << "1";
    // Run beside the event loop, so that every move reaches the view as it comes.
    QProcess xdotool;
    xdotool.start("xdotool", drag);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 20000));
    // Every seek answers. The drag's moves can still be on their way to
    // the view when xdotool has ended (a busy machine), and a seek done
    // before the next move answers true: the last answer is the one after
    // which nothing more comes.
    size_t seen = 0;
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            if (answers.size() != seen) {
                seen = answers.size();
                quiet.restart();
            }
            return !answers.empty() && quiet.elapsed() >= 500;
        },
        20000))
        << answers.size() << " answers";
    ASSERT_GE(answers.size(), 10u);
    const auto [last, shown] = answers.back();
    EXPECT_TRUE(shown);
    EXPECT_GT(last, 18);
    EXPECT_EQ(v.code(), frameAt(last));
    // Seeks of the burst still decoding when the next came answered false
    // (one done before the next move answers true).
    const auto overtaken = std::count_if(answers.begin(), answers.end(), [](const auto& a) { return !a.second; });
    EXPECT_GE(overtaken, 1);
}

namespace {
// The plain movie's frames, passed through; a test changes what it needs.
class PlainFramesThrough : public FrameSource {
public:
    explicit PlainFramesThrough(std::unique_ptr<FrameSource> plain) : m_plain(std::move(plain)) {}
    std::optional<DecodedFrame> frameAt(double t) override { return m_plain->frameAt(t); }
    std::optional<DecodedFrame> next() override { return m_plain->next(); }
    void setOutputSize(QSize size) override { m_plain->setOutputSize(size); }
    double frameDuration() const override { return m_plain->frameDuration(); }
    QSize displaySize() const override { return m_plain->displaySize(); }

private:
    std::unique_ptr<FrameSource> m_plain;
};

// Frames of the plain movie, inverted: a stand-in for a drawn composition.
class InvertedFrames final : public PlainFramesThrough {
public:
    using PlainFramesThrough::PlainFramesThrough;
    std::optional<DecodedFrame> frameAt(double t) override { return invert(PlainFramesThrough::frameAt(t)); }
    std::optional<DecodedFrame> next() override { return invert(PlainFramesThrough::next()); }

private:
    static std::optional<DecodedFrame> invert(std::optional<DecodedFrame> f) {
        if (f) f->image.invertPixels();
        return f;
    }
};
} // namespace

// A composition set while paused draws the next seek's frame; without it
// the movie's own frame shows again.
TEST(MoviePlayer, CompositionDrawsTheFrames) {
    SilentOutput silent;
    Viewer v(plainMovie());
    const MovieAsset asset = v.player.currentItem();
    MoviePlayer::setCompositionFrames([asset](const VideoComposition&) {
        return std::make_unique<InvertedFrames>(FrameSource::ofAsset(asset));
    });
    ASSERT_TRUE(v.seek(2));
    EXPECT_EQ(v.code(), 60);
    VideoComposition composition;
    composition.renderSize = {1280, 720};
    composition.screen = *asset.videoTracks().front();
    composition.duration = asset.duration();
    v.player.setComposition(composition);
    ASSERT_TRUE(v.seek(3.5)); // between flashes
    const QImage inverted = v.grab();
    EXPECT_EQ(readCells(inverted, QRectF(v.view.pictureRect())), ~105 & 1023);
    EXPECT_LE(colourDistance(patchAt(inverted, QRectF(v.view.pictureRect()), 0), QColor(255 - 200, 255 - 50, 255 - 40)),
              40);
    v.player.setComposition(std::nullopt);
    ASSERT_TRUE(v.seek(4));
    EXPECT_EQ(v.code(), 120);
    MoviePlayer::setCompositionFrames(nullptr);
}

namespace {
// Frames of the plain movie that are not there until the test lets them
// through: a decoder stuck on its first frame.
class HeldFrames final : public PlainFramesThrough {
public:
    HeldFrames(std::unique_ptr<FrameSource> plain, std::shared_future<void> released)
        : PlainFramesThrough(std::move(plain)), m_released(std::move(released)) {}
    std::optional<DecodedFrame> frameAt(double t) override {
        m_released.wait();
        return PlainFramesThrough::frameAt(t);
    }

private:
    std::shared_future<void> m_released;
};
} // namespace

// Playing goes on from a seek only once its picture is there: while the
// frame is being made the clock (and the sound) waits, so playback starts
// on that frame instead of running ahead and dropping the frames behind.
TEST(MoviePlayer, PlaybackWaitsForTheSeeksPicture) {
    SilentOutput silent;
    Viewer v(plainMovie());
    const MovieAsset asset = v.player.currentItem();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) p.set_value();
        }
        ~Release() { (*this)(); }
    } letThrough{release};
    MoviePlayer::setCompositionFrames([asset, released](const VideoComposition&) {
        return std::make_unique<HeldFrames>(FrameSource::ofAsset(asset), released);
    });
    VideoComposition composition;
    composition.renderSize = {1280, 720};
    composition.screen = *asset.videoTracks().front();
    composition.duration = asset.duration();
    v.player.setComposition(composition);

    QCoro::Task<bool> seek = v.player.seek(2);
    int announced = 0;
    QObject::connect(&v.player, &MoviePlayer::timeChanged, &v.player, [&] { ++announced; });
    v.player.play();
    // Four announcements, 0.1 s apart while playing: the time has stood.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return announced >= 4; }, 10000));
    EXPECT_EQ(v.player.rate(), 1);
    EXPECT_DOUBLE_EQ(v.player.currentTime(), 2);

    letThrough();
    ASSERT_TRUE(awaitTask(std::move(seek)));
    EXPECT_LT(v.player.currentTime(), 2.1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 2.3; }, 10000));
    v.player.pause();
    EXPECT_EQ(v.code(), frameAt(v.player.currentTime()));
    MoviePlayer::setCompositionFrames(nullptr);
}

namespace {
int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
} // namespace

// stop() ends the workers' threads and the sound stream at once.
TEST(MoviePlayer, StopEndsThreadsAndTheSoundStream) {
    if (!havePulseTools()) GTEST_SKIP() << "pulseaudio, parec and pactl are needed";
    RecordingTest::PulseServer server(false);
    ASSERT_TRUE(server.ready());
    MoviePlayer player;
    const MovieAsset asset = awaitTask(MoviePlayer::load(plainMovie()));
    const int before = threadCount();
    player.replaceCurrentItem(asset);
    player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return player.currentTime() >= 0.3; }, 10000));
    EXPECT_EQ(X11Clients::run("pactl", {"list", "short", "sink-inputs"}).count('\n'), 1);
    player.stop();
    EXPECT_EQ(threadCount(), before);
    EXPECT_TRUE(X11Clients::run("pactl", {"list", "short", "sink-inputs"}).trimmed().isEmpty());
    EXPECT_EQ(player.rate(), 0);
}

// What is not a playable movie gives an item that plays nothing; sound
// without pictures plays on black; a movie cut short ends where its data
// does.
TEST(MoviePlayer, BadInputPlaysNothingAndShortFilesEndEarly) {
    SilentOutput silent;
    const QString dir = folder();
    const QString fifo = dir + "/fifo.mp4", text = dir + "/text.mp4", huge = dir + "/huge.mkv";
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QFile words(text);
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("not a movie at all\n");
    words.close();
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(dir + "/socket.mp4"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=s=16400x16:d=0.2", "-c:v", "ffv1", huge}));
    QFile corrupt(dir + "/corrupt.mp4");
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray("\x00\x00\x00\x18" "ftypisom", 12) + QByteArray(4000, '\x5a'));
    corrupt.close();

    Viewer v(plainMovie());
    for (const QString& path : {dir, fifo, text, dir + "/socket.mp4", huge, dir + "/corrupt.mp4"}) {
        SCOPED_TRACE(path.toStdString());
        v.open(path);
        EXPECT_EQ(v.player.duration(), 0);
        EXPECT_TRUE(v.player.currentFrame().isNull());
        v.player.play();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return v.player.rate() == 0; }, 3000));
        EXPECT_EQ(qGray(v.grab().pixel(v.view.width() / 2, v.view.height() / 3)), 0);
    }

    // Sound only: it plays, on black.
    const QString sound = dir + "/sound.m4a";
    ASSERT_TRUE(ffmpeg({"-i", plainMovie(), "-vn", "-c:a", "copy", sound}));
    v.open(sound);
    EXPECT_NEAR(v.player.duration(), 20, 0.1);
    v.player.play();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return v.player.currentTime() >= 0.5; }, 5000));
    EXPECT_TRUE(v.player.currentFrame().isNull());
    EXPECT_EQ(qGray(v.grab().pixel(v.view.width() / 2, v.view.height() / 3)), 0);
    v.player.pause();

    // Cut short: the index promises 20 s, the data stops near 12 s.
    const QString whole = dir + "/faststart.mp4", cut = dir + "/cut.mp4";
    ASSERT_TRUE(ffmpeg({"-i", plainMovie(), "-c", "copy", "-movflags", "+faststart", whole}));
    QFile in(whole), out(cut);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    out.write(in.read(in.size() * 6 / 10));
    out.close();
    v.open(cut);
    ASSERT_TRUE(v.seek(10));
    v.player.play();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return v.player.rate() == 0; }, 15000));
    EXPECT_GT(v.player.currentTime(), 10.5);
    EXPECT_LT(v.player.currentTime(), 16);
    EXPECT_NEAR(v.code(), frameAt(v.player.currentTime()), 2);
}

} // namespace inMoviePlayerX11Test

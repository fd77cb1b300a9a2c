// Recordings under faults: the real app ended by signals and by kill -9 while
// a GIF is encoded, quitting from the tray or the session, a marker that is
// a FIFO, a second app on the same data folder, a pause, a full disk, a
// removed InProgress folder, a window far larger than the screen; and the
// modes of everything written.

#include "Agent/AgentAccess.h"
#include "Agent/AgentJSON.h"
#include "Agent/AgentTools.h"
#include "Agent/MCPSession.h"
#include "Agent/ToolRegistry.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/OutputPipeline.h"
#include "Editor/ProjectStore.h"
#include "Platform/Displays.h"
#include "Platform/Defaults.h"
#include "Platform/MovieWriter.h"
#include "Platform/Paths.h"
#include "Platform/SingleInstance.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VoiceFixtures.h"
#include "StatusBar/StatusBarController.h"
#include "WebService/CrashReporter.h"
#include "Shell/AppQuit.h"
#include "Shell/Toast.h"
#include "TestSupport.h"
#include "LogCapture.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <xcb/xcb.h>

namespace inRecorderFaultsX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;

namespace {

// How long a quit may take at most: what is being finished has 4 s to
// reach the History, an encoding told to stop 5 s more, then the app ends
// (slower on a loaded machine, where the whole suite runs).
constexpr int kQuitMs = 10000;

struct App : TestSupport::RunningApp {
    bool waitUntilListening() {
        return TestSupport::waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 20000);
    }
    // Sends the signal and waits for the end; the milliseconds it took, or -1.
    qint64 endWith(int sig, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(process.processId()), sig);
        return process.waitForFinished(timeoutMs) ? clock.elapsed() : -1;
    }
};

void link(const QString& url) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", {url});
    second.waitForFinished(10000);
}

QStringList historyFiles(const char* pattern) {
    return QDir(Paths::historyFolder()).entryList({pattern}, QDir::Files);
}

QString added(const QStringList& after, const QStringList& before) {
    for (const QString& m : after)
        if (!before.contains(m)) return Paths::historyFolder() + "/" + m;
    return {};
}

// The names the History's index file lists.
QStringList indexNames() {
    QFile f(Paths::dataFolder() + "/index.json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    for (const QJsonValue r : QJsonDocument::fromJson(f.readAll())["records"].toArray())
        names << r["name"].toString();
    return names;
}

QStringList recorderEntries() {
    return QDir(RecoveryFiles::inProgressDir()).entryList({"framelux-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

std::optional<RecoveryMarker> liveMarker() {
    const auto bytes = RecoveryFiles::readMarker();
    return bytes ? RecoveryMarker::decode(*bytes) : std::nullopt;
}

// Preferences of these tests, taken back at the end so that later tests
// in the same process record with their own.
struct RecordingPreferences {
    RecordingPreferences() {
        Prefs::registerDefaults();
        Defaults& d = Defaults::shared();
        d.set("recCountdown", 0);
        d.set("recShowHUD", false);
        d.set("showQuickAccess", false);
        d.set("copyToClipboard", false);
        d.set("captureSound", false);
        d.set("recSystemAudio", false);
        d.set("recMaxResolution", "hd");
        d.set("gifFPS", 10);
        d.flush();
    }
    ~RecordingPreferences() {
        for (const char* key : {"recSystemAudio", "gifFPS"}) Defaults::shared().remove(key);
        Defaults::shared().flush();
    }
};

RecordingOptions movieOptions() {
    RecordingOptions o = quietRecordingOptions();
    o.fps = 30;
    o.systemAudio = false;
    o.microphone = false;
    return o;
}

// A window of fresh noise at every frame: nothing compresses it away.
class Noise final : public QWidget {
public:
    Noise() {
        setGeometry(0, 0, 400, 300);
        connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_timer.start(30);
        // It stands for another program's window: a recording leaves every
        // other window of this process out.
        OwnWindows::showInRecordings(this);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) row[x] = m_random.generate() | 0xff000000u;
        }
        QPainter(this).drawImage(0, 0, image);
    }

private:
    QTimer m_timer;
    QRandomGenerator m_random{11};
};

// A page of noise scrolling up by two pixels at every frame: costly to
// encode, yet every frame follows from the one before it, so the encoder
// sees no change of scene and puts no key frame before the interval's end.
class ScrollingNoise final : public QWidget {
public:
    ScrollingNoise() {
        setGeometry(0, 0, 800, 600);
        m_page = QImage(width(), 2 * height(), QImage::Format_RGB32);
        QRandomGenerator random(13);
        for (int y = 0; y < height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(m_page.scanLine(y));
            for (int x = 0; x < width(); ++x) row[x] = random.generate() | 0xff000000u;
            std::memcpy(m_page.scanLine(y + height()), row, size_t(m_page.bytesPerLine()));
        }
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_top = (m_top + 2) % height();
            update();
        });
        m_timer.start(30);
        OwnWindows::showInRecordings(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_page, 0, m_top, width(), height()); }

private:
    QImage m_page;
    QTimer m_timer;
    int m_top = 0;
};

ScreenRecorder::Source noiseArea() { return ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 400, 300)); }

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

// How much of a movie being written is on disk whole, by ffprobe alone: a
// copy of the file as it is now, each track's packets from its first to the
// end of its last (a packet cut short by the copy counts: a frame at most),
// the shortest track's.
double onDisk(const QString& movie) {
    const QString copy = TestSupport::home() + "/on-disk.mov";
    QFile::remove(copy);
    if (!QFile::copy(movie, copy)) return 0;
    std::optional<double> shortest;
    for (const char* track : {"v:0", "a:0"}) {
        QProcess p;
        p.start("ffprobe", {"-v", "quiet", "-select_streams", track, "-show_entries", "packet=pts_time,duration_time",
                            "-of", "csv=p=0", copy});
        p.waitForFinished(30000);
        std::optional<double> first, end;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(',');
            if (f.size() < 2) continue;
            const double pts = f[0].toDouble();
            first = std::min(first.value_or(pts), pts);
            end = std::max(end.value_or(0.0), pts + f[1].toDouble());
        }
        if (first) shortest = std::min(shortest.value_or(*end - *first), *end - *first);
    }
    QFile::remove(copy);
    return shortest.value_or(0);
}

} // namespace

// kill, logout and shutdown end the app with SIGTERM, SIGHUP or SIGINT: the
// recording is delivered like the stop command does it, then the app quits.
TEST(RecorderFaultsX11, TerminationSignalsDeliverTheRecording) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        const QStringList before = historyFiles("*.mov");
        App app;
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        link("framelux://record?mode=screen");
        ASSERT_TRUE(TestSupport::waitUntil([] { return liveMarker().has_value(); }, 15000)) << app.log.constData();
        const QString file = liveMarker()->path;
        qint64 header = 0;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (header = QFileInfo(file).size()) > 0; }, 10000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(file).size() > header; }, 20000)); // frames flow
        const qint64 ms = app.endWith(sig, 2 * kQuitMs);
        ASSERT_GE(ms, 0) << "signal " << sig << " did not end the app\n" << app.log.constData();
        EXPECT_LT(ms, kQuitMs) << sig;
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << sig << "\n" << app.log.constData();
        const QString movie = added(historyFiles("*.mov"), before);
        ASSERT_FALSE(movie.isEmpty()) << sig << "\n" << app.log.constData();
        // The History's index on disk lists it, as the next launch reads it.
        EXPECT_TRUE(indexNames().contains(QFileInfo(movie).fileName()))
            << sig << ": the index does not list the movie\n" << app.log.constData();
        EXPECT_EQ(decodeErrors(movie), "");
        EXPECT_FALSE(liveMarker()) << sig;
        EXPECT_TRUE(recorderEntries().isEmpty()) << recorderEntries().join(",").toStdString();
    }
}

// Quit in the tray (there while a GIF is encoded) and the session manager's
// quit at logout (also while recording) take the same way as the
// termination signals: the recording is in the History before the app ends.
TEST(RecorderFaultsX11, QuittingDeliversTheRecordingFirst) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    RecorderFeatures::install();
    AppQuit::install();
    Noise screen;
    ScreenRecorder& recorder = CaptureCoordinator::shared().recorder();
    StatusBarController tray(&recorder);
    struct Case {
        const char* how;
        bool gif;
        const char* pattern;
    };
    for (const Case& c : {Case{"tray, encoding", true, "*.gif"}, Case{"session, recording", false, "*.mov"}}) {
        const QStringList before = historyFiles(c.pattern);
        RecordingOptions options = movieOptions();
        options.gifFPS = 10;
        awaitVoid(recorder.start(noiseArea(), c.gif, {}, options));
        ASSERT_EQ(recorder.state(), State::recording) << c.how;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 3.0; }, 10000));
        std::optional<QStringList> atEnd;
        // The GIF is encoded within the user's grace on any usual machine;
        // on a loaded 2-core one it may take longer, and then the app would
        // (rightly) leave it to the next launch. What is tested here is that
        // quitting waits for it.
        AppQuit::setEndForTesting([&] { atEnd = historyFiles(c.pattern); }, 60000);
        if (c.gif) {
            recorder.stop();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.state() == State::idle; }, 10000));
            ASSERT_TRUE(liveMarker()) << "the GIF is still being encoded";
            tray.rebuildMenu();
            QAction* quit = nullptr;
            for (QAction* a : tray.menu()->actions())
                if (a->objectName() == "quit") quit = a;
            ASSERT_TRUE(quit);
            quit->trigger();
        } else {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return atEnd.has_value(); }, 70000)) << c.how;
        const QString delivered = added(*atEnd, before);
        ASSERT_FALSE(delivered.isEmpty()) << c.how;
        EXPECT_EQ(decodeErrors(delivered), "") << c.how;
        EXPECT_EQ(recorder.state(), State::idle) << c.how;
        EXPECT_FALSE(liveMarker()) << c.how;
    }
    AppQuit::setEndForTesting({});
}

// The GIF's marker stays until the GIF is in the History: ended while the
// frames are encoded (kill -9 or SIGTERM), or by SIGTERM while it records,
// the frames and the marker stay and the next launch encodes them. The
// encoder is slowed down so that the GIF of two seconds takes as long as
// one of half a minute: the app surely ends before the GIF is done.
TEST(RecorderFaultsX11, AGIFEndedBeforeItIsInTheHistoryIsDeliveredByTheNextLaunch) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    Noise screen;
    struct Case {
        const char* what;
        int sig;
        bool encoding; // else still recording
    };
    const Case cases[] = {
        {"kill -9 while encoding", SIGKILL, true},
        {"SIGTERM while encoding", SIGTERM, true},
        {"SIGTERM while recording", SIGTERM, false},
    };
    for (const Case& c : cases) {
        const QStringList before = historyFiles("*.gif");
        int frameCount = 0;
        {
            qputenv("FRAMELUX_GIF_FRAME_DELAY_MS", "400");
            App app;
            qunsetenv("FRAMELUX_GIF_FRAME_DELAY_MS");
            ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
            link("framelux://record?mode=screen&gif=1");
            ASSERT_TRUE(TestSupport::waitUntil([] { return liveMarker().has_value(); }, 15000)) << app.log.constData();
            const QString frames = liveMarker()->path;
            ASSERT_TRUE(TestSupport::waitUntil([&] { return QDir(frames).entryList({"*.jpg"}).size() >= 20; }, 30000));
            if (c.encoding) {
                link("framelux://stop-recording");
                ASSERT_TRUE(app.waitForLog("encoding the GIF", 20000)) << app.log.constData();
            }
            const qint64 ms = app.endWith(c.sig, 2 * kQuitMs);
            ASSERT_GE(ms, 0) << c.what << "\n" << app.log.constData();
            if (c.sig != SIGKILL) EXPECT_LT(ms, kQuitMs) << c.what;
            EXPECT_EQ(historyFiles("*.gif"), before) << c.what;
            EXPECT_TRUE(QFileInfo(frames).isDir()) << c.what;
            EXPECT_TRUE(liveMarker()) << c.what;
            frameCount = int(QDir(frames).entryList({"*.jpg"}).size());
        }
        App next;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return historyFiles("*.gif").size() > before.size(); }, 60000))
            << c.what << "\n" << next.log.constData();
        const QString gif = added(historyFiles("*.gif"), before);
        EXPECT_EQ(decodeErrors(gif), "") << c.what;
        // Every frame written is in it, one every tenth of a second.
        EXPECT_NEAR(ffprobe(gif)["format"].toObject()["duration"].toString().toDouble(), frameCount / 10.0, 0.05)
            << c.what;
        EXPECT_TRUE(TestSupport::waitUntil([] { return recorderEntries().isEmpty() && !liveMarker(); }, 10000))
            << c.what << ": " << recorderEntries().join(",").toStdString();
        EXPECT_GE(next.endWith(SIGTERM, 2 * kQuitMs), 0) << next.log.constData();
    }
}

// The recorded movie and its marker stay until the levelled movie is in the
// History: ended by kill -9 while the voice is levelled (slowed down so that
// it surely is), nothing is delivered, and the next launch delivers the
// recording as it was, with its own sound tracks, leaving nothing behind.
TEST(RecorderFaultsX11, AKillWhileTheVoiceIsLevelledLosesNothing) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    PulseServer pulse; // system 1 kHz, microphone 440 Hz
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start: run scripts/setup";
    Defaults& d = Defaults::shared();
    d.set("recSystemAudio", true);
    d.set("recMic", true);
    d.set("recCleanVoice", false);
    d.flush();
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        d.remove("recMic");
        d.remove("recCleanVoice");
        d.flush();
    });
    const QStringList before = historyFiles("*.mov");
    QString recorded;
    {
        qputenv("FRAMELUX_VOICE_BLOCK_DELAY_MS", "200");
        App app;
        qunsetenv("FRAMELUX_VOICE_BLOCK_DELAY_MS");
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        link("framelux://record?mode=screen");
        ASSERT_TRUE(TestSupport::waitUntil([] { return liveMarker().has_value(); }, 15000)) << app.log.constData();
        recorded = liveMarker()->path;
        qint64 header = 0;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (header = QFileInfo(recorded).size()) > 0; }, 10000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(recorded).size() > header + 100000; }, 20000));
        link("framelux://stop-recording");
        ASSERT_TRUE(app.waitForLog("levelling the voice", 30000)) << app.log.constData();
        ASSERT_GE(app.endWith(SIGKILL, 2 * kQuitMs), 0) << app.log.constData();
        EXPECT_EQ(historyFiles("*.mov"), before);
        EXPECT_TRUE(QFileInfo(recorded).isFile());
        ASSERT_TRUE(liveMarker());
        EXPECT_EQ(liveMarker()->path, recorded);
    }
    App next;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return historyFiles("*.mov").size() > before.size(); }, 60000))
        << next.log.constData();
    const QString movie = added(historyFiles("*.mov"), before);
    EXPECT_EQ(decodeErrors(movie), "");
    QStringList codecs;
    for (const QJsonValue& stream : streams(movie)) codecs << stream["codec_type"].toString();
    EXPECT_EQ(codecs, QStringList({"video", "audio", "audio"})) << "the system sound and the microphone as recorded";
    EXPECT_TRUE(TestSupport::waitUntil([] { return recorderEntries().isEmpty() && !liveMarker(); }, 10000))
        << recorderEntries().join(",").toStdString();
    EXPECT_EQ(VoiceFixtures::leftovers(Paths::mediaTempFolder()), QStringList());
    EXPECT_GE(next.endWith(SIGTERM, 2 * kQuitMs), 0) << next.log.constData();
}

// The app with system sound on, and its sound server stopped (SIGSTOP)
// once the app listens: the server keeps the connection and never answers.
// It goes on at the end.
struct StalledSound {
    const RecordingPreferences preferences;
    PulseServer pulse;
    QStringList before;
    std::unique_ptr<App> app;

    testing::AssertionResult start() {
        if (!pulse.ready()) return testing::AssertionFailure() << "pulseaudio did not start: run scripts/setup";
        Defaults& d = Defaults::shared();
        d.set("recSystemAudio", true);
        d.flush();
        before = historyFiles("*.mov");
        app = std::make_unique<App>();
        if (!app->waitUntilListening()) return testing::AssertionFailure() << app->log.constData();
        if (::kill(pid_t(pulse.pid()), SIGSTOP) != 0) return testing::AssertionFailure() << "the sound server did not stop";
        return testing::AssertionSuccess();
    }
    ~StalledSound() {
        if (app) ::kill(pid_t(pulse.pid()), SIGCONT);
    }
};

// A sound server that holds the connection and stops answering (stalled,
// or on its way out) as a recording starts: the recording starts with its
// sound track silent and says why, and SIGTERM still ends the app cleanly
// (its own exit, no crash report) with the movie delivered.
TEST(RecorderFaultsX11, AStalledSoundServerLeavesTheSoundOutAndTheAppAnswering) {
    REQUIRE_X_SERVER();
    StalledSound stalled;
    ASSERT_TRUE(stalled.start());
    App& app = *stalled.app;
    const QStringList& before = stalled.before;
    const QStringList reports = CrashReporter::reports();
    link("framelux://record?mode=screen");
    ASSERT_TRUE(app.waitForLog("recording without system audio: Could not open the system audio: the sound server did "
                               "not answer",
                               30000))
        << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([] { return liveMarker().has_value(); }, 15000)) << app.log.constData();
    const QString file = liveMarker()->path;
    qint64 header = 0;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (header = QFileInfo(file).size()) > 0; }, 10000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(file).size() > header; }, 20000)); // frames flow
    ASSERT_GE(app.endWith(SIGTERM, 2 * kQuitMs), 0) << "SIGTERM did not end the app\n" << app.log.constData();
    // Ended by its own quit, not by the signal or a crash.
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << app.log.constData();
    EXPECT_EQ(app.process.exitCode(), 0) << app.log.constData();
    EXPECT_EQ(CrashReporter::reports(), reports) << "a crash report was written";
    const QString movie = added(historyFiles("*.mov"), before);
    ASSERT_FALSE(movie.isEmpty()) << app.log.constData();
    EXPECT_EQ(decodeErrors(movie), "");
    // The system audio asked for keeps its track, silent.
    QStringList codecs;
    for (const QJsonValue& stream : streams(movie)) codecs << stream["codec_type"].toString();
    EXPECT_EQ(codecs, QStringList({"video", "audio"}));
    const std::vector<float> sound = audioSamples(movie, 0);
    EXPECT_FALSE(sound.empty());
    EXPECT_LT(std::abs(*std::max_element(sound.begin(), sound.end(), [](float a, float b) { return std::abs(a) < std::abs(b); })),
              1e-3);
}

// The start waits up to 5 s for a stalled sound server, with the control
// bar already up: a stop asked for meanwhile ends the recording once it
// runs, instead of being lost while the recording goes on.
TEST(RecorderFaultsX11, AStopWhileTheRecordingStartsIsCarriedOut) {
    REQUIRE_X_SERVER();
    StalledSound stalled;
    ASSERT_TRUE(stalled.start());
    App& app = *stalled.app;
    const QStringList& before = stalled.before;
    link("framelux://record?mode=screen");
    ASSERT_TRUE(app.waitForLog("recordFullscreen", 15000)) << app.log.constData();
    link("framelux://stop-recording");
    ASSERT_TRUE(app.waitForLog("stopRecording requested", 15000)) << app.log.constData();
    EXPECT_FALSE(app.log.contains("recording without system audio")) << "the start had ended before the stop";
    // Ended: delivered, or with nothing to keep when no frame came before it.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return !added(historyFiles("*.mov"), before).isEmpty() ||
                   app.log.contains("the recording ended before its first frame");
        },
        30000))
        << app.log.constData();
    // The marker goes just after the movie reaches the History.
    EXPECT_TRUE(TestSupport::waitUntil([] { return !liveMarker().has_value(); }, 10000));
}

namespace {

// An xterm of its own, ended with the test.
struct Xterm {
    QProcess process;
    QString id; // its X window
    ~Xterm() {
        process.kill();
        process.waitForFinished(3000);
    }
    bool start(const QString& title) {
        process.start("xterm", {"-T", title, "-geometry", "80x24+0+0"});
        if (!process.waitForStarted(5000)) return false;
        id = TestSupport::output("xdotool", {"search", "--sync", "--name", "^" + title + "$"}).section('\n', 0, 0).trimmed();
        return !id.isEmpty();
    }
    // Asks for the size and waits until the window has it, by its whole
    // character cells (xterm keeps to them): its area then, in pixels.
    qint64 growTo(const QSize& size) {
        TestSupport::output("xdotool", {"windowsize", "--sync", id, QString::number(size.width()), QString::number(size.height())});
        const QString got = TestSupport::output("xdotool", {"getwindowgeometry", id}).section("Geometry:", 1).trimmed();
        return qint64(got.section('x', 0, 0).toInt()) * got.section('x', 1, 1).section('\n', 0, 0).toInt();
    }
};

// The record policy is "allow" while it lives.
struct AgentsMayRecord {
    const AgentAccess::Policy before = AgentAccess::shared().policy(AgentAccess::Category::record);
    AgentsMayRecord() { AgentAccess::shared().setPolicy(AgentAccess::Policy::allow, AgentAccess::Category::record); }
    ~AgentsMayRecord() { AgentAccess::shared().setPolicy(before, AgentAccess::Category::record); }
};

// An agent's session the user has approved.
std::shared_ptr<MCPSession> approvedSession() {
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    AgentAccess::shared().approve(session->approvalKey(), session->displayName(), std::nullopt);
    return session;
}

// The number in the app's log just before `words` (0 when not there).
qint64 loggedBefore(const QByteArray& log, const QString& words) {
    const QRegularExpressionMatch m = QRegularExpression("(\\d+) " + QRegularExpression::escape(words)).match(QString::fromUtf8(log));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace

// A window far larger than the screen as a full-screen recording with the
// control bar starts by link and goes on: made so before the start (an
// xterm of 10000×10000 pixels), or grown so while it records (to
// 29998×29969, the largest an X window may be, near enough). The recorder
// has the server keep no picture of that window: one would be as large
// (400 MB, or 3.6 GB for the grown one, which the server paints whole at the
// growth, answering nobody for half a minute and dropping as many seconds of
// the movie). The display answers all along, the window takes the size it
// was given, the first frame comes soon, a stop link is answered, and the
// movie is as long as the recording ran, with few ticks dropped.
TEST(RecorderFaultsX11, AHugeWindowNeitherStallsTheDisplayNorSwellsTheServer) {
    REQUIRE_X_SERVER();
    const qint64 server = TestSupport::xServerPid();
    if (!server || TestSupport::anonymousKb(server) < 0)
        GTEST_SKIP() << "the X server's memory cannot be read: it is not a process of this machine";
    struct Case {
        const char* what;
        QSize size;
        bool whileRecording;
    };
    const Case cases[] = {{"made 10000×10000 before the start", QSize(10000, 10000), false},
                          {"grown to 29998×29969 while recording", QSize(29998, 29969), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingPreferences preferences;
        Defaults::shared().set("recShowHUD", true); // a window of ours over the huge one, left out
        Defaults::shared().flush();
        Xterm xterm;
        ASSERT_TRUE(xterm.start(QString("framelux-huge-%1").arg(QCoreApplication::applicationPid()))) << "xterm is needed";
        const qint64 wanted = qint64(c.size.width() - 20) * (c.size.height() - 20);
        if (!c.whileRecording) ASSERT_GT(xterm.growTo(c.size), wanted);

        App app;
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        const QStringList before = historyFiles("*.mov");
        const qint64 startKb = TestSupport::anonymousKb(server);
        TestSupport::ServerWatch watch(server);
        QElapsedTimer clock;
        clock.start();
        link("framelux://record?mode=screen");
        // Before: the first frame 4 to 7 s after the link on an idle machine.
        ASSERT_TRUE(app.waitForLog("the recording's first frame arrived", 20000)) << app.log.constData();
        const qint64 firstFrameMs = clock.elapsed();
        // Its resizes pass through the recorder now: the size given is the
        // size it takes, within the bound and past it.
        if (c.whileRecording) {
            EXPECT_GT(xterm.growTo(QSize(640, 400)), 620 * 380) << "the window is not the size it was given";
            EXPECT_LT(xterm.growTo(QSize(640, 400)), 660 * 420) << "the window grew by itself";
            EXPECT_GT(xterm.growTo(c.size), wanted) << "the window is not the size it was given (or its size could not be read)";
        }
        TestSupport::spin(3000);
        QProcess stop;
        stop.setProcessChannelMode(QProcess::MergedChannels);
        stop.start(TestSupport::binFolder() + "/framelux", {"framelux://record?mode=screen"});
        ASSERT_TRUE(stop.waitForFinished(15000));
        const QString stopSaid = QString::fromUtf8(stop.readAll());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !added(historyFiles("*.mov"), before).isEmpty(); }, 60000))
            << app.log.constData();
        const qint64 grewKb = watch.mostKb() - startKb;
        const qint64 dropped = loggedBefore(app.log, "frames dropped by the capture");
        const qint64 grabsMs = loggedBefore(app.log, "ms for the X server's grabs");
        std::cout << c.what << ": first frame " << firstFrameMs << " ms after the link; the X server grew by "
                  << grewKb / 1024 << " MB; its longest answer took " << watch.longestMs() << " ms; " << dropped
                  << " frames dropped, " << grabsMs << " ms waited for grabs\n";
        // A picture of the whole window is 400 MB or more; the recorder's
        // own (the backdrop, the frames) are far less.
        EXPECT_LT(grewKb, 100 * 1024) << "the X server made a picture of the huge window";
        // Kept whole, the window held the server for seconds at a time.
        EXPECT_LT(watch.longestMs(), 2000) << "the display stopped answering";
        EXPECT_LT(grabsMs, 2000) << "the capture waited for a busy server";
        // Two seconds' worth at most (a busy machine drops some); 900 when
        // the server painted the grown window.
        EXPECT_LT(dropped, 60) << app.log.constData();
        EXPECT_LT(firstFrameMs, 4000);
        EXPECT_FALSE(stopSaid.contains("did not answer")) << stopSaid.toStdString();
        const double seconds =
            ffprobe(added(historyFiles("*.mov"), before))["format"].toObject()["duration"].toString().toDouble();
        EXPECT_GT(seconds, 2.5) << "the 3-s recording kept only part of its time";
    }
}

// An agent's recording of one window far larger than the screen, as
// record_screen makes it (the window named by its id, 3 s): the window is
// recorded as the screen shows it, so the server keeps no picture of it
// (2.75 GB at 10000×10000, 3.6 GB at 29998×29969, which no frame buffer
// could take: the call failed, saying the window had closed), and the
// frames are no larger than the screen (they were 3836×3840, gigabytes of
// them in this process, at one frame a second). The call takes about the
// time asked for, the movie is that long and its frames keep coming.
TEST(RecorderFaultsX11, AnAgentRecordsAWindowLargerThanTheScreen) {
    REQUIRE_X_SERVER();
    const qint64 server = TestSupport::xServerPid();
    if (!server || TestSupport::anonymousKb(server) < 0)
        GTEST_SKIP() << "the X server's memory cannot be read: it is not a process of this machine";
    const RecordingPreferences preferences;
    const AgentsMayRecord allowed;
    const QSize screen = primaryDisplay().frame.size().toSize();
    for (const QSize size : {QSize(10000, 10000), QSize(29998, 29969)}) {
        SCOPED_TRACE(QString("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        Xterm xterm;
        ASSERT_TRUE(xterm.start(QString("framelux-huge-%1").arg(QCoreApplication::applicationPid()))) << "xterm is needed";
        ASSERT_GT(xterm.growTo(size), qint64(size.width() - 20) * (size.height() - 20));
        const std::shared_ptr<MCPSession> session = approvedSession();
        const QStringList before = historyFiles("*.mov");
        const qint64 startKb = TestSupport::anonymousKb(server);
        const qint64 ownStartKb = TestSupport::anonymousKb(::getpid(), true);
        TestSupport::ServerWatch watch(server);
        QElapsedTimer clock;
        clock.start();
        const Json args{{"target", "window"},      {"window_id", xterm.id.toLongLong()}, {"duration_seconds", 3},
                        {"countdown", 0},          {"show_controls", false},             {"system_audio", false},
                        {"microphone", false},     {"return_image", false}};
        const std::optional<Json> result = awaitTask(AgentTools::call(ToolCall{"record_screen", args, std::nullopt, {}}, session), 120000);
        const qint64 callMs = clock.elapsed();
        ASSERT_TRUE(result) << "the call did not end";
        ASSERT_FALSE(result->value("isError", false)) << result->dump();
        const QString movie = added(historyFiles("*.mov"), before);
        ASSERT_FALSE(movie.isEmpty()) << result->dump();
        const QJsonObject probe = ffprobe(movie, {"-count_packets"});
        const QJsonObject video = probe["streams"].toArray().first().toObject();
        const double seconds = probe["format"].toObject()["duration"].toString().toDouble();
        const int frames = video["nb_read_packets"].toString().toInt();
        const qint64 grewKb = watch.mostKb() - startKb;
        const qint64 ownGrewKb = watch.mostOwnKb() - ownStartKb;
        std::cout << size.width() << "×" << size.height() << ": the call took " << callMs << " ms; the movie is "
                  << video["width"].toInt() << "×" << video["height"].toInt() << ", " << seconds << " s, " << frames
                  << " frames; the X server grew by " << grewKb / 1024 << " MB, this process by " << ownGrewKb / 1024
                  << " MB; the server's longest answer took " << watch.longestMs() << " ms\n";
        EXPECT_LE(video["width"].toInt(), screen.width());
        EXPECT_LE(video["height"].toInt(), screen.height());
        EXPECT_LT(grewKb, 100 * 1024) << "the X server made a picture of the huge window";
        EXPECT_LT(ownGrewKb, 600 * 1024) << "frames as large as the window";
        EXPECT_LT(watch.longestMs(), 2000) << "the display stopped answering";
        EXPECT_NEAR(seconds, 3.0, 0.6);
        // Four a second at least, on a busy machine too (they came at one a second).
        EXPECT_GT(frames, 3 * 4) << "the frames came slowly";
        EXPECT_LT(callMs, 10000);
    }
}

// An agent's window recording whose window closes before the first frame
// (held back long enough for the xterm to be killed) ends by itself with
// nothing saved: the agent's error says the window closed, not that the
// recording was cancelled, whether its clip call was waiting or it asks
// stop_recording afterwards.
TEST(RecorderFaultsX11, AnAgentHearsThatItsWindowClosed) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    const AgentsMayRecord allowed;
    const QByteArray delayBefore = qgetenv("FRAMELUX_FIRST_FRAME_DELAY_MS");
    qputenv("FRAMELUX_FIRST_FRAME_DELAY_MS", "4000");
    struct RestoreDelay {
        QByteArray value;
        ~RestoreDelay() {
            if (value.isEmpty()) qunsetenv("FRAMELUX_FIRST_FRAME_DELAY_MS");
            else qputenv("FRAMELUX_FIRST_FRAME_DELAY_MS", value);
        }
    } restoreDelay{delayBefore};
    ScreenRecorder& recorder = CaptureCoordinator::shared().recorder();
    for (const char* startTool : {"record_screen", "start_recording"}) {
        SCOPED_TRACE(startTool);
        const bool clip = std::strcmp(startTool, "record_screen") == 0;
        Xterm xterm;
        ASSERT_TRUE(xterm.start(QString("framelux-closing-%1").arg(QCoreApplication::applicationPid()))) << "xterm is needed";
        const QStringList before = historyFiles("*.mov");
        // The window goes as soon as the recording runs, long before its first frame.
        bool killed = false;
        QObject context;
        QObject::connect(&recorder, &ScreenRecorder::stateChanged, &context, [&](State state) {
            if (state != State::recording || killed) return;
            killed = true;
            xterm.process.kill();
            xterm.process.waitForFinished(3000);
        });
        const std::shared_ptr<MCPSession> session = approvedSession();
        const Json args{{"target", "window"},  {"window_id", xterm.id.toLongLong()}, {"duration_seconds", 10},
                        {"countdown", 0},      {"show_controls", false},             {"system_audio", false},
                        {"microphone", false}, {"return_image", false}};
        std::optional<Json> result = awaitTask(AgentTools::call(ToolCall{startTool, args, std::nullopt, {}}, session), 60000);
        ASSERT_TRUE(result) << "the call did not end";
        ASSERT_TRUE(killed) << "the recording never ran: " << result->dump();
        if (!clip) {
            ASSERT_FALSE(result->value("isError", false)) << result->dump();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.state() == State::idle; }, 30000))
                << "the recording did not end when its window closed";
            result = awaitTask(AgentTools::call(ToolCall{"stop_recording", Json::object(), std::nullopt, {}}, session), 60000);
            ASSERT_TRUE(result) << "stop_recording did not end";
        }
        EXPECT_TRUE(added(historyFiles("*.mov"), before).isEmpty()) << "a movie was saved after all";
        ASSERT_TRUE(result->value("isError", false)) << result->dump();
        const QString text = QString::fromStdString((*result)["content"][0].value("text", ""));
        EXPECT_TRUE(text.contains("The window closed")) << text.toStdString();
        EXPECT_TRUE(text.contains("nothing was saved")) << text.toStdString();
        EXPECT_FALSE(text.contains("cancelled")) << text.toStdString();
    }
}

// A marker that is a FIFO is refused at once; the launch goes on and the
// app still answers SIGTERM.
TEST(RecorderFaultsX11, AFifoMarkerNeverHoldsTheLaunch) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    ASSERT_EQ(::mkfifo(QFile::encodeName(RecoveryFiles::markerPath()).constData(), 0600), 0);
    App app;
    EXPECT_TRUE(app.waitForLog("recovery marker refused", 20000)) << app.log.constData();
    EXPECT_GE(app.endWith(SIGTERM, 8000), 0) << app.log.constData();
    QFile::remove(RecoveryFiles::markerPath());
}

// A second Framelux on the same data folder (another session, another
// runtime folder) leaves the first one's live recording alone.
TEST(RecorderFaultsX11, ASecondAppLeavesALiveRecordingAlone) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    Noise screen;
    ScreenRecorder recorder;
    awaitVoid(recorder.start(noiseArea(), false, {}, movieOptions()));
    ASSERT_EQ(recorder.state(), State::recording);
    const QString movie = liveMarker()->path;

    const QString otherRuntime = TestSupport::home() + "/other-session";
    QDir().mkpath(otherRuntime);
    QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TestSupport::Child other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", otherRuntime);
    other.process.setProcessEnvironment(env);
    other.process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&other.process, &QProcess::readyRead, [&] { log += other.process.readAll(); });
    other.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return log.contains("another Framelux is recording"); }, 20000))
        << log.constData();
    // Seconds recorded when the second app had looked (however long its
    // launch took on this machine).
    const double looked = recorder.elapsed();
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_TRUE(liveMarker());
    QObject::disconnect(&other.process, nullptr, nullptr, nullptr);
    ::kill(pid_t(other.process.processId()), SIGTERM);
    other.process.waitForFinished(10000);

    // The recording goes on after that; the movie holds all of it up to the
    // stop, the time the second app ran included. Half a second more of
    // recording covers the wait for the first frame at the start.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= looked + 0.5; }, 10000));
    const double recorded = recorder.elapsed();
    const std::optional<QString> delivered = awaitTask(recorder.stopAndWait(), 30000);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(decodeErrors(*delivered), "");
    const double duration = ffprobe(*delivered)["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GE(duration, looked) << "recorded " << recorded << " s";
    EXPECT_LE(duration, recorded + 0.1);
}

// A pause puts what was recorded on disk: nothing waits in memory for the
// next key frame while nothing new comes.
TEST(RecorderFaultsX11, APausePutsTheRecordingOnDisk) {
    REQUIRE_X_SERVER();
    Noise screen;
    ScreenRecorder recorder;
    awaitVoid(recorder.start(noiseArea(), false, {}, movieOptions()));
    const QString movie = liveMarker()->path;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 1.5; }, 10000));
    recorder.pause();
    const QString salvaged = TestSupport::home() + "/paused.mov";
    double onDisk = 0;
    const bool flushed = TestSupport::waitUntil([&] {
        if (!MovieRepair::salvage(movie, salvaged)) return false;
        onDisk = ffprobe(salvaged)["format"].toObject()["duration"].toString().toDouble();
        return onDisk >= 1.3;
    }, 10000);
    EXPECT_TRUE(flushed) << onDisk << " s on disk";

    // Resumed, the movie goes on with a new key frame and decodes whole.
    recorder.resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 2.5; }, 10000));
    const std::optional<QString> delivered = awaitTask(recorder.stopAndWait(), 30000);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(decodeErrors(*delivered), "");
    EXPECT_NEAR(ffprobe(*delivered)["format"].toObject()["duration"].toString().toDouble(), 2.5, 0.4);
}

// A full disk stops the recording at the first failed write, says why and
// how much of it is kept, and a launch with room delivers exactly that: full
// before the recording starts, or filled while it records, before its first
// fragment (a second of a full-screen movie) is written whole, or two
// seconds in, with sound. What reached the disk is all there: every frame
// recorded before the disk filled, but for the last second at most when it
// filled later; the sound ends with the picture.
TEST(RecorderFaultsX11, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    Tmpfs disk(RecoveryFiles::inProgressDir(), "8m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why;
    Noise noise;
    ScrollingNoise scrolling;
    struct Case {
        const char* what;
        bool gif;
        qint64 room;
        const char* pattern;
        double fillAt = 0;       // seconds recorded when the disk is filled; 0: before the start
        bool fullScreen = false; // the scrolling page on the whole screen; else the noise alone
        bool sound = false;      // with a tone on the system sound
    };
    const Case cases[] = {{"movie", false, 1500 << 10, "*.mov"},
                          {"full-screen movie, filled while recording", false, 700 << 10, "*.mov", 0.3, true},
                          {"GIF", true, 600 << 10, "*.gif"},
                          {"full-screen movie with sound, filled 2 s in", false, 200 << 10, "*.mov", 2.0, true, true}};
    for (const Case& c : cases) {
        noise.setVisible(!c.fullScreen);
        scrolling.setVisible(c.fullScreen);
        QWidget& shown = c.fullScreen ? static_cast<QWidget&>(scrolling) : noise;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return shown.windowHandle() && shown.windowHandle()->isExposed(); }, 10000));
        std::optional<PulseServer> pulse;
        if (c.sound) {
            pulse.emplace(PulseServer::toneWithoutMicrophone());
            ASSERT_TRUE(pulse->ready()) << c.what << ": pulseaudio is needed";
        }
        if (c.fillAt <= 0) disk.fill("filler", c.room);
        const QStringList before = historyFiles(c.pattern);
        ScreenRecorder recorder;
        RecordingOptions options = movieOptions();
        options.gifFPS = 10;
        options.systemAudio = c.sound;
        const auto source = c.fullScreen ? ScreenRecorder::Source::ofDisplay(primaryDisplay()) : noiseArea();
        awaitVoid(recorder.start(source, c.gif, {}, options));
        ASSERT_EQ(recorder.state(), State::recording) << c.what;
        const QString path = liveMarker()->path;
        double filledAt = 0;
        double firstFragmentAt = -1; // seconds recorded when the first fragment was seen on disk
        double firstFragmentHolds = 0; // and the seconds it holds
        double onDiskAtFill = 0;       // the seconds on disk whole when the disk filled
        int fragmentsAtFill = 0;
        if (c.fillAt > 0) {
            // Filled later than a second in, the disk fills once the first
            // fragment is on disk too: a busy machine's encoder holds it back
            // past two seconds (a load of 20 on 8 cores did), and what the
            // fill costs is measured against that below.
            ASSERT_TRUE(TestSupport::waitUntil([&] {
                int fragments = 0;
                MovieRepair::playableLength(path, &fragments);
                if (fragments > 0 && firstFragmentAt < 0) {
                    firstFragmentAt = recorder.elapsed();
                    MovieRepair::salvage(path, QString(), nullptr, &firstFragmentHolds);
                }
                return recorder.elapsed() >= c.fillAt && (c.fillAt < 1.0 || fragments > 0);
            }, 10000)) << c.what;
            // A key frame, and so a fragment, every second: fragments of two
            // seconds put 2 s here.
            if (c.fillAt >= 1.0) EXPECT_LE(firstFragmentHolds, 1.1) << c.what;
            filledAt = recorder.elapsed();
            if (c.fillAt >= 1.0) onDiskAtFill = onDisk(path);
            disk.fill("filler", c.room);
            MovieRepair::playableLength(path, &fragmentsAtFill);
            if (c.fillAt < 1.0) {
                // The first fragment holds a second: it cannot be on disk yet.
                int fragments = 0;
                MovieRepair::playableLength(path, &fragments);
                ASSERT_EQ(fragments, 0) << c.what << ": the first fragment was on disk before the disk filled";
            }
        }
        double recorded = 0;
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            recorded = std::max(recorded, recorder.elapsed());
            return recorder.state() == State::idle;
        }, 60000)) << c.what;
        EXPECT_TRUE(TestSupport::waitUntil([] { return toastText().contains("No space left on device"); }, 10000))
            << c.what << ": " << toastText().toStdString();
        const QString message = toastText();
        if (c.fillAt > 0)
            std::cout << c.what << ": filled at " << filledAt << " s, the first fragment on disk at " << firstFragmentAt
                      << " s, " << fragmentsAtFill << " fragments (" << onDiskAtFill << " s) on disk at the fill; "
                      << message.toStdString()
                      << std::endl;
        EXPECT_TRUE(message.contains("kept in " + RecoveryFiles::inProgressDir())) << message.toStdString();
        // The message says how much is kept.
        static const QRegularExpression said("The first ([0-9.]+) s recorded are kept");
        const QRegularExpressionMatch promised = said.match(message);
        EXPECT_TRUE(promised.hasMatch()) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path)) << c.what;
        EXPECT_TRUE(liveMarker()) << c.what;
        EXPECT_EQ(historyFiles(c.pattern), before) << c.what;
        const qint64 kept = QFileInfo(path).size();
        const double keptOnDisk = c.gif ? 0 : onDisk(path);

        QFile::remove(RecoveryFiles::inProgressDir() + "/filler");
        awaitVoid(ScreenRecorder::recoverIfNeeded(), 90000);
        const QString delivered = added(historyFiles(c.pattern), before);
        ASSERT_FALSE(delivered.isEmpty()) << c.what << ": " << toastText().toStdString();
        EXPECT_EQ(decodeErrors(delivered), "") << c.what;
        EXPECT_TRUE(recorderEntries().isEmpty()) << recorderEntries().join(",").toStdString();
        EXPECT_FALSE(liveMarker()) << c.what;
        const QJsonObject probe = ffprobe(delivered, {"-count_frames"});
        const double duration = probe["format"].toObject()["duration"].toString().toDouble();
        // The launch keeps what the message said (given to a tenth of a second).
        EXPECT_NEAR(duration, promised.captured(1).toDouble(), 0.1) << c.what << ": " << message.toStdString();
        if (!c.gif) {
            const QJsonArray tracks = probe["streams"].toArray();
            const int frames = tracks[0].toObject()["nb_read_frames"].toString().toInt();
            std::cout << c.what << ": filled at " << filledAt << " s, " << recorded << " s recorded, " << kept
                      << " bytes kept, " << duration << " s and " << frames << " frames recovered; the message: "
                      << message.toStdString() << std::endl;
            // Every frame recorded before the disk filled is there, when it
            // filled before the first fragment was due (all were still in
            // memory); filled later, all that was on disk at the fill, in
            // each track (but for a frame cut short by the fill).
            // And all that was on disk once the recording stopped: the disk
            // kept some room after the fill.
            const double picture = tracks[0].toObject()["duration"].toString().toDouble();
            EXPECT_GE(duration, c.fillAt >= 1.0 ? onDiskAtFill - 0.05 : filledAt) << c.what;
            if (c.fillAt >= 1.0) EXPECT_GE(picture, onDiskAtFill - 0.05) << c.what;
            EXPECT_GE(picture, keptOnDisk - 0.05) << c.what << ": " << keptOnDisk << " s on disk at the stop";
            EXPECT_LE(duration, recorded + 0.1) << c.what;
            if (c.sound) {
                // A fill this early still keeps the sound track: the first
                // fragment carries every track, silent where its source had
                // not delivered yet.
                ASSERT_EQ(tracks.size(), 2) << c.what;
                const double sound = tracks[1].toObject()["duration"].toString().toDouble();
                EXPECT_GE(sound, std::max(onDiskAtFill, keptOnDisk) - 0.06) << c.what;
                // Within a frame and a sound packet: a torn fragment kept
                // picture 0.4 s past its sound, whole ones sound past the picture.
                EXPECT_NEAR(sound, picture, 0.06) << c.what;
            }
        }
    }
}

// A History without room for the finished recording: the toast says why and
// where the recording is kept, and a launch with room delivers it.
TEST(RecorderFaultsX11, AHistoryWithoutRoomKeepsTheRecording) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    Tmpfs history(Paths::historyFolder(), "8m");
    if (!history.mounted()) GTEST_SKIP() << history.why;
    Noise screen;
    struct Case {
        const char* what;
        bool gif;
        const char* pattern;
    };
    for (const Case& c : {Case{"movie", false, "*.mov"}, Case{"GIF", true, "*.gif"}}) {
        history.fill("filler", 16 << 10);
        const QStringList before = historyFiles(c.pattern);
        ScreenRecorder recorder;
        RecordingOptions options = movieOptions();
        options.gifFPS = 10;
        awaitVoid(recorder.start(noiseArea(), c.gif, {}, options));
        const QString path = liveMarker()->path;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 1.5; }, 10000));
        EXPECT_FALSE(awaitTask(recorder.stopAndWait(), 60000)) << c.what;
        EXPECT_TRUE(toastText().contains("not enough room in " + Paths::historyFolder())) << toastText().toStdString();
        EXPECT_TRUE(toastText().contains("kept in " + RecoveryFiles::inProgressDir())) << toastText().toStdString();
        EXPECT_TRUE(QFileInfo::exists(path)) << c.what;
        EXPECT_TRUE(liveMarker()) << c.what;

        QFile::remove(Paths::historyFolder() + "/filler");
        awaitVoid(ScreenRecorder::recoverIfNeeded(), 60000);
        const QString delivered = added(historyFiles(c.pattern), before);
        ASSERT_FALSE(delivered.isEmpty()) << c.what << ": " << toastText().toStdString();
        EXPECT_EQ(decodeErrors(delivered), "") << c.what;
        EXPECT_TRUE(recorderEntries().isEmpty()) << recorderEntries().join(",").toStdString();
        EXPECT_FALSE(liveMarker()) << c.what;
    }
}

// The InProgress folder removed while a movie with sound records (rm -rf):
// the movie is still in the file the writer holds open, and reaches the
// History from there, whole, with its sound. Removed and a file put in its
// place, the movie cannot be put back: the message says nothing is kept and
// promises nothing of the next launch, and the log says why.
TEST(RecorderFaultsX11, ARemovedFolderLosesNothingOrSaysSo) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    Noise screen;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screen.windowHandle() && screen.windowHandle()->isExposed(); }, 10000));
    PulseServer pulse(PulseServer::toneWithoutMicrophone());
    ASSERT_TRUE(pulse.ready()) << "pulseaudio is needed";
    struct Case {
        const char* what;
        bool fileInItsPlace; // a regular file where the folder was
    };
    for (const Case& c : {Case{"folder removed", false}, Case{"folder removed, a file in its place", true}}) {
        const QStringList before = historyFiles("*.mov");
        const LogCapture log;
        ScreenRecorder recorder;
        RecordingOptions options = movieOptions();
        options.systemAudio = true;
        awaitVoid(recorder.start(noiseArea(), false, {}, options));
        ASSERT_EQ(recorder.state(), State::recording) << c.what;
        const QString folder = RecoveryFiles::inProgressDir();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 3.0; }, 10000)) << c.what;
        const double removedAt = recorder.elapsed();
        ASSERT_TRUE(QDir(folder).removeRecursively()) << c.what;
        if (c.fileInItsPlace) {
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << c.what;
        }
        double recorded = 0;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (recorded = recorder.elapsed()) >= 6.0; }, 10000)) << c.what;
        const std::optional<QString> delivered = awaitTask(recorder.stopAndWait(), 60000);
        const QString message = toastText();
        EXPECT_FALSE(message.contains("kept in")) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(message.contains("next launch")) << c.what << ": " << message.toStdString();
        if (!c.fileInItsPlace) {
            ASSERT_TRUE(delivered) << c.what << ": " << message.toStdString();
            EXPECT_EQ(added(historyFiles("*.mov"), before), *delivered) << c.what;
            EXPECT_EQ(decodeErrors(*delivered), "") << c.what;
            const QJsonObject probe = ffprobe(*delivered);
            const QJsonArray tracks = probe["streams"].toArray();
            const double duration = probe["format"].toObject()["duration"].toString().toDouble();
            std::cout << c.what << ": " << recorded << " s recorded, " << duration << " s delivered" << std::endl;
            EXPECT_NEAR(duration, recorded, 0.3) << c.what;
            ASSERT_EQ(tracks.size(), 2) << c.what;
            EXPECT_EQ(tracks[1].toObject()["codec_type"].toString(), "audio") << c.what;
            const double sound = tracks[1].toObject()["duration"].toString().toDouble();
            EXPECT_NEAR(sound, tracks[0].toObject()["duration"].toString().toDouble(), 0.06) << c.what;
            // The tone is heard from the removal on, to the end.
            for (const Silence& quiet : silences(*delivered, sound))
                EXPECT_LE(quiet.end, removedAt) << c.what << ": silent at " << describe(silences(*delivered, sound));
            EXPECT_TRUE(recorderEntries().isEmpty()) << recorderEntries().join(",").toStdString();
            EXPECT_TRUE(log.lines().filter("was removed while it recorded; it is put back").size() == 1)
                << log.lines().join("\n").toStdString();
        } else {
            EXPECT_FALSE(delivered) << c.what;
            EXPECT_EQ(historyFiles("*.mov"), before) << c.what;
            EXPECT_TRUE(message.contains("Nothing recorded could be kept")) << c.what << ": " << message.toStdString();
            EXPECT_TRUE(message.contains("is not a folder of yours")) << c.what << ": " << message.toStdString();
            EXPECT_EQ(log.lines().filter("is lost: its file was removed while it recorded").size(), 1)
                << log.lines().join("\n").toStdString();
            ASSERT_TRUE(QFile::remove(folder));
        }
    }
}

// Everything written under the data and runtime folders is private: files
// 0600, folders 0700, after a capture, a recording with its timeline, a
// GIF, an edit and an agent session.
TEST(RecorderFaultsX11, EverythingWrittenIsPrivate) {
    REQUIRE_X_SERVER();
    const RecordingPreferences preferences;
    RecorderFeatures::install();
    QStringList wide;
    auto check = [&](const QString& path) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        const mode_t mode = st.st_mode & 07777;
        // Files 0600 at most, folders and sockets 0700 at most.
        const bool ok = S_ISLNK(st.st_mode) || (mode & (S_ISREG(st.st_mode) ? 0177 : 077)) == 0;
        if (!ok) wide << QString("%1 %2").arg(mode, 4, 8, QChar('0')).arg(path);
    };
    // A capture and its project.
    QImage shot(200, 120, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    DeliveryOptions quiet;
    quiet.showQuickAccess = false;
    quiet.copyToClipboard = false;
    quiet.playSound = false;
    quiet.autoSave = false;
    const std::optional<QString> capture =
        awaitTask(OutputPipeline::deliverImage(shot, 1.0, false, false, CaptureContext{}, quiet));
    ASSERT_TRUE(capture);
    ASSERT_TRUE(ProjectStore::saveEncoded("project", *capture));
    // A recording and a GIF; the GIF's frames are looked at while it records.
    Noise screen;
    QStringList seen;
    {
        ScreenRecorder recorder;
        awaitVoid(recorder.start(noiseArea(), false, {}, movieOptions()));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 1.0; }, 10000));
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait(), 30000);
        ASSERT_TRUE(movie);
        TimelineStore::save(RecordingTimeline{}, *movie); // as the studio saves it
        RecordingOptions options = movieOptions();
        awaitVoid(recorder.start(noiseArea(), true, {}, options));
        const QString frames = liveMarker()->path;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QDir(frames).entryList({"*.jpg"}).size() >= 5; }, 10000));
        seen << frames << QDir(frames).entryList({"*.jpg"}).replaceInStrings(QRegularExpression("^"), frames + "/");
        seen << RecoveryFiles::markerPath();
        for (const QString& p : seen) check(p);
        ASSERT_TRUE(awaitTask(recorder.stopAndWait(), 60000));
    }
    // An agent session that leaves its activity log.
    auto session = std::make_shared<MCPSession>(nullptr, PeerIdentity{});
    AgentAccess::shared().approve(session->approvalKey(), session->displayName(), std::nullopt);
    const Json status = awaitTask(AgentTools::call(ToolCall{"get_status", Json::object(), std::nullopt, {}}, session));
    EXPECT_FALSE(status.value("isError", false)) << status.dump();
    const QString activity = Paths::dataFolder() + "/agent-activity.json";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(activity); }, 10000));

    for (const QString& root : {Paths::dataFolder(), Paths::privateTempFolder()}) {
        check(root);
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) check(it.next());
    }
    for (const char* name : {"/Projects", "/Timelines", "/History", "/agent-activity.json"})
        EXPECT_TRUE(QFileInfo::exists(Paths::dataFolder() + name)) << name;
    EXPECT_TRUE(wide.isEmpty()) << wide.join("\n").toStdString();
}

} // namespace inRecorderFaultsX11Test

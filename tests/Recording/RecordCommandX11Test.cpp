// The record link on the real app: a recording started and stopped by
// links lands in the History, and one cut off by kill -9 is delivered by the
// next launch.

#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <vector>
#include <gtest/gtest.h>
#include <iostream>

namespace inRecordCommandX11Test {

using namespace RecordingTest;

namespace {

void recordingPreferences() {
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    d.set("recCountdown", 0);
    d.set("recShowHUD", false);
    d.set("showQuickAccess", false);
    d.set("copyToClipboard", false);
    d.set("captureSound", false);
    d.set("recMaxResolution", "hd");
    d.flush();
}

// The same, with the system's sound recorded.
void soundPreferences() {
    recordingPreferences();
    Defaults::shared().set("recSystemAudio", true);
    Defaults::shared().flush();
}

// Whether the app shows its area-selection overlay: a window of that name
// covering most of the screen (the tray icon's window may carry the name).
bool selectionShown(const QProcess& app) {
    const QStringList ids = TestSupport::output("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(app.processId()),
                                                            "--name", "^Framelux selection$"})
                                .split('\n', Qt::SkipEmptyParts);
    return std::any_of(ids.begin(), ids.end(), [](const QString& id) {
        const QString size = TestSupport::output("xdotool", {"getwindowgeometry", id}).section("Geometry:", 1).trimmed();
        return size.section('x', 0, 0).toInt() >= 400 && size.section('x', 1, 1).toInt() >= 300;
    });
}

// How often the app has logged `text`.
int logCount(const LinkedApp& app, const char* text) { return int(app.log.count(text)); }

} // namespace

TEST(RecordCommandX11, LinkRecordsAndSecondLinkStops) {
    REQUIRE_X_SERVER();
    PulseServer pulse; // system audio comes from here when pulseaudio is installed
    recordingPreferences();
    const QStringList before = historyMovies();
    LinkedApp app;
    ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
    openLink("framelux://record?mode=screen");
    ASSERT_TRUE(app.waitForLog("recordFullscreen", 10000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 10000)) << app.log.constData();
    TestSupport::spin(2000);
    openLink("framelux://record?mode=screen"); // the toggle stops
    ASSERT_TRUE(TestSupport::waitUntil([&] { return historyMovies().size() > before.size(); }, 20000)) << app.log.constData();
    const QString movie = newMovie(before);
    const QJsonArray s = streams(movie);
    ASSERT_GE(s.size(), 1);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["width"].toInt(), 1280); // 1920×1080 capped by "hd"
    EXPECT_EQ(s[0]["height"].toInt(), 720);
    EXPECT_EQ(s.size(), pulse.ready() ? 2 : 1);
    EXPECT_EQ(decodeErrors(movie), "");
}

// A tone plays all the while, from a player as programs play sound (a
// stream of low latency: the output then hands its monitor the sound at
// once; an output that only plays high-latency streams renders seconds
// ahead, and a stream opened on its monitor gets nothing of what was
// rendered before it opened): every movie's sound holds it from the first
// frame to the last, in the first recording of a launch as in the next,
// and across pauses, which leave out their own time and no more. The sound
// track is as long as the picture, and the picture as long as the time
// recorded.
TEST(RecordCommandX11, TheSoundRunsWithThePictureFromStartToStop) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"pulseaudio", "pacat", "pactl", "ffmpeg", "ffprobe"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";
    PulseServer pulse(PulseServer::Sources{"set-default-source sys.monitor\n"});
    ASSERT_TRUE(pulse.ready()) << "the test's sound server did not start";
    // 60 s of a 1 kHz tone.
    const QString tone = TestSupport::home() + "/tone.raw";
    {
        QFile f(tone);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::vector<qint16> samples(48000 * 60);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = qint16(8000 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
        f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(qint16)));
    }
    QProcess player;
    player.start("pacat", {"--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=40", tone});
    // Until then the output still renders the seconds ahead it took
    // before the player came (up to 2 s); its latency says how far ahead.
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            const auto m = QRegularExpression(R"(Latency: (\d+) usec)")
                               .match(TestSupport::output("pactl", {"list", "sinks"}));
            return !TestSupport::output("pactl", {"list", "short", "sink-inputs"}).trimmed().isEmpty() &&
                   m.hasMatch() && m.captured(1).toLongLong() < 100000;
        },
        10000))
        << "the tone does not play";
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.kill();
            p.waitForFinished(3000);
        }
    } stopPlayer{player};
    soundPreferences();
    LinkedApp app;
    ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();

    // A link, then how long to go on before the next step.
    struct Step {
        const char* link;
        int ms;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"first recording of the launch", {{"record?mode=screen", 4000}}},
        {"second recording of the launch", {{"record?mode=screen", 4000}}},
        // Each pause is longer than the part after it: sound placed a
        // pause too late would run past the picture.
        {"paused twice",
         {{"record?mode=screen", 3000},
          {"pause-recording", 3000},
          {"resume-recording", 2000},
          {"pause-recording", 3000},
          {"resume-recording", 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = historyMovies();
        // The time recorded, from the recording's start (its marker) or a
        // resume to the next pause or the stop.
        double recorded = 0;
        for (const Step& step : c.steps) {
            const QString link = QString("framelux://") + step.link;
            const char* note = link.contains("pause")    ? "pauseRecording requested"
                               : link.contains("resume") ? "resumeRecording requested"
                                                         : "recordFullscreen ";
            const int seen = logCount(app, note);
            openLink(link);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return logCount(app, note) > seen; }, 10000)) << app.log.constData();
            if (link.contains("record?"))
                ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 10000))
                    << app.log.constData();
            QElapsedTimer span;
            span.start();
            TestSupport::spin(step.ms);
            if (!link.contains("pause")) recorded += double(span.elapsed()) / 1000.0;
        }
        openLink("framelux://stop-recording");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return historyMovies().size() > before.size(); }, 30000)) << app.log.constData();
        const QString movie = newMovie(before);
        const QJsonArray s = streams(movie);
        ASSERT_EQ(s.size(), 2);
        const double picture = s[0]["duration"].toString().toDouble();
        const double sound = s[1]["duration"].toString().toDouble();
        const std::vector<Silence> quiet = silences(movie, sound);
        std::cout << c.name << ": picture " << picture << " s, sound " << sound << " s, silent " << describe(quiet)
                  << "\n";
        EXPECT_TRUE(quiet.empty()) << describe(quiet) << "\n" << app.log.constData();
        // Sound a pause too late runs a second past the picture; a busy
        // machine's stop leaves out a few of the last frames or the last
        // sound still on their way.
        EXPECT_NEAR(sound, picture, 0.5);
        // The picture runs from the start to the stop: one held back until
        // the output's monitor first delivers loses 0.9 s or more (the
        // first frame takes a few ticks, the stop link a moment).
        EXPECT_GT(picture, recorded - 0.5) << "recorded for " << recorded << " s";
    }
    Defaults::shared().remove("recSystemAudio");
}

// The sound server delivers an output's monitor late: an output that plays
// nothing hands over its first sound seconds after the recording starts
// (once its buffer has gone round), one that plays only a high-latency
// stream renders seconds ahead, and a stream opened on its monitor gets
// nothing of what was rendered before. The picture does not wait for that
// sound: the movie runs from the start to the stop, its sound as long,
// silent at most where the server had nothing to give.
TEST(RecordCommandX11, AMonitorThatDeliversLateHoldsNoPictureBack) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"pulseaudio", "ffmpeg", "ffprobe"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";
    struct Case {
        const char* name;
        PulseServer::Sources sources;
        bool tone;
    };
    const Case cases[] = {
        {"an output that plays nothing", {"set-default-source sys.monitor\n"}, false},
        {"an output that renders ahead", PulseServer::toneWithoutMicrophone(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseServer pulse(c.sources);
        ASSERT_TRUE(pulse.ready()) << "the test's sound server did not start";
        soundPreferences();
        LinkedApp app;
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        const QStringList before = historyMovies();
        openLink("framelux://record?mode=screen");
        // The marker is written once the sound source has opened, before
        // the first frame.
        ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 10000))
            << app.log.constData();
        QElapsedTimer recorded;
        recorded.start();
        TestSupport::spin(3000);
        const double asked = double(recorded.elapsed()) / 1000.0;
        openLink("framelux://stop-recording");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return historyMovies().size() > before.size(); }, 30000))
            << app.log.constData();
        const QString movie = newMovie(before);
        const QJsonArray s = streams(movie);
        ASSERT_EQ(s.size(), 2);
        const double picture = s[0]["duration"].toString().toDouble();
        const double sound = s[1]["duration"].toString().toDouble();
        // Held back for the sound, the movie loses its first 0.9 s or
        // more; the first frame takes a few ticks.
        EXPECT_GT(picture, asked - 0.5) << "recorded for " << asked << " s";
        EXPECT_NEAR(sound, picture, 0.1);
        if (c.tone) {
            // The tone from the server's first delivery to the end.
            const std::vector<Silence> quiet = silences(movie, sound);
            std::cout << c.name << ": picture " << picture << " s of " << asked << " s, silent " << describe(quiet) << "\n";
            for (const Silence& q : quiet) EXPECT_LT(q.start, 0.05) << describe(quiet);
        }
        Defaults::shared().remove("recSystemAudio");
    }
}

TEST(RecordCommandX11, KilledRecordingIsRecoveredAtNextLaunch) {
    REQUIRE_X_SERVER();
    recordingPreferences();
    Defaults::shared().set("recSystemAudio", false);
    Defaults::shared().set("recFPS", 10); // a key frame, and so a fragment, every 30 frames
    Defaults::shared().flush();
    const QStringList before = historyMovies();
    {
        LinkedApp app;
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        openLink("framelux://record?mode=screen");
        ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 15000))
            << app.log.constData();
        const QString file = RecoveryMarker::decode(*RecoveryFiles::readMarker())->path;
        // Wait until two whole fragments are on disk, however fast this
        // machine encodes: what a reader finds in the file, not how often it
        // grew (its head may arrive in more than one write).
        qint64 probed = -1;
        double onDisk = 0;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                const qint64 size = QFileInfo(file).size();
                if (size > 0 && size != probed) {
                    probed = size;
                    onDisk = ffprobe(file)["format"].toObject()["duration"].toString().toDouble();
                }
                return onDisk >= 5.9;
            },
            60000))
            << "on disk: " << onDisk << " s";
        app.process.kill(); // SIGKILL
        app.process.waitForFinished(5000);
    }
    ASSERT_TRUE(RecoveryFiles::readMarker());
    LinkedApp next;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return historyMovies().size() > before.size(); }, 30000)) << next.log.constData();
    const QString movie = newMovie(before);
    EXPECT_GE(ffprobe(movie)["format"].toObject()["duration"].toString().toDouble(), 5.9);
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_TRUE(TestSupport::waitUntil(
        [] { return QDir(RecoveryFiles::inProgressDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(); },
        5000));
    Defaults::shared().remove("recSystemAudio");
    Defaults::shared().remove("recFPS");
}

// A stop while the area of a GIF is still being chosen ends the choice:
// the overlay goes, nothing records, and the next record link offers the
// overlay again (which the next stop ends too).
TEST(RecordCommandX11, AStopWhileTheAreaIsChosenEndsTheOverlay) {
    REQUIRE_X_SERVER();
    recordingPreferences();
    const auto recordings = [] {
        return QDir(Paths::historyFolder()).entryList({"*.gif", "*.mov", "*.mp4"}, QDir::Files);
    };
    const QStringList before = recordings();
    LinkedApp app;
    ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
    openLink("framelux://record?gif=1");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return selectionShown(app.process); }, 15000)) << app.log.constData();
    openLink("framelux://stop-recording");
    ASSERT_TRUE(app.waitForLog("stopRecording", 10000)) << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !selectionShown(app.process); }, 10000)) << "the overlay stays up";
    // Not busy, not recording: the link offers the overlay again (a running
    // recording would be stopped by it instead).
    openLink("framelux://record?gif=1");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return selectionShown(app.process); }, 15000)) << app.log.constData();
    openLink("framelux://stop-recording");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !selectionShown(app.process); }, 10000))
        << "the overlay stays up";
    EXPECT_FALSE(RecoveryFiles::readMarker().has_value());
    EXPECT_EQ(recordings(), before);
}

} // namespace inRecordCommandX11Test

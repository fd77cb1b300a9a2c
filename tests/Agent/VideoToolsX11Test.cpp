// The video tools end to end: the official MCP client SDK (tests/node)
// drives the built framelux-mcp against the real framelux on the X display,
// with movies made here by ffmpeg (H.264 and turned HEVC, 29.97 and 23.976
// fps, none and two audio tracks, 4K), a recording with a timeline, speech
// spoken by espeak-ng, silence, a GIF, a PNG and a PDF. edit_video gets
// short frame-code movies in the History with sidecars written here
// (clicks, pointer samples, studio, captions), a camera pair, speech, a
// movie without sound and one of 0.05 s.

#include "Agent/AgentJSON.h"
#include "Agent/AgentSocket.h"
#include "History/HistoryManager.h"
#include "NodeClient.h"
#include "PdfFixtures.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/Studio/StudioStyle.h"
#include "Recording/Timeline/TimelineStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cmath>

namespace inVideoToolsX11Test {

namespace {

using MovieFixtures::ffmpeg;
using TestSupport::Child;

QString movieOf(const QString& path, const QStringList& inputs, const QStringList& codec, double seconds) {
    EXPECT_TRUE(ffmpeg(inputs + codec + QStringList{"-t", QString::number(seconds), path}, 300000)) << path.toStdString();
    return path;
}

QStringList pattern(const QString& size, const QString& rate) {
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=%2").arg(size, rate)};
}

const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};

// A timeline of 800 clicks tracked, pointer samples, a studio look and two
// caption lines.
RecordingTimeline recordedTimeline() {
    std::vector<ClickMark> clicks;
    for (int i = 0; i < 800; ++i) clicks.push_back({0.5 + i * 0.01, 0.1 + (i % 7) * 0.1, 0.2 + (i % 5) * 0.1});
    RecordingTimeline timeline(clicks, true);
    timeline.cursor = {{0, 0.5, 0.5, 0}, {1, 0.6, 0.4, 0}};
    timeline.studio = true;
    timeline.captions = {{QUuid::createUuid(), 0.5, 1, "one"}, {QUuid::createUuid(), 2, 3, "two"}};
    timeline.captionsLanguage = "en-US";
    return timeline;
}

// Speech by espeak-ng under a test pattern.
QString speechMovie(const QString& scratch, const QString& path) {
    const QString wav = scratch + "/speech.wav";
    QProcess speak;
    speak.start("espeak-ng", {"-v", "en-us", "-s", "140", "-w", wav,
                              "The quick brown fox jumps over the lazy dog. Please open the settings window and "
                              "choose a new color for the background."});
    EXPECT_TRUE(speak.waitForFinished(60000) && speak.exitCode() == 0);
    return movieOf(path, pattern("320x240", "10") + QStringList{"-i", wav, "-shortest"}, h264, 30);
}

// The movies edit_video works on; each phase makes only what it uses.
Json editMovies(const QString& scratch, const QString& history, bool abort) {
    Json movies;
    if (abort) {
        // Long enough that a styled export is still running when aborted.
        EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Long.mp4", {1280, 720}, 20));
        movies["long"] = "Long.mp4";
        return movies;
    }
    // Frame codes at 30 fps, 4:3, 1 kHz beeps.
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Plain.mp4", {320, 240}, 6));
    movies["plain"] = "Plain.mp4";
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Wide.mp4", {1440, 810}, 1, "none"));
    movies["wide"] = "Wide.mp4";
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Tones.mp4", {320, 240}, 2, "two tones"));
    movies["tones"] = "Tones.mp4";

    // A studio recording with clicks and a pointer path, and the same file
    // outside the History, where it has no sidecar.
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Studio.mp4", {320, 240}, 3));
    RecordingTimeline studio({{0.5, 0.3, 0.3}, {1.5, 0.7, 0.6}}, true);
    studio.cursor = {{0, 0.2, 0.2, 0}, {1, 0.6, 0.4, 0}, {2, 0.7, 0.6, 0}};
    studio.studio = true;
    TimelineStore::save(studio, history + "/Studio.mp4");
    QFile::remove(scratch + "/Studio.mp4");
    EXPECT_TRUE(QFile::copy(history + "/Studio.mp4", scratch + "/Studio.mp4"));
    movies["studio"] = "Studio.mp4";
    movies["studioElsewhere"] = (scratch + "/Studio.mp4").toStdString();

    // Saved caption lines.
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Captioned.mp4", {320, 240}, 3));
    RecordingTimeline captioned;
    captioned.captions = {{QUuid::createUuid(), 0.2, 1.2, "first line"}, {QUuid::createUuid(), 1.5, 2.5, "second line"}};
    captioned.captionsLanguage = "en-US";
    TimelineStore::save(captioned, history + "/Captioned.mp4");
    movies["captioned"] = "Captioned.mp4";

    // Speech without lines, and a movie without sound.
    const QString wav = scratch + "/words.wav";
    QProcess speak;
    speak.start("espeak-ng", {"-v", "en-us", "-s", "150", "-w", wav, "Open the settings window and choose a color."});
    EXPECT_TRUE(speak.waitForFinished(60000) && speak.exitCode() == 0);
    movieOf(history + "/Spoken.mov", pattern("320x240", "10") + QStringList{"-i", wav, "-shortest"}, h264, 4);
    movies["spoken"] = "Spoken.mov";
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(history + "/Soundless.mp4", {320, 240}, 2, "none"));
    movies["soundless"] = "Soundless.mp4";

    // A camera pair: the composite, the screen alone and the camera alone.
    const QString pair = history + "/Camera.mp4";
    EXPECT_TRUE(MovieFixtures::makePlayerMovie(pair, {320, 240}, 2, "none"));
    QFile::remove(TimelineStore::url(TimelineStore::Companion::clean, pair));
    EXPECT_TRUE(QFile::copy(pair, TimelineStore::url(TimelineStore::Companion::clean, pair)));
    movieOf(TimelineStore::url(TimelineStore::Companion::camera, pair),
            {"-f", "lavfi", "-i", "color=c=0x00ff00:s=160x160:r=30"}, h264, 2);
    RecordingTimeline camera;
    camera.webcam = WebcamInfo{{WebcamPlacement{0, 0.7, 0.1, 0.2}}, false};
    TimelineStore::save(camera, pair);
    movies["camera"] = "Camera.mp4";

    movieOf(history + "/Blink.mp4", pattern("320x240", "30"), h264, 0.05);
    movies["blink"] = "Blink.mp4";
    return movies;
}

void runPhase(const char* phase) {
    REQUIRE_X_SERVER();
    if (!QFileInfo::exists(TestSupport::nodeFolder() + "/node_modules/@modelcontextprotocol/sdk"))
        GTEST_SKIP() << "the MCP client SDK is not installed: run scripts/setup";
    for (const char* tool : {"ffmpeg", "ffprobe", "espeak-ng", "pocketsphinx_continuous", "python3", "xdotool", "xclip"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing";
    qunsetenv("FRAMELUX_AGENT_TRUST_ANY_PEER");

    const QString scratch = TestSupport::home() + "/video-tools-e2e";
    QDir().mkpath(scratch);
    const QString history = HistoryManager::shared().directory();
    QDir().mkpath(history);
    const bool info = QByteArray(phase) == "info";
    const bool editing = QByteArray(phase) == "edit" || QByteArray(phase) == "abort";

    Json movies{{"gif", (scratch + "/three.gif").toStdString()}, {"png", (scratch + "/picture.png").toStdString()}};
    {
        // Three 1x1 frames: delays of 5 and 5 hundredths, then one without a
        // graphic control block.
        QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
        const QByteArray control("\x21\xf9\x04\x00\x05\x00\x00\x00", 8);
        const QByteArray image("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
        gif += control + image + control + image + image + '\x3b';
        QFile file(scratch + "/three.gif");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(scratch + "/picture.png"));
    }
    Json firstClick;
    if (info) {
        ASSERT_TRUE(PdfFixtures::write(scratch + "/page.pdf", {{200, 100}}));
        movies["pdf"] = (scratch + "/page.pdf").toStdString();
        movies["h264"] = movieOf(scratch + "/ntsc.mp4", pattern("320x240", "30000/1001"), h264, 3).toStdString();
        // The display matrix is written when the streams are copied.
        const QString upright =
            movieOf(scratch + "/upright.mov",
                    pattern("320x240", "24000/1001") +
                        QStringList{"-f", "lavfi", "-i", "sine=f=440", "-f", "lavfi", "-i", "sine=f=660", "-map", "0:v",
                                    "-map", "1:a", "-map", "2:a"},
                    {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac"}, 2);
        ASSERT_TRUE(ffmpeg({"-i", upright, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", scratch + "/film.mov"}));
        movies["hevc"] = (scratch + "/film.mov").toStdString();
        movies["uhd"] = movieOf(scratch + "/uhd.mp4", pattern("3840x2160", "10"), h264, 2).toStdString();
        const QString recorded = movieOf(history + "/Recorded.mp4", pattern("320x240", "30"), h264, 10);
        const RecordingTimeline timeline = recordedTimeline();
        TimelineStore::save(timeline, recorded);
        ASSERT_TRUE(TimelineStore::load(recorded));
        const auto r = [](double v, int places) { return std::round(v * std::pow(10, places)) / std::pow(10, places); };
        firstClick = Json{{"time", r(timeline.clicks[0].time, 2)}, {"x", r(timeline.clicks[0].x, 3)}, {"y", r(timeline.clicks[0].y, 3)}};
        QFile::remove(scratch + "/Recorded.mp4");
        ASSERT_TRUE(QFile::copy(recorded, scratch + "/Recorded.mp4"));
        movies["recorded"] = "Recorded.mp4";
        movies["copied"] = (scratch + "/Recorded.mp4").toStdString();
    } else if (editing) {
        movies.update(editMovies(scratch, history, QByteArray(phase) == "abort"));
    } else {
        speechMovie(scratch, history + "/Speech.mov");
        movieOf(history + "/Silence.mov",
                pattern("320x240", "10") + QStringList{"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono"}, h264, 3);
        movies["speech"] = "Speech.mov";
        movies["silence"] = "Silence.mov";
        movies["mute"] = movieOf(scratch + "/Mute.mov", pattern("320x240", "10"), h264, 2).toStdString();
    }

    Defaults::shared().set("agentPolicies", QVariantMap{{"history", "allow"}});
    Defaults::shared().flush();

    const QString log = scratch + "/app.log";
    Child app;
    app.process.setStandardOutputFile(log);
    app.process.setStandardErrorFile(log, QIODevice::Append);
    app.process.start(TestSupport::binFolder() + "/framelux", {"--background"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000));

    const Json config{
        {"bridge", (TestSupport::binFolder() + "/framelux-mcp").toStdString()},
        {"appPid", app.process.processId()},
        {"scratch", scratch.toStdString()},
        {"home", QDir::homePath().toStdString()},
        {"history", history.toStdString()},
        {"timelines", TimelineStore::directory().toStdString()},
        {"settingsFile", Defaults::shared().filePath().toStdString()},
        {"scratchShot", (qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", scratch) + "/video-prompt.png").toStdString()},
        {"movies", movies},
        {"firstClick", firstClick},
        {"phase", phase},
        {"mediaTemp", Paths::mediaTempFolder().toStdString()},
        {"oceanCorner", [] {
             StudioStyle style;
             style.background = "ocean";
             return style.backgroundImage(QSizeF(320, 240))->pixelColor(3, 3).name().toStdString();
         }()},
    };
    const NodeClient::Run node = NodeClient::run("e2e_video.mjs", config, scratch + "/config.json");
    EXPECT_TRUE(node.ok) << node.output.toStdString();
}

} // namespace

TEST(VideoToolsX11, InspectThroughTheBridge) { runPhase("info"); }
TEST(VideoToolsX11, TranscribeThroughTheBridge) { runPhase("transcribe"); }
TEST(VideoToolsX11, EditThroughTheBridge) { runPhase("edit"); }
TEST(VideoToolsX11, EditAbortedMidExport) { runPhase("abort"); }

} // namespace inVideoToolsX11Test

// The editor's studio preview on a real player, and its movie and GIF
// exports from real movies into the test's History, checked with ffprobe.

#include "Capture/CaptureTestSupport.h"
#include "Editor/BackgroundStyle.h"
#include "Platform/AwaitTask.h"
#include "Platform/Clock.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/EditorExport.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditorModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace inEditorExportTest {

using namespace MovieFixtures;
using Resolution = VideoEditorModel::Resolution;

namespace {

struct SilentOutput {
    SilentOutput() { qputenv("FRAMELUX_AUDIO_OUTPUT", "null"); }
    ~SilentOutput() { qunsetenv("FRAMELUX_AUDIO_OUTPUT"); }
};

// Every usage key and toast of the exports, in order.
struct Messages {
    QStringList seen;
    Messages() { EditorExport::setObserver([this](const QString& m) { seen << m; }); }
    ~Messages() { EditorExport::setObserver({}); }
    bool has(const QString& prefix) const {
        return std::any_of(seen.begin(), seen.end(), [&](const QString& m) { return m.startsWith(prefix); });
    }
    QStringList starting(const QString& prefix) const {
        QStringList out;
        for (const QString& m : seen)
            if (m.startsWith(prefix)) out << m;
        return out;
    }
};

QString history(const QString& name) {
    QDir().mkpath(Paths::historyFolder());
    return Paths::historyFolder() + u'/' + name;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString tempFolder() { return Paths::dataFolder() + "/Temporary"; }
QStringList tempFiles() { return QDir(tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

// 1600 × 900 at 30 fps for 6 s, a key frame each second, with a steady
// stereo tone at a fifth of full scale (440 Hz left, 660 Hz right).
QString sourceMovie() {
    static const QString made = [] {
        const QString p = scratchFolder("editor-export") + "/source.mp4";
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", cellGraph({1600, 900}, "30", 6), "-f", "lavfi", "-i",
                            "aevalsrc='0.2*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)':s=48000:d=6", "-c:v", "libx264",
                            "-preset", "ultrafast", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "-b:a", "128k", p}));
        return p;
    }();
    return made;
}

// A 2 s cell movie of 320 × 240 without sound.
QString smallMovie() {
    static const QString made = [] {
        const QString p = scratchFolder("editor-export") + "/small.mp4";
        EXPECT_TRUE(makeCellMovie(p, {320, 240}, "30", 2));
        return p;
    }();
    return made;
}

// A 20 s cell movie of 160 × 90 at 50 fps (the fastest a GIF shows):
// every frame differs.
QString fastMovie() {
    static const QString made = [] {
        const QString p = scratchFolder("editor-export") + "/fast.mp4";
        EXPECT_TRUE(makeCellMovie(p, {160, 90}, "50", 20, 100));
        return p;
    }();
    return made;
}

std::shared_ptr<VideoEditorModel> open(const QString& source, const QString& name,
                                       std::optional<RecordingTimeline> timeline = {}) {
    const QString path = history(name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(source, path));
    auto model = VideoEditorModel::create(path, std::move(timeline));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return model->isLoaded(); }, 30000));
    return model;
}

StudioStyle ocean() {
    StudioStyle s;
    s.background = QStringLiteral("ocean");
    return s;
}

double meanVolume(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "info", "-i", path, "-af", "volumedetect", "-vn", "-f", "null", "-"});
    p.waitForFinished(60000);
    const auto m = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(QString::fromUtf8(p.readAllStandardError()));
    return m.hasMatch() ? m.captured(1).toDouble() : 999;
}

// The History file an export delivered: waits for the export's own end.
QString exported(VideoEditorModel& model, Messages& messages, const QStringList& before) {
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return messages.has("toast:Video exported") || messages.has("toast:Export failed"); }, 120000));
    EXPECT_FALSE(model.isExporting());
    const QStringList after = CaptureTest::historyFiles();
    for (const QString& f : after)
        if (!before.contains(f) && f.endsWith(".mp4")) return Paths::historyFolder() + u'/' + f;
    return {};
}

struct Quiet {
    CaptureTest::QuickAccessSpy quickAccess;
    SilentOutput silent;
    Quiet() {
        CaptureTest::freshSettings();
        Defaults::shared().set("showQuickAccess", false);
        Defaults::shared().set("playSound", false);
        Defaults::shared().set("copyToClipboard", false);
    }
};

} // namespace

// One table of movie exports: codec by size and look (a size without HEVC
// exports H.264, styled or not), frame size, sound and range.
TEST(EditorExport, MovieExportsTable) {
    Quiet quiet;
    struct Case {
        const char* name;
        std::function<void(VideoEditorModel&)> set;
        const char* codec;
        QSize within;   // the frame fits in this (either way round)
        QSize exactly;  // or is exactly this, when given
        int channels;   // 0: no audio stream
    };
    const Case cases[] = {
        {"unstyled 720p hevc",
         [](VideoEditorModel& m) {
             m.setResolution(Resolution::r720);
             m.setCodec(RecordingCodec::hevc);
         },
         "h264", {1280, 720}, {}, 2},
        {"unstyled 1080p hevc",
         [](VideoEditorModel& m) {
             m.setResolution(Resolution::r1080);
             m.setCodec(RecordingCodec::hevc);
         },
         "hevc", {1920, 1080}, {1600, 900}, 2},
        {"styled original hevc",
         [](VideoEditorModel& m) {
             m.setStyle(ocean());
             m.setCodec(RecordingCodec::hevc);
         },
         "hevc", {}, {}, 2},
        {"styled 720p hevc",
         [](VideoEditorModel& m) {
             m.setStyle(ocean());
             m.setCodec(RecordingCodec::hevc);
             m.setResolution(Resolution::r720);
         },
         "h264", {1280, 1280}, {}, 2},
        {"muted, mono asked",
         [](VideoEditorModel& m) {
             m.setMute(true);
             m.setMonoAudio(true);
         },
         "h264", {}, {1600, 900}, 0},
        {"mono", [](VideoEditorModel& m) { m.setMonoAudio(true); }, "h264", {}, {1600, 900}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages messages;
        auto model = open(sourceMovie(), QString("Table %1.mp4").arg(c.name));
        model->setTrimEnd(1.0);
        c.set(*model);
        std::optional<QSize> sceneSize;
        if (model->isStyled()) sceneSize = awaitTask(model->exportScene())->render();
        const QStringList before = CaptureTest::historyFiles();
        model->exportMP4();
        const QString file = exported(*model, messages, before);
        ASSERT_FALSE(file.isEmpty()) << messages.seen.join(" | ").toStdString();
        const QJsonArray s = RecordingTest::streams(file);
        QJsonObject video, audio;
        int audioStreams = 0;
        for (const auto& v : s) {
            const QJsonObject o = v.toObject();
            if (o["codec_type"] == "video") video = o;
            if (o["codec_type"] == "audio") audio = o, ++audioStreams;
        }
        EXPECT_EQ(video["codec_name"].toString(), c.codec);
        const QSize size(video["width"].toInt(), video["height"].toInt());
        if (c.exactly.isValid()) EXPECT_EQ(size, c.exactly);
        if (c.within.isValid()) {
            EXPECT_LE(std::max(size.width(), size.height()), std::max(c.within.width(), c.within.height()));
            EXPECT_LE(std::min(size.width(), size.height()), std::min(c.within.width(), c.within.height()));
        }
        if (sceneSize) EXPECT_EQ(size, *sceneSize);
        EXPECT_EQ(audioStreams, c.channels ? 1 : 0);
        if (c.channels) {
            EXPECT_EQ(audio["channels"].toInt(), c.channels);
            EXPECT_EQ(audio["codec_name"].toString(), "aac");
            EXPECT_EQ(audio["sample_rate"].toString(), "48000");
        }
        EXPECT_EQ(model->exportedBytes(), QFileInfo(file).size());
        EXPECT_EQ(messages.starting("toast:Video exported"),
                  QStringList{"toast:Video exported: " + EditorExport::byteCount(QFileInfo(file).size()) + " (was " +
                              EditorExport::byteCount(QFileInfo(model->path()).size()) + ")"});
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(", ").toStdString();
    }
}

// Twice as loud in the file while the player stays at full volume, and the
// trim range from its first frame, for its length.
TEST(EditorExport, VolumeAndTrimRange) {
    Quiet quiet;
    Messages messages;
    auto model = open(sourceMovie(), "Loud.mp4");
    model->setVolume(2.0);
    EXPECT_EQ(model->player().volume(), 1.0);
    model->setTrimStart(2.0);
    model->setTrimEnd(5.0);
    const QStringList before = CaptureTest::historyFiles();
    model->exportMP4();
    const QString file = exported(*model, messages, before);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_NEAR(meanVolume(file) - meanVolume(sourceMovie()), 6.02, 1.0);
    const QJsonObject format = RecordingTest::ffprobe(file)["format"].toObject();
    EXPECT_NEAR(format["duration"].toString().toDouble(), 3.0, 1.0 / 30 + 0.03);
    const std::vector<QImage> frames = ffmpegFrames(file, {1600, 900}, {"-t", "0.05"});
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(readCells(frames.front(), QRectF(0, 0, 1600, 900)), 60);
}

// The guards: a range of 0.1 s does nothing, 0.11 s exports; a second
// press while one runs does nothing; the task outlives the window's hold on
// the model; the usage keys of a styled export come in order.
TEST(EditorExport, GuardsUsageAndAnExportThatOutlivesItsWindow) {
    Quiet quiet;
    Messages messages;
    RecordingTimeline timeline;
    timeline.clicks = {{0.5, 0.5, 0.5}};
    timeline.captions = {{QUuid::createUuid(), 0, 1, "Hello"}};
    auto model = open(smallMovie(), "Guards.mp4", timeline);
    model->setTrimStart(1.0);
    model->setTrimEnd(1.1);
    model->exportMP4();
    model->exportGIF();
    EXPECT_FALSE(model->isExporting());
    EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join(" | ").toStdString();

    model->setTrimEnd(1.11);
    StudioStyle look = ocean();
    look.shape = VideoShape::square;
    look.captions = true;
    model->setStyle(look);
    model->setZoomEnabled(true);
    ASSERT_TRUE(model->zoomActive());
    const QStringList before = CaptureTest::historyFiles();
    model->exportMP4();
    EXPECT_TRUE(model->isExporting());
    model->exportMP4();
    model->exportGIF();
    EXPECT_EQ(messages.seen, (QStringList{"usage:video.export", "usage:video.background", "usage:video.shape.square",
                                          "usage:video.zoom", "usage:video.captions", "toast:Exporting video…"}));
    std::weak_ptr<VideoEditorModel> weak = model;
    model.reset(); // the window closed
    ASSERT_TRUE(TestSupport::waitUntil([&] { return messages.has("toast:Video exported"); }, 60000))
        << messages.seen.join(" | ").toStdString();
    EXPECT_EQ(CaptureTest::historyFiles().size(), before.size() + 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(tempFiles().isEmpty());
}

// Failures leave nothing behind: a source gone after opening, and a
// History that will not take the movie (only the pipeline's own message).
TEST(EditorExport, FailuresLeaveNothing) {
    Quiet quiet;
    {
        Messages messages;
        auto model = open(smallMovie(), "Gone.mp4");
        ASSERT_TRUE(QFile::remove(model->path()));
        model->exportMP4();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isExporting(); }, 30000));
        ASSERT_EQ(messages.starting("toast:").size(), 2);
        EXPECT_TRUE(messages.seen.last().startsWith("toast:Export failed: ")) << messages.seen.last().toStdString();
        EXPECT_FALSE(model->exportedBytes());
        EXPECT_TRUE(tempFiles().isEmpty());
        model->exportGIF();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isExporting(); }, 30000));
        EXPECT_TRUE(messages.seen.last().startsWith("toast:GIF export failed: ")) << messages.seen.last().toStdString();
        EXPECT_TRUE(tempFiles().isEmpty());
    }
    {
        // A History that is not a folder takes nothing, whoever we run as.
        Messages messages;
        auto model = VideoEditorModel::create(smallMovie(), std::nullopt);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isLoaded(); }, 30000));
        const QString folder = Paths::historyFolder(), aside = folder + ".aside";
        ASSERT_TRUE(QDir().rename(folder, aside));
        writeFile(folder, "not a folder");
        model->exportMP4();
        const bool told = TestSupport::waitUntil([] { return CaptureTest::toastText() == "Could not store recording"; }, 60000);
        QFile::remove(folder);
        QDir().rename(aside, folder);
        ASSERT_TRUE(told) << CaptureTest::toastText().toStdString();
        TestSupport::spin(50);
        EXPECT_FALSE(messages.has("toast:Video exported")) << messages.seen.join(" | ").toStdString();
        EXPECT_FALSE(model->exportedBytes());
        EXPECT_FALSE(model->isExporting());
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(", ").toStdString();
    }
}

// A temporary folder that cannot take the export (read-only, or full):
// "Export failed: …", nothing delivered, nothing left. One with room for
// the stereo movie but not for its mono mix: the note, then the stereo
// movie delivered, nothing left. The folder is a small tmpfs of its own.
TEST(EditorExport, ATemporaryFolderWithoutRoom) {
    Quiet quiet;
    const QString folder = tempFolder();
    const QStringList filler{"filler"};
    if (RecordingTest::Tmpfs probe(folder, "1m"); !probe.mounted()) GTEST_SKIP() << probe.why;
    auto failing = [&](const char* how, const std::function<void(RecordingTest::Tmpfs&)>& prepare) {
        SCOPED_TRACE(how);
        RecordingTest::Tmpfs tmpfs(folder, "2m");
        ASSERT_TRUE(tmpfs.mounted()) << tmpfs.why;
        prepare(tmpfs);
        const QStringList left = tempFiles();
        Messages messages;
        auto model = open(sourceMovie(), QString("No room %1.mp4").arg(how));
        model->setTrimEnd(1.0);
        const QStringList before = CaptureTest::historyFiles();
        model->exportMP4();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isExporting(); }, 60000));
        ASSERT_TRUE(messages.seen.last().startsWith("toast:Export failed: ")) << messages.seen.join(" | ").toStdString();
        EXPECT_GT(messages.seen.last().size(), QString("toast:Export failed: ").size());
        // One plain reason, not the library's and the system's codes of it.
        if (QString(how) == "full") EXPECT_EQ(messages.seen.last(), "toast:Export failed: No space left on device");
        model->exportGIF();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->isExporting(); }, 60000));
        EXPECT_TRUE(messages.seen.last().startsWith("toast:GIF export failed: ")) << messages.seen.last().toStdString();
        // A full disk is named as the system names it, not as a bare error code.
        if (QString(how) == "full")
            EXPECT_TRUE(messages.seen.last().contains("GIF encoding failed: No space left on device"))
                << messages.seen.last().toStdString();
        EXPECT_FALSE(model->exportedBytes());
        EXPECT_EQ(CaptureTest::historyFiles(), before);
        EXPECT_EQ(tempFiles(), left);
    };
    failing("read-only", [&](RecordingTest::Tmpfs&) {
        ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro", folder}), 0);
    });
    failing("full", [&](RecordingTest::Tmpfs& tmpfs) {
        // No room at all: a second of GIF made in memory fits in a few kilobytes.
        tmpfs.fill("filler", 0);
        ASSERT_EQ(tempFiles(), filler);
    });

    // The mono mix fails for want of room after the stereo movie was made.
    RecordingTest::Tmpfs tmpfs(folder, "16m");
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.why;
    auto model = open(sourceMovie(), "Mono without room.mp4");
    model->setTrimEnd(1.0);
    qint64 stereo = 0;
    {
        Messages messages;
        const QStringList before = CaptureTest::historyFiles();
        model->exportMP4();
        const QString file = exported(*model, messages, before);
        ASSERT_FALSE(file.isEmpty()) << messages.seen.join(" | ").toStdString();
        stereo = QFileInfo(file).size();
    }
    tmpfs.fill("filler", stereo * 3 / 2);
    Messages messages;
    model->setMonoAudio(true);
    const QStringList before = CaptureTest::historyFiles();
    model->exportMP4();
    const QString file = exported(*model, messages, before);
    ASSERT_FALSE(file.isEmpty()) << messages.seen.join(" | ").toStdString();
    EXPECT_EQ(messages.starting("toast:").mid(1),
              (QStringList{"toast:Mono downmix failed. Exported in stereo",
                           "toast:Video exported: " + EditorExport::byteCount(QFileInfo(file).size()) + " (was " +
                               EditorExport::byteCount(model->sourceBytes()) + ")"}));
    const QJsonArray streams = RecordingTest::streams(file);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[1].toObject()["channels"].toInt(), 2);
    EXPECT_EQ(tempFiles(), filler);
}

// GIFs at the press's "gifFPS" and "gifMaxWidth", the styled one's movie
// gone; out-of-range settings are raised or capped, and twenty seconds at
// the capped rate keep to the 900-frame limit (else 1000 frames would show).
TEST(EditorExport, GIFSettingsAtThePress) {
    Quiet quiet;
    struct Case {
        qint64 fps, width;
        QString movie;
        bool styled;
        int frames, maxWidth;
    };
    const Case cases[] = {
        {4, 300, smallMovie(), true, 8, 300},
        {0, 10, smallMovie(), true, 2, 200},
        {1'000'000'000, 1'000'000'000, fastMovie(), false, 900, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        Messages messages;
        Defaults::shared().set("gifFPS", c.fps);
        Defaults::shared().set("gifMaxWidth", c.width);
        auto model = open(c.movie, QString("GIF %1.mp4").arg(c.fps));
        if (c.styled) model->setStyle(ocean());
        const QStringList before = CaptureTest::historyFiles();
        model->exportGIF();
        EXPECT_EQ(messages.seen, (QStringList{"usage:video.export_gif", "toast:Exporting GIF…"}));
        QString gif;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                for (const QString& f : CaptureTest::historyFiles())
                    if (!before.contains(f) && f.endsWith(".gif")) gif = Paths::historyFolder() + u'/' + f;
                return !gif.isEmpty() || messages.has("toast:GIF export failed");
            },
            60000))
            << messages.seen.join(" | ").toStdString();
        ASSERT_FALSE(gif.isEmpty()) << messages.seen.join(" | ").toStdString();
        const QJsonObject video = RecordingTest::streams(gif)[0].toObject();
        EXPECT_LE(video["width"].toInt(), c.maxWidth);
        const QJsonObject counted = RecordingTest::ffprobe(gif, {"-count_frames"})["streams"].toArray()[0].toObject();
        EXPECT_NEAR(counted["nb_read_frames"].toString().toInt(), c.frames, 1);
        EXPECT_FALSE(model->isExporting());
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(", ").toStdString();
    }
    Defaults::shared().remove("gifFPS");
    Defaults::shared().remove("gifMaxWidth");
}

TEST(EditorExport, ByteCountsInTheFileStyle) {
    EXPECT_EQ(EditorExport::byteCount(1'500'000), "1.5 MB");
    EXPECT_EQ(EditorExport::byteCount(12'300'000), "12.3 MB");
    EXPECT_EQ(EditorExport::byteCount(999), "999 bytes");
}

// The preview on a paused player, with time in the test's hands.
TEST(EditorExport, PreviewDebouncesAppliesAndRemoves) {
    SilentOutput silent;
    ManualClock clock;
    Clock::setCurrent(&clock);
    const QString path = history("Preview.mp4");
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(smallMovie(), path));
    auto model = VideoEditorModel::create(path, std::nullopt);
    QSignalSpy building(model.get(), &VideoEditorModel::previewBuilding);
    QSignalSpy applied(model.get(), &VideoEditorModel::previewApplied);
    // Not measured yet: nothing waits.
    model->setStyle(ocean());
    EXPECT_EQ(clock.pendingTimers(), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isLoaded(); }, 30000));
    ASSERT_TRUE(awaitTask(model->player().seek(1.0))); // frame 30
    // The loader asked again once measured; ten quick writes make one build
    // from the last values.
    for (int i = 1; i <= 10; ++i) {
        StudioStyle s = ocean();
        s.padding = 0.01 * i;
        model->setStyle(s);
        clock.advance(8);
    }
    EXPECT_EQ(building.count(), 0);
    clock.advance(90);
    EXPECT_EQ(building.count(), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return applied.count() == 1; }, 30000));
    ASSERT_TRUE(model->player().composition());
    const auto& scene = *model->player().composition()->scene;
    EXPECT_DOUBLE_EQ(scene.style().padding, 0.1);
    EXPECT_EQ(model->player().composition()->screen.file, path);
    // The paused player redraws its frame in the look: the backdrop's corner
    // and, inside the movie's place, its frame number.
    const QRectF video = scene.videoRect();
    const QRectF shown(video.left(), scene.render().height() - video.bottom(), video.width(), video.height());
    const QColor sea = BackgroundStyles::swatchColors(BackgroundStyle::ocean).front();
    auto corner = [&] {
        const QImage& f = model->player().currentFrame();
        return f.isNull() ? QColor() : f.pixelColor(1, f.height() - 2); // where the gradient starts
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return colourDistance(corner(), sea) < 40; }, 30000))
        << corner().name().toStdString() << " " << sea.name().toStdString();
    const QImage frame = model->player().currentFrame();
    if (const char* dir = getenv("FRAMELUX_TEST_ARTIFACTS")) frame.save(QString(dir) + "/preview-ocean.png");
    ASSERT_EQ(frame.size(), scene.render());
    EXPECT_EQ(readCells(frame, shown), 30);

    // Back to no effect: off at once, no build.
    model->setStyle(StudioStyle{});
    EXPECT_FALSE(model->player().composition());
    clock.advance(200);
    EXPECT_EQ(building.count(), 1);
    model.reset();
    Clock::setCurrent(nullptr);
}

// A recording with its camera pair: the preview and the export draw from
// the clean screen movie with the camera's own track; a change while
// playing lands without moving the playhead back.
TEST(EditorExport, CameraPairPreviewAndExport) {
    Quiet quiet;
    const QString path = history("Pair.mp4");
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(smallMovie(), path));
    const QString clean = TimelineStore::url(TimelineStore::Companion::clean, path);
    const QString camera = TimelineStore::url(TimelineStore::Companion::camera, path);
    QDir().mkpath(TimelineStore::directory());
    QFile::remove(clean);
    ASSERT_TRUE(QFile::copy(smallMovie(), clean));
    QFile::remove(camera);
    ASSERT_TRUE(makeCellMovie(camera, {160, 120}, "30", 2));
    RecordingTimeline timeline;
    timeline.clicksTracked = true;
    timeline.webcam = WebcamInfo{{{0, 0.7, 0.7, 0.2}}, false};

    Messages messages;
    auto model = VideoEditorModel::create(path, timeline);
    QSignalSpy applied(model.get(), &VideoEditorModel::previewApplied);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->isLoaded() && applied.count() > 0; }, 30000));
    ASSERT_TRUE(model->hasWebcam() && model->webcamTrackID());
    const auto& composition = *model->player().composition();
    EXPECT_EQ(composition.screen.file, clean);
    ASSERT_TRUE(composition.camera);
    EXPECT_EQ(composition.camera->file, camera);

    // The frame codes shown while playing, read inside the movie's place in
    // the look before or after the change: they only go on, a few at a time.
    std::vector<std::shared_ptr<const StudioScene>> looks{composition.scene};
    std::vector<int> codes;
    int jumps = 0;
    const QMetaObject::Connection watching =
        QObject::connect(&model->player(), &MoviePlayer::frameChanged, &model->player(), [&] {
            const QImage& f = model->player().currentFrame();
            if (f.isNull()) return;
            for (const auto& look : looks) {
                const QRectF v = look->videoRect();
                const double sx = double(f.width()) / look->render().width();
                const double sy = double(f.height()) / look->render().height();
                const int code = readCells(f, QRectF(v.left() * sx, (look->render().height() - v.bottom()) * sy,
                                                     v.width() * sx, v.height() * sy));
                if (codes.empty() || (code >= codes.back() && code <= codes.back() + 8)) {
                    codes.push_back(code);
                    return;
                }
            }
            ++jumps;
        });
    const QMetaObject::Connection lookChanged =
        QObject::connect(model.get(), &VideoEditorModel::previewApplied, model.get(), [&] {
            if (model->player().composition()) looks.push_back(model->player().composition()->scene);
        });
    model->player().play();
    // A loaded machine may drop the first frames: wait for one shown as well.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->player().currentTime() > 0.3 && !codes.empty(); }, 10000))
        << "no frame shown by " << model->player().currentTime() << " s";
    const double before = model->player().currentTime();
    const size_t shownBefore = codes.size();
    StudioStyle look = model->style();
    look.padding = 0.12;
    model->setStyle(look);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return applied.count() == 2; }, 30000));
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_GE(model->player().currentTime(), before);
    EXPECT_EQ(model->player().rate(), 1.0);
    // A few frames in the new look, or the movie's end.
    const size_t shownAtChange = codes.size();
    TestSupport::waitUntil(
        [&] { return codes.size() >= shownAtChange + 5 || jumps > 0 || model->player().rate() == 0; }, 10000);
    QObject::disconnect(watching);
    QObject::disconnect(lookChanged);
    EXPECT_EQ(jumps, 0) << "codes shown: " << ::testing::PrintToString(codes);
    EXPECT_GT(shownBefore, 0u);
    EXPECT_GE(codes.back(), 9); // 0.3 s in and on
    model->player().pause();

    const QStringList files = CaptureTest::historyFiles();
    model->exportMP4();
    const QString file = exported(*model, messages, files);
    ASSERT_FALSE(file.isEmpty()) << messages.seen.join(" | ").toStdString();
    EXPECT_TRUE(messages.seen.contains("usage:video.camera"));
    const QJsonObject video = RecordingTest::streams(file)[0].toObject();
    const QSize scene = awaitTask(model->exportScene())->render();
    EXPECT_EQ(QSize(video["width"].toInt(), video["height"].toInt()), scene);
    EXPECT_TRUE(tempFiles().isEmpty());
    TimelineStore::removeCompanions(path);
}

// Trim-thumb scrubs in a studio look, paused: each burst of exact seeks
// (none awaited, as a thumb drag makes them) ends on exactly the frame of
// its last time, read inside the movie's place in the look. Covers the
// second and later bursts, after a seek back to 0 and back among the
// frames the preview keeps, and odd frames (cell 0 lies next to the
// padding).
TEST(EditorExport, PausedScrubsInAStudioLookEndOnTheirExactFrame) {
    SilentOutput silent;
    RecordingTimeline studio;
    studio.studio = true;
    auto model = open(sourceMovie(), "Scrubs.mp4", studio);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->player().composition().has_value(); }, 30000));
    const auto& scene = *model->player().composition()->scene;
    ASSERT_TRUE(seekShown(model->player(), 0)); // the look's own redraw first
    auto code = [&] {
        const QImage& f = model->player().currentFrame();
        const QRectF v = scene.videoRect();
        const double sx = double(f.width()) / scene.render().width(), sy = double(f.height()) / scene.render().height();
        return readCells(f, QRectF(v.left() * sx, (scene.render().height() - v.bottom()) * sy, v.width() * sx,
                                   v.height() * sy));
    };
    struct Burst {
        double from;
        int frame; // ends in the middle of this frame
    };
    for (const Burst& b : {Burst{0, 69}, Burst{0, 133}, Burst{4.45, 119}, Burst{0, 41}}) {
        SCOPED_TRACE(b.frame);
        if (b.from == 0) ASSERT_TRUE(seekShown(model->player(), 0));
        const double to = (b.frame + 0.5) / 30;
        for (int i = 1; i < 30; ++i) {
            seekExactly(*model, b.from + (to - b.from) * i / 30);
            TestSupport::spin(5);
        }
        ASSERT_TRUE(awaitTask(model->player().seek(to)));
        EXPECT_EQ(code(), b.frame);
        EXPECT_FALSE(TestSupport::waitUntil([&] { return code() != b.frame; }, 300)) << code();
    }
}

} // namespace inEditorExportTest

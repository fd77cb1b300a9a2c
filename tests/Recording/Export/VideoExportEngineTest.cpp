// The export engine: sizes, file sizes, trimmed exports and the mono
// downmix, on movies made by ffmpeg and read back with ffprobe and ffmpeg.

#include "Platform/AwaitTask.h"
#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "Platform/MovieWriter.h"
#include "Platform/Paths.h"
#include "Recording/Studio/StudioScene.h"
#include "Recording/Studio/WebcamBubble.h"
#include "Recording/VideoEditorModel.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <cmath>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace inVideoExportEngineTest {

using namespace MovieFixtures;
using Resolution = VideoEditorModel::Resolution;

namespace {

QString folder() { return scratchFolder("export"); }

// A cell movie of `size` at 30 fps with a key frame every 60 frames and
// `tones` AAC tracks (1 kHz, then 440 Hz); `video` extra output arguments.
QString makeMovie(const QString& name, QSize size, double seconds, int tones, const QStringList& video = {}) {
    const QString path = folder() + "/" + name;
    if (QFile::exists(path)) return path;
    QStringList args{"-f", "lavfi", "-i", cellGraph(size, "30", seconds)};
    const int freqs[] = {1000, 440};
    for (int i = 0; i < tones; ++i)
        args += {"-f", "lavfi", "-i", QStringLiteral("sine=f=%1:r=48000:d=%2").arg(freqs[i]).arg(seconds)};
    for (int i = 0; i <= tones; ++i) args += {"-map", QString::number(i)};
    args += video.isEmpty() ? QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0"} : video;
    args += {"-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", path};
    return ffmpeg(args) ? path : QString();
}

const QString& source() {
    static const QString p = makeMovie("source.mp4", {1280, 720}, 20, 2);
    return p;
}

// A screen recording as the recorder writes one at its 30 fps setting: only
// the frames where the screen changed, on the 1/30 s grid, each showing its
// number in cells; a still second in the middle. Its average rate is about
// 20 fps.
bool isStill(qint64 frame) { return frame % 5 == 3 || (frame > 60 && frame < 90); }

const QString& variableRateRecording() {
    static const QString made = [] {
        const QString path = folder() + "/recording-30fps.mov";
        MovieSettings settings;
        settings.path = path;
        settings.size = {640, 360};
        settings.fps = 30;
        settings.bitRate = 4000000;
        std::unique_ptr<MovieWriter> writer = MovieWriter::create();
        writer->start(settings);
        for (qint64 i = 0; i < 180; ++i) {
            if (isStill(i)) continue;
            QImage frame(settings.size, QImage::Format_RGB32);
            frame.fill(Qt::black);
            QPainter p(&frame);
            const int cell = frame.width() / 10;
            for (int b = 0; b < 10; ++b)
                if (i & (1 << b)) p.fillRect(b * cell, 0, cell, frame.height() / 2, Qt::white);
            p.end();
            while (!writer->appendVideo(frame, i)) QThread::msleep(2);
        }
        return writer->finish() ? path : QString();
    }();
    return made;
}

QJsonObject probe(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
QJsonArray streamsOf(const QJsonObject& probe, const QString& kind) {
    QJsonArray out;
    for (const QJsonValue& v : probe["streams"].toArray())
        if (v["codec_type"].toString() == kind) out.append(v);
    return out;
}

// ffmpeg's stderr for `args` (filters that report by logging).
QString ffmpegLog(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-nostats"} + args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardError());
}

// The mean volume in dB of audio stream `track` of `path` after `filter`.
double meanVolume(const QString& path, int track, const QString& filter = {}) {
    const QString chain = (filter.isEmpty() ? QString() : filter + ",") + "volumedetect";
    const QString log = ffmpegLog({"-i", path, "-map", QStringLiteral("0:a:%1").arg(track), "-af", chain, "-f", "null", "-"});
    const auto m = QRegularExpression("mean_volume: (-?[0-9.]+|-inf) dB").match(log);
    return m.hasMatch() ? (m.captured(1) == "-inf" ? -200 : m.captured(1).toDouble()) : NAN;
}

// The frame hashes of the first video stream, without time stamps.
QStringList videoHashes(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
    p.waitForFinished(120000);
    QStringList hashes;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!line.startsWith('#') && line.count(',') >= 5) hashes << line.section(',', -1).trimmed();
    return hashes;
}

template <typename Fn> int errorCode(Fn fn, QString* message = nullptr) {
    try {
        fn();
    } catch (const AppError& e) {
        if (message) *message = e.message();
        return e.code();
    }
    return 0;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList leftovers() {
    return QDir(Paths::mediaTempFolder()).entryList({"framelux-edit-*", "framelux-mono-*"}, QDir::Files);
}

QString exportOf(const QString& url, double start, double end, bool mute = false, double volume = 1,
                 const QString& preset = "HighestQuality") {
    return VideoEditorModel::exportTrimmedNow(url, start, end, mute, volume, preset, nullptr, std::nullopt);
}

// The frame ffmpeg shows at `seconds` of `path` (turned upright).
QImage sourceFrame(const QString& path, double seconds, QSize size) {
    const std::vector<QImage> frames =
        ffmpegFrames(path, size, {"-ss", QString::number(seconds, 'f', 3), "-t", "0.02"});
    return frames.empty() ? QImage() : frames.front();
}

// Writes past `bytes` fail with EFBIG while it lives, as on a full disk
// (child processes inherit it: run none meanwhile).
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        const rlimit limit{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// One trimmed export and what ffprobe and ffmpeg read back from it.
struct ExportCase {
    const char* what;
    QString url;
    double start, end;
    bool mute;
    double volume;
    QString preset;
    QSize size;     // as displayed
    int firstCell;  // -1: not read
    int audio;      // streams
    QString codec, tag;
    std::function<void(const QString&)> more = {};
};

// The video stream lasts `seconds`, within a frame.
std::function<void(const QString&)> lasting(double seconds) {
    return [seconds](const QString& out) {
        const double d = streamsOf(probe(out), "video").at(0)["duration"].toString().toDouble();
        EXPECT_NEAR(d, seconds, 1.0 / 30 + 1e-3);
    };
}

void checkExport(const ExportCase& c, const QString& out) {
    EXPECT_TRUE(QFileInfo(out).fileName().contains(QRegularExpression(
        "^framelux-edit-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$")));
    EXPECT_EQ(QFileInfo(out).absolutePath(), QFileInfo(Paths::mediaTempFolder()).absoluteFilePath());
    const QJsonObject info = probe(out);
    const QJsonArray video = streamsOf(info, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0]["codec_name"].toString(), c.codec);
    EXPECT_EQ(video[0]["codec_tag_string"].toString(), c.tag);
    const QJsonArray audio = streamsOf(info, "audio");
    EXPECT_EQ(audio.size(), c.audio);
    for (const QJsonValue& a : audio) EXPECT_EQ(a["codec_name"].toString(), "aac");
    // ffmpeg turns frames upright as players do.
    const std::vector<QImage> frames = ffmpegFrames(out, c.size, {"-t", "0.1"});
    ASSERT_FALSE(frames.empty()) << "no frame of the displayed size";
    if (c.firstCell >= 0) {
        EXPECT_EQ(readCells(frames[0]), c.firstCell);
        // Against the source's own frame as ffmpeg decodes it: the
        // source's encoding already moved the patches off their colours.
        const QJsonObject v = streamsOf(probe(c.url), "video").at(0).toObject();
        const QImage before = sourceFrame(c.url, std::max(0.0, c.start), {v["width"].toInt(), v["height"].toInt()});
        ASSERT_FALSE(before.isNull());
        EXPECT_EQ(readCells(before), c.firstCell);
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(colourDistance(patchAt(frames[0], QRectF(frames[0].rect()), i),
                                     patchAt(before, QRectF(before.rect()), i)),
                      3)
                << "patch " << i;
    }
    if (c.more) c.more(out);
}

void runExports(const std::vector<ExportCase>& cases) {
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.what);
        QString out;
        try {
            out = exportOf(c.url, c.start, c.end, c.mute, c.volume, c.preset);
        } catch (const AppError& e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        checkExport(c, out);
        QFile::remove(out);
    }
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace

TEST(VideoExportEngine, ExportsTheWholeMovie) {
    ASSERT_FALSE(source().isEmpty()) << "ffmpeg could not make the fixture";
    runExports({
        {"whole", source(), 0, 20, false, 1, "HighestQuality", {1280, 720}, 0, 2, "h264", "avc1", lasting(20)},
        {"range beyond the movie", source(), -4, 99, true, 1, "HighestQuality", {1280, 720}, 0, 0, "h264", "avc1",
         lasting(20)},
    });
}

TEST(VideoExportEngine, ExportsTrimmedRanges) {
    ASSERT_FALSE(source().isEmpty()) << "ffmpeg could not make the fixture";
    runExports({
        {"2-5 s, copied", source(), 2, 5, false, 1, "HighestQuality", {1280, 720}, 60, 2, "h264", "avc1", lasting(3)},
        {"2-3 s, sized", source(), 2, 3, false, 1, "1280x720", {1280, 720}, 60, 2, "h264", "avc1", lasting(1)},
        {"off key start", source(), 2.5, 3, false, 1, "HighestQuality", {1280, 720}, 75, 2, "h264", "avc1", lasting(0.5)},
    });
}

TEST(VideoExportEngine, ExportsSoundInOrderAtItsVolume) {
    ASSERT_FALSE(source().isEmpty()) << "ffmpeg could not make the fixture";
    const double level[2] = {meanVolume(source(), 0), meanVolume(source(), 1)};
    // Track order: the first keeps its 1 kHz above a 700 Hz high-pass, the
    // second (440 Hz) loses it.
    const QString ordered = exportOf(source(), 0, 4);
    EXPECT_GT(meanVolume(ordered, 0, "highpass=f=700:poles=2,highpass=f=700:poles=2") - level[0], -3);
    EXPECT_LT(meanVolume(ordered, 1, "highpass=f=700:poles=2,highpass=f=700:poles=2") - level[1], -10);
    QFile::remove(ordered);
    runExports({
        {"mute", source(), 2, 4, true, 0.5, "HighestQuality", {1280, 720}, -1, 0, "h264", "avc1"},
        {"half volume", source(), 0, 6, false, 0.5, "HighestQuality", {1280, 720}, -1, 2, "h264", "avc1",
         [&](const QString& out) {
             for (int t : {0, 1}) EXPECT_NEAR(meanVolume(out, t) - level[t], -6.02, 0.5) << t;
         }},
        {"silent tracks kept", source(), 0, 4, false, 0, "HighestQuality", {1280, 720}, -1, 2, "h264", "avc1",
         [&](const QString& out) {
             for (int t : {0, 1}) EXPECT_LT(meanVolume(out, t), -80) << t;
         }},
    });
}

TEST(VideoExportEngine, KeepsRotationAndFitsSizes) {
    ASSERT_FALSE(source().isEmpty()) << "ffmpeg could not make the fixture";
    const QString rotated = folder() + "/rotated.mp4";
    ASSERT_TRUE(QFile::exists(rotated) ||
                ffmpeg({"-i", source(), "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated}));
    const QString big = makeMovie("big.mp4", {1920, 1080}, 1, 1);
    ASSERT_FALSE(big.isEmpty());
    runExports({
        {"rotation kept", rotated, 0, 2, false, 1, "HighestQuality", {720, 1280}, -1, 2, "h264", "avc1"},
        {"rotation, re-encoded", rotated, 1, 2, true, 1, "1280x720", {720, 1280}, -1, 0, "h264", "avc1"},
        {"720p of 1080p", big, 0, 1, false, 1, "1280x720", {1280, 720}, 0, 1, "h264", "avc1"},
    });
}

// A plain re-encode keeps the colour description of its source, untagged
// or tagged, and so its colours, whether sized or not; a turned movie goes
// through images and comes out as BT.709.
TEST(VideoExportEngine, PlainReEncodesKeepTheSourcesColourDescription) {
    const QStringList x264{"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0"};
    const QString untagged = makeMovie("untagged.mp4", {960, 540}, 1, 0);
    const QString bt601 = makeMovie("bt601.mp4", {960, 540}, 1, 0,
                                    x264 + QStringList{"-colorspace", "smpte170m", "-color_primaries", "bt709",
                                                       "-color_trc", "bt709"});
    const QString bt709 = makeMovie("bt709.mp4", {960, 540}, 1, 0,
                                    x264 + QStringList{"-colorspace", "bt709", "-color_primaries", "bt709",
                                                       "-color_trc", "bt709"});
    const QString turned = folder() + "/turned601.mp4";
    ASSERT_TRUE(QFile::exists(turned) ||
                ffmpeg({"-i", bt601, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    ASSERT_FALSE(untagged.isEmpty() || bt601.isEmpty() || bt709.isEmpty());
    struct Tags {
        QString matrix, primaries, transfer; // as ffprobe names them; empty: untagged
    };
    const auto tagsOf = [](const QString& movie) {
        const QJsonValue v = streamsOf(probe(movie), "video").at(0);
        return Tags{v["color_space"].toString(), v["color_primaries"].toString(), v["color_transfer"].toString()};
    };
    const Tags none{}, recorded{"smpte170m", "bt709", "bt709"}, hd{"bt709", "bt709", "bt709"};
    struct Case {
        const char* what;
        QString url, preset;
        QSize size;
        Tags tags;
        int firstCell;
    };
    for (const Case& c : {Case{"untagged, same size", untagged, "1280x720", {960, 540}, none, 0},
                          Case{"untagged, sized", untagged, "640x480", {640, 360}, none, 0},
                          Case{"BT.601, same size", bt601, "1280x720", {960, 540}, recorded, 0},
                          Case{"BT.601, sized", bt601, "640x480", {640, 360}, recorded, 0},
                          Case{"BT.709, sized", bt709, "640x480", {640, 360}, hd, 0},
                          Case{"turned BT.601", turned, "1280x720", {540, 960}, hd, -1}}) {
        SCOPED_TRACE(c.what);
        const QString out = exportOf(c.url, 0, 0.5, true, 1, c.preset);
        checkExport({c.what, c.url, 0, 0.5, true, 1, c.preset, c.size, c.firstCell, 0, "h264", "avc1"}, out);
        const Tags tags = tagsOf(out);
        EXPECT_EQ(tags.matrix, c.tags.matrix);
        EXPECT_EQ(tags.primaries, c.tags.primaries);
        EXPECT_EQ(tags.transfer, c.tags.transfer);
        QFile::remove(out);
    }
    EXPECT_EQ(leftovers(), QStringList());
}

TEST(VideoExportEngine, ExportsHEVCAndReorderedMovies) {
    const QString hevc = makeMovie("hevc.mp4", {640, 360}, 4, 1,
                                   {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-x265-params",
                                    "log-level=error:bframes=0:keyint=60:min-keyint=60:scenecut=0"});
    const QString reordered = makeMovie("bframes.mp4", {640, 360}, 6, 1,
                                        {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"});
    ASSERT_FALSE(hevc.isEmpty() || reordered.isEmpty());
    runExports({
        {"HEVC", reordered, 0, 1, true, 1, "HEVC1920x1080", {640, 360}, 0, 0, "hevc", "hvc1"},
        {"HEVC copied", hevc, 0, 4, false, 1, "HEVCHighestQuality", {640, 360}, 0, 1, "hevc", "hvc1"},
        // B-frames: a cut before the end is encoded again, one to the end copied.
        {"B-frames, cut short", reordered, 2, 4, false, 1, "HighestQuality", {640, 360}, 60, 1, "h264", "avc1",
         lasting(2)},
        {"B-frames, to the end", reordered, 2, 6, false, 1, "HighestQuality", {640, 360}, 60, 1, "h264", "avc1",
         lasting(4)},
    });
}

TEST(VideoExportEngine, CopiesFromAKeyFrameWithoutDecoding) {
    ASSERT_FALSE(source().isEmpty());
    const QString reference = folder() + "/reference.mp4";
    ASSERT_TRUE(ffmpeg({"-ss", "2", "-i", source(), "-t", "3", "-map", "0:v", "-c", "copy", reference}));
    QString out;
    {
        CountingDecoders counting;
        // Bounded: a copy that never ends fails here rather than hanging.
        out = awaitTask(VideoEditorModel::exportTrimmed(source(), 2, 5, false, 1, "HighestQuality", nullptr,
                                                        std::nullopt),
                        60000);
        EXPECT_EQ(CountingDecoders::frames.load(), 0);
    }
    const QStringList ours = videoHashes(out), theirs = videoHashes(reference);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_EQ(ours, theirs);
    QFile::remove(out);
}

TEST(VideoExportEngine, RefusesWhatItCannotExport) {
    ASSERT_FALSE(source().isEmpty());
    const QString audioOnly = folder() + "/audio-only.m4a";
    ASSERT_TRUE(QFile::exists(audioOnly) ||
                ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac", audioOnly}));
    const QString truncated = folder() + "/truncated.mp4";
    {
        QFile in(source()), cut(truncated);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        cut.write(in.read(4096));
    }
    const QString text = folder() + "/notes.mp4";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie at all\n");
    }
    const QString fifo = folder() + "/pipe.mp4";
    QFile::remove(fifo);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const double nan = std::nan(""), inf = INFINITY;

    struct Case {
        const char* what;
        QString url;
        double start, end;
        QString preset;
        int code; // 0: any error
        QString message;
    };
    const Case cases[] = {
        {"no video", audioOnly, 0, 2, "HighestQuality", 10, "No video track found"},
        {"unknown preset", source(), 0, 2, "Ultra", 11, "Could not create export session"},
        {"reversed range", source(), 5, 2, "HighestQuality", 13, "Nothing to export"},
        {"range after the end", source(), 30, 40, "HighestQuality", 13, "Nothing to export"},
        {"not a number", source(), nan, 2, "HighestQuality", 13, "Nothing to export"},
        {"infinite both ways", source(), inf, inf, "HighestQuality", 13, "Nothing to export"},
        {"truncated", truncated, 0, 2, "HighestQuality", 0, {}},
        {"not a movie", text, 0, 2, "HighestQuality", 0, {}},
        {"a FIFO", fifo, 0, 2, "HighestQuality", 0, {}},
        {"a folder", folder(), 0, 2, "HighestQuality", 0, {}},
        {"missing", folder() + "/missing.mp4", 0, 2, "HighestQuality", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        const int code = errorCode([&] { exportOf(c.url, c.start, c.end, false, 1, c.preset); }, &message);
        if (c.code) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_NE(code, 0);
            EXPECT_FALSE(message.isEmpty());
        }
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// A write that fails (a full disk) ends every path with the library's
// error, its errno beneath it, told once in the system's words, and leaves
// no output; the downmix keeps its source.
TEST(VideoExportEngine, AFailedWriteLeavesNothingBehind) {
    ASSERT_FALSE(source().isEmpty());
    const QString movie = folder() + "/to-fail.mp4";
    QFile::remove(movie);
    ASSERT_TRUE(QFile::copy(source(), movie));
    struct Case {
        const char* what;
        std::function<void()> run;
        QString message;
    };
    const Case cases[] = {
        {"copied", [&] { exportOf(movie, 0, 20); }, "File too large"},
        {"re-encoded", [&] { exportOf(movie, 0, 20, false, 1, "640x480"); }, "File too large"},
        {"mono", [&] { VideoEditorModel::downmixToMonoNow(movie); }, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<AppError> failure;
        {
            const FileSizeLimit limit(64 << 10);
            try {
                c.run();
            } catch (const AppError& e) {
                failure = e;
            }
        }
        ASSERT_TRUE(failure) << "the export did not fail";
        EXPECT_EQ(failure->domain(), "FFmpeg");
        EXPECT_EQ(failure->code(), -27);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_TRUE(QFile::exists(movie));
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// A video stream too large to draw is refused before anything is written.
TEST(VideoExportEngine, RefusesSidesOverTheLimit) {
    MovieDecoder::setFactory([](const QString&, int) -> std::unique_ptr<MovieDecoder> {
        MovieStream video;
        video.kind = StreamKind::video;
        video.rate = 30;
        video.size = {StudioScene::kMaxSourceSide + 2, 64};
        return std::make_unique<MovieDecoderFake>(std::vector<MovieStream>{video}, 2.0,
                                                  [](qint64) { return QImage(); });
    });
    QString message;
    EXPECT_EQ(errorCode([&] { exportOf(folder() + "/huge.mp4", 0, 2, false, 1, "1280x720"); }, &message), 10);
    EXPECT_EQ(message, "No video track found");
    MovieDecoder::setFactory(nullptr);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST(VideoExportEngine, CancellingRemovesTheExport) {
    ASSERT_FALSE(source().isEmpty());
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(VideoEditorModel::exportTrimmedNow(source(), 0, 20, false, 1, "1280x720", nullptr, std::nullopt, cancel),
                 CancelledError);
    EXPECT_THROW(VideoEditorModel::exportTrimmedNow(source(), 0, 20, false, 1, "HighestQuality", nullptr, std::nullopt,
                                                    cancel),
                 CancelledError);
    EXPECT_EQ(leftovers(), QStringList());

    // Cancelled while it encodes.
    CancellationToken running;
    QCoro::Task<QString> task =
        VideoEditorModel::exportTrimmed(source(), 0, 20, false, 1, "1280x720", nullptr, std::nullopt, running);
    EXPECT_TRUE(TestSupport::waitUntil([] { return !leftovers().isEmpty(); }, 30000));
    running.cancel();
    EXPECT_THROW(awaitTask(std::move(task), 60000), CancelledError);
    EXPECT_EQ(leftovers(), QStringList());
}

// The share done rises to the whole, copied, encoded or sampled for a GIF.
TEST(VideoExportEngine, ReportsTheShareDone) {
    ASSERT_FALSE(source().isEmpty());
    const struct {
        const char* name;
        std::function<QString(const VideoEditorModel::Progress&)> run;
    } ways[] = {
        {"copied", [](auto& p) { return VideoEditorModel::exportTrimmedNow(source(), 2, 5, false, 1, "HighestQuality", nullptr, std::nullopt, {}, p); }},
        {"encoded", [](auto& p) { return VideoEditorModel::exportTrimmedNow(source(), 2, 3, true, 1, "1280x720", nullptr, std::nullopt, {}, p); }},
        {"GIF", [](auto& p) { return VideoEditorModel::gifFromVideoNow(source(), 1, 2, 10, 200, GIFQuality::small, {}, p); }},
    };
    for (const auto& way : ways) {
        std::vector<double> shares;
        const QString out = way.run([&](double done) { shares.push_back(done); });
        QFile::remove(out);
        ASSERT_GE(shares.size(), 3u) << way.name;
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << way.name;
        EXPECT_GE(shares.front(), 0) << way.name;
        EXPECT_LE(shares.back(), 1) << way.name;
        EXPECT_GE(shares.back(), 0.85) << way.name;
    }
}

TEST(VideoExportEngine, DownmixesToOneMonoTrack) {
    ASSERT_FALSE(source().isEmpty());
    // The source is consumed: work on a copy.
    const QString movie = folder() + "/to-mono.mp4";
    QFile::remove(movie);
    ASSERT_TRUE(QFile::copy(source(), movie));
    const QString mono = awaitTask(VideoEditorModel::downmixToMono(movie), 120000);
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_TRUE(QFileInfo(mono).fileName().startsWith("framelux-mono-"));
    EXPECT_TRUE(mono.endsWith(".mp4"));
    const QJsonObject info = probe(mono);
    const QJsonArray audio = streamsOf(info, "audio");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio[0]["codec_name"].toString(), "aac");
    EXPECT_EQ(audio[0]["channels"].toInt(), 1);
    EXPECT_EQ(audio[0]["sample_rate"].toString(), "48000");
    EXPECT_EQ(videoHashes(mono), videoHashes(source()));
    // Both tones: one above 700 Hz, one below.
    const double whole = meanVolume(mono, 0);
    EXPECT_GT(meanVolume(mono, 0, "highpass=f=700:poles=2,highpass=f=700:poles=2"), whole - 6);
    EXPECT_GT(meanVolume(mono, 0, "lowpass=f=700:poles=2,lowpass=f=700:poles=2"), whole - 6);
    QFile::remove(mono);

    // A movie without sound comes back as it is.
    const QString silent = makeMovie("silent.mp4", {320, 180}, 2, 0);
    ASSERT_FALSE(silent.isEmpty());
    const QByteArray before = bytesOf(silent);
    EXPECT_EQ(VideoEditorModel::downmixToMonoNow(silent), silent);
    EXPECT_EQ(bytesOf(silent), before);

    // A failure keeps the source and leaves no output.
    const QString broken = folder() + "/broken.mp4";
    {
        QFile in(source()), cut(broken);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        cut.write(in.read(4096));
    }
    EXPECT_NE(errorCode([&] { VideoEditorModel::downmixToMonoNow(broken); }), 0);
    EXPECT_TRUE(QFile::exists(broken));
    EXPECT_EQ(leftovers(), QStringList());
}

// Styled exports draw the camera movie while it has frames, on the source's
// time line; a camera movie that cannot be read is left out.
TEST(VideoExportEngine, StyledExportsDrawTheCameraUntilItEnds) {
    ASSERT_FALSE(source().isEmpty());
    const QString camera = makeMovie("camera.mp4", {320, 240}, 8, 0);
    ASSERT_FALSE(camera.isEmpty());
    std::mutex mutex;
    std::vector<int> drawn; // camera frame numbers
    WebcamBubble::setDrawHook([&](const QImage& image, const QRectF&) {
        std::lock_guard lock(mutex);
        drawn.push_back(readCells(image));
    });
    RecordingTimeline timeline;
    timeline.webcam = WebcamInfo{{WebcamPlacement{0, 0.7, 0.1, 0.2}}, false};
    const auto scene = awaitTask(StudioScene::make(source(), {}, std::nullopt, timeline, 0, 640), 60000);
    const auto styled = [&](const std::optional<QString>& webcam, std::shared_ptr<const StudioScene> studio) {
        drawn.clear();
        const QString out = VideoEditorModel::exportTrimmedNow(source(), 7, 9, true, 1, "1280x720", studio, webcam);
        const QJsonArray video = streamsOf(probe(out), "video");
        QFile::remove(out);
        return video;
    };

    const QJsonArray withCamera = styled(camera, scene);
    ASSERT_EQ(withCamera.size(), 1);
    EXPECT_EQ(withCamera[0]["width"].toInt(), scene->render().width());
    EXPECT_NEAR(withCamera[0]["duration"].toString().toDouble(), 2, 0.05);
    ASSERT_FALSE(drawn.empty());
    // The camera's frames 210 to 239 (7 s to its end at 8 s), none after.
    EXPECT_EQ(*std::min_element(drawn.begin(), drawn.end()), 210);
    EXPECT_EQ(*std::max_element(drawn.begin(), drawn.end()), 239);
    EXPECT_NEAR(double(drawn.size()), 30, 1);

    EXPECT_EQ(styled(folder() + "/no-such-camera.mp4", scene).size(), 1);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(styled(camera, nullptr).size(), 1); // a camera without a scene is ignored
    EXPECT_TRUE(drawn.empty());
    WebcamBubble::setDrawHook({});
    EXPECT_EQ(leftovers(), QStringList());
}

// Exports keep the rate a recording was made at: a variable-rate recording
// of the 30 fps setting exports at 30 fps (a copy keeps its frames as they
// are), each frame the picture of its time, plain or styled.
TEST(VideoExportEngine, ExportsKeepTheRecordingsFrameRate) {
    const QString recording = variableRateRecording();
    ASSERT_FALSE(recording.isEmpty());
    const QJsonObject source = streamsOf(probe(recording), "video").at(0).toObject();
    ASSERT_EQ(source["r_frame_rate"].toString().toStdString(), "30/1");
    ASSERT_LT(source["nb_frames"].toString().toInt(), 150); // variable: fewer frames than 6 s at 30 fps
    const auto scene = awaitTask(StudioScene::make(recording, {}, std::nullopt, std::nullopt, 0, 640), 60000);
    struct Case {
        const char* what;
        double from, to;
        QString preset;
        std::shared_ptr<const StudioScene> studio;
        bool copied;
    };
    for (const Case& c : {Case{"720p", 1.0, 5.0, "1280x720", nullptr, false},
                          Case{"highest quality, trimmed", 1.0, 5.0, "HighestQuality", nullptr, false},
                          Case{"highest quality, copied", 0, 6.0, "HighestQuality", nullptr, true},
                          Case{"styled", 1.0, 5.0, "1280x720", scene, false}}) {
        SCOPED_TRACE(c.what);
        const QString out =
            VideoEditorModel::exportTrimmedNow(recording, c.from, c.to, true, 1, c.preset, c.studio, std::nullopt);
        const QJsonObject video = streamsOf(probe(out), "video").at(0).toObject();
        EXPECT_EQ(video["r_frame_rate"].toString().toStdString(), "30/1");
        if (!c.copied) {
            EXPECT_EQ(video["avg_frame_rate"].toString().toStdString(), "30/1");
            const int frames = video["nb_frames"].toString().toInt();
            EXPECT_NEAR(frames, (c.to - c.from) * 30, 1);
        }
        if (!c.studio && !c.copied) {
            // Frame k is the picture of the source at its time: the last
            // frame the recording holds at or before it.
            const std::vector<QImage> shown = ffmpegFrames(out, {640, 360});
            ASSERT_GE(shown.size(), size_t((c.to - c.from) * 30) - 1);
            for (size_t k = 0; k < shown.size(); ++k) {
                qint64 held = qint64(std::lround(c.from * 30)) + qint64(k);
                while (isStill(held)) --held;
                EXPECT_EQ(readCells(shown[k]), held) << "frame " << k;
            }
        }
        QFile::remove(out);
    }
}

} // namespace inVideoExportEngineTest

// Studio scenes made from movies, their compositions, and the frame pump
// that draws them into a movie or a preview; read back with ffprobe and
// ffmpeg.

#include "Platform/AwaitTask.h"
#include "Platform/Error.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/Studio/FramePump.h"
#include "Recording/Studio/VideoComposition.h"
#include "Recording/Studio/WebcamBubble.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace inFramePumpTest {

using namespace MovieFixtures;

namespace {

QString folder() { return scratchFolder("pump"); }

// Made once per test process: 10 s of 1280 × 720 cells at 30 fps, and a
// 4 s camera movie.
const QString& screenMovie() {
    static const QString path = [] {
        const QString p = folder() + "/screen.mp4";
        if (!makeCellMovie(p, {1280, 720}, "30", 10)) return QString();
        return p;
    }();
    return path;
}
const QString& cameraMovie() {
    static const QString path = [] {
        const QString p = folder() + "/camera.mp4";
        if (!makeCellMovie(p, {320, 240}, "30", 4)) return QString();
        return p;
    }();
    return path;
}

std::shared_ptr<const StudioScene> makeScene(const QString& movie, const StudioStyle& style = {},
                                             const std::optional<RecordingTimeline>& timeline = std::nullopt,
                                             std::optional<double> longEdge = std::nullopt) {
    return awaitTask(StudioScene::make(movie, style, std::nullopt, timeline, 0, longEdge), 60000);
}

// The code of the AppError `fn` throws; 0 when it throws none.
template <typename Fn> int errorCode(Fn fn, QString* message = nullptr) {
    try {
        fn();
    } catch (const AppError& e) {
        if (message) *message = e.message();
        return e.code();
    }
    return 0;
}

// A scene with a camera that is always shown at the top right.
RecordingTimeline cameraTimeline() {
    RecordingTimeline timeline;
    timeline.webcam = WebcamInfo{{WebcamPlacement{0, 0.7, 0.1, 0.2}}, false};
    return timeline;
}

struct FakeDecoders {
    FakeDecoders(std::optional<double> rate, std::function<QImage(qint64)> paint) {
        MovieDecoder::setFactory([=](const QString& path, int) -> std::unique_ptr<MovieDecoder> {
            if (!path.startsWith("fake:")) return nullptr;
            MovieStream s;
            s.kind = StreamKind::video;
            s.rate = rate;
            // "fake:WxH" names its size; anything else is 640 × 360.
            const QStringList sides = path.mid(5).split('x');
            s.size = sides.size() == 2 ? QSize(sides[0].toInt(), sides[1].toInt()) : QSize(640, 360);
            s.duration = 2;
            return std::make_unique<MovieDecoderFake>(std::vector<MovieStream>{s}, 2.0, paint);
        });
    }
    ~FakeDecoders() { MovieDecoder::setFactory({}); }
};

QImage grey(qint64) {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

// The average PSNR of two movies' pictures in RGB, as ffmpeg measures it.
double psnr(const QString& a, const QString& b) {
    QProcess p;
    p.start("ffmpeg", {"-v", "info", "-i", a, "-i", b, "-lavfi",
                       "[0:v]format=gbrp[x];[1:v]format=gbrp[y];[x][y]psnr", "-f", "null", "-"});
    p.waitForFinished(180000);
    const QRegularExpressionMatch m =
        QRegularExpression("PSNR r:[0-9.inf]+ g:[0-9.inf]+ b:[0-9.inf]+ average:([0-9.]+)")
            .match(QString::fromUtf8(p.readAllStandardError()));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

double psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); y += 2) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x += 2, n += 3)
            for (int shift : {0, 8, 16}) {
                const double d = double((pa[x] >> shift) & 0xFF) - double((pb[x] >> shift) & 0xFF);
                sum += d * d;
            }
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QRectF movieArea(const StudioScene& scene) {
    const QRectF v = scene.videoRect();
    return QRectF(v.x(), scene.render().height() - v.y() - v.height(), v.width(), v.height());
}

} // namespace

// make and composition over one table of movies.
TEST(FramePump, ScenesAndCompositions) {
    ASSERT_FALSE(screenMovie().isEmpty());
    ASSERT_FALSE(cameraMovie().isEmpty());
    const QString dir = folder();
    const QString audio = dir + "/audio.m4a", turned = dir + "/turned.mp4", plain = dir + "/plain1080.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", audio}));
    ASSERT_TRUE(makeCellMovie(plain, {1920, 1080}, "30", 0.3));
    ASSERT_TRUE(ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    for (const QString rate : {"10", "30000/1001", "60000/1001"})
        ASSERT_TRUE(makeCellMovie(dir + "/rate" + QString(rate).replace('/', '-') + ".mp4", {320, 180}, rate, 0.5));

    struct Case {
        const char* name;
        QString movie;
        int error = 0;            // of make
        QString message;
        QSizeF source;
        double frameDuration = 0; // of the composition
    };
    const Case cases[] = {
        {"audio only", audio, 10, "No video track found", {}, 0},
        {"no pixels", "fake:0x0", 10, "No video track found", {}, 0},
        {"absurdly wide", "fake:16400x100", 10, "No video track found", {}, 0},
        {"a quarter turn", turned, 0, {}, {1080, 1920}, 1.0 / 30},
        {"rate unknown", "fake:unknown", 0, {}, {640, 360}, 1.0 / 30},
        {"10 fps", dir + "/rate10.mp4", 0, {}, {320, 180}, 1.0 / 24},
        {"29.97 fps", dir + "/rate30000-1001.mp4", 0, {}, {320, 180}, 1.0 / 30},
        {"59.94 fps", dir + "/rate60000-1001.mp4", 0, {}, {320, 180}, 1.0 / 60},
    };
    const FakeDecoders fakes(std::nullopt, grey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const StudioScene> scene;
        QString message;
        EXPECT_EQ(errorCode([&] { scene = makeScene(c.movie); }, &message), c.error);
        EXPECT_EQ(message, c.message);
        if (c.error) continue;
        EXPECT_EQ(scene->source(), c.source);
        MovieAsset asset;
        if (c.movie.startsWith("fake:")) {
            asset.tracks.push_back({c.movie, 0, StreamKind::video, 1, 0, 2, 0});
            EXPECT_EQ(scene->fps(), 30);
        } else {
            asset = MovieAsset::load(c.movie);
        }
        const VideoComposition composition = VideoComposition::make(scene, asset);
        EXPECT_DOUBLE_EQ(composition.frameDuration, c.frameDuration);
        EXPECT_EQ(composition.renderSize, scene->render());
        // Frames come upright: the turned movie's cells run down its left
        // side, as the stream's matrix says.
        FramePump pump(composition);
        const QImage frame = pump.frameAt(0.1);
        EXPECT_EQ(frame.size(), scene->render());
    }

    // The camera track as the only video track: no screen.
    MovieAsset cameraOnly = MovieAsset::load(cameraMovie());
    QString message;
    EXPECT_EQ(errorCode([&] { VideoComposition::make(makeScene(cameraMovie()), cameraOnly, 1); }, &message), 41);
    EXPECT_EQ(message, "No screen track found");

    // A screen frame missing: that request fails with 40 and no text.
    const FakeDecoders holes(30, [](qint64 i) { return i == 3 ? QImage() : grey(i); });
    MovieAsset fake;
    fake.tracks.push_back({"fake:holes", 0, StreamKind::video, 1, 0, 2, 0});
    FramePump pump(VideoComposition::make(makeScene("fake:holes"), fake));
    EXPECT_NO_THROW(pump.frameAt(2.0 / 30));
    EXPECT_EQ(errorCode([&] { pump.frameAt(3.0 / 30); }, &message), 40);
    EXPECT_EQ(message, "");
    EXPECT_EQ(errorCode([&] { pump.run([](const QImage&, qint64) {}, CancellationToken()); }), 40);
}

// The camera bubble: never without a camera track, whatever the timeline
// says; with one, only while the camera movie has frames.
TEST(FramePump, CameraBubbleFollowsTheCameraTrack) {
    ASSERT_FALSE(screenMovie().isEmpty());
    std::mutex mutex;
    std::vector<double> bubbles; // the camera frame numbers drawn
    WebcamBubble::setDrawHook([&](const QImage& camera, const QRectF&) {
        std::lock_guard lock(mutex);
        bubbles.push_back(readCells(camera));
    });
    StudioStyle style;
    style.background = "white";
    const auto scene = makeScene(screenMovie(), style, cameraTimeline(), 640);

    MovieAsset asset = MovieAsset::load(screenMovie());
    FramePump alone(VideoComposition::make(scene, asset));
    for (double t : {0.0, 2.0, 5.0}) alone.frameAt(t);
    EXPECT_TRUE(bubbles.empty());

    asset.add(MovieAsset::load(cameraMovie()));
    const int cameraId = asset.tracks.back().id;
    FramePump pair(VideoComposition::make(scene, asset, cameraId));
    for (double t : {0.0, 1.0, 3.9, 4.0, 4.5, 9.9}) EXPECT_NO_THROW(pair.frameAt(t)) << t;
    WebcamBubble::setDrawHook({});
    EXPECT_EQ(bubbles, (std::vector<double>{0, 30, 117}));
}

// A new look of the same movies takes over the last look's decoders as
// they stand: no file is opened again, and each time gives the new look's
// frame, as a pump that opened its own decoders draws it.
TEST(FramePump, ANewLookTakesOverTheDecoders) {
    ASSERT_FALSE(screenMovie().isEmpty());
    ASSERT_FALSE(cameraMovie().isEmpty());
    MovieAsset asset = MovieAsset::load(screenMovie());
    asset.add(MovieAsset::load(cameraMovie()));
    const int cameraId = asset.tracks.back().id;
    StudioStyle padded;
    padded.background = "white";
    padded.padding = 0.12;
    const auto before = makeScene(screenMovie(), {}, cameraTimeline(), 640);
    const auto after = makeScene(screenMovie(), padded, cameraTimeline(), 640);

    std::atomic<int> opened{0};
    MovieDecoder::setFactory([&](const QString&, int) -> std::unique_ptr<MovieDecoder> {
        ++opened;
        return nullptr; // the file itself
    });
    const auto reset = qScopeGuard([] { MovieDecoder::setFactory({}); });
    FramePump first(VideoComposition::make(before, asset, cameraId));
    first.setRecentFrames(64LL << 20);
    first.frameAt(3.0);
    ASSERT_EQ(opened, 2);

    FramePump second(VideoComposition::make(after, asset, cameraId));
    second.setRecentFrames(64LL << 20);
    second.adoptDecoders([&](const QString& file, int stream) { return first.takeDecoder(file, stream); });
    FramePump own(VideoComposition::make(after, asset, cameraId));
    for (double t : {3.0, 2.9, 3.5, 1.0, 7.0}) {
        const QImage taken = second.frameAt(t), opens = own.frameAt(t);
        EXPECT_GT(psnr(taken, opens), 60) << t;
    }
    EXPECT_EQ(opened, 4); // the second pump's own two only
}

// The whole look through the pump into an MP4: what ffprobe says, every
// frame close to the scene's own frame, and the preview equal to the export.
TEST(FramePump, FullLookIntoAMovie) {
    ASSERT_FALSE(screenMovie().isEmpty());
    RecordingTimeline timeline({{1.0, 0.3, 0.8}, {4.0, 0.6, 0.7}}, true);
    timeline.areaWidth = 640;
    timeline.areaHeight = 360;
    CaptionLine caption;
    caption.start = 2;
    caption.end = 6;
    caption.text = "Frames through the pump";
    timeline.captions = {caption};
    StudioStyle style;
    style.background = "glassOcean";
    style.captions = true;
    const auto scene = makeScene(screenMovie(), style, timeline);
    const VideoComposition composition = VideoComposition::make(scene, MovieAsset::load(screenMovie()));
    FramePump pump(composition);
    ASSERT_EQ(pump.frameCount(), 300);

    EncoderSettings settings;
    settings.path = folder() + "/look.mp4";
    settings.crf = 18;
    pump.encode(settings, CancellationToken());

    const QJsonObject stream =
        RecordingTest::ffprobe(settings.path, {"-count_frames"})["streams"].toArray()[0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "h264");
    EXPECT_EQ(stream["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(stream["color_space"].toString(), "bt709");
    EXPECT_EQ(stream["width"].toInt(), scene->render().width());
    EXPECT_EQ(stream["height"].toInt(), scene->render().height());
    EXPECT_EQ(stream["nb_read_frames"].toString(), "300");

    // A contact sheet of 12 frames, kept for a look by eye.
    ffmpeg({"-i", settings.path, "-vf", "select='not(mod(n,25))',scale=320:-2,tile=4x3", "-frames:v", "1",
            folder() + "/look-sheet.png"});

    // Every frame within a PSNR bound of the scene's frame of the decoded source.
    const std::vector<QImage> frames = ffmpegFrames(settings.path, scene->render());
    ASSERT_EQ(frames.size(), 300u);
    std::unique_ptr<MovieDecoder> source = MovieDecoder::open(screenMovie());
    for (int k = 0; k < 300; ++k) {
        const std::optional<DecodedFrame> f = source->frameAt(k / 30.0);
        ASSERT_TRUE(f);
        ASSERT_GT(psnr(frames[size_t(k)], scene->frame(f->image, std::nullopt, k / 30.0)), 34) << "frame " << k;
    }

    // 100 preview times at random: the same frames as the export's.
    const QRectF area = movieArea(*scene);
    for (int i = 0; i < 100; ++i) {
        const double t = QRandomGenerator::global()->bounded(10.0);
        const int k = int(std::floor(t * 30 + 1e-6));
        const QImage preview = pump.frameAt(t);
        ASSERT_EQ(readCells(preview, area), k) << t;
        ASSERT_EQ(readCells(frames[size_t(k)], area), k) << t;
    }
}

// The default look (no background, no timeline) adds nothing: on a
// screen-like movie its PSNR to the source is within 0.5 dB of ffmpeg's own
// encode at the same settings, and the colour patches of the cell movie
// survive decode, compose, encode and ffmpeg's decode.
TEST(FramePump, DefaultLookKeepsThePicture) {
    ASSERT_FALSE(screenMovie().isEmpty());
    const auto plainEncode = [](const QString& movie, const QString& out) {
        FramePump pump(VideoComposition::make(makeScene(movie), MovieAsset::load(movie)));
        EncoderSettings settings;
        settings.path = out;
        settings.crf = 23;
        settings.threads = 4; // the encoder's result depends on its threads: the same on every machine
        pump.encode(settings, CancellationToken());
    };
    const QString textured = folder() + "/textured.mp4", ours = folder() + "/ours.mp4",
                  theirs = folder() + "/theirs.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=3,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                        "-c:v", "libx264", "-preset", "veryfast", "-crf", "8", "-colorspace", "bt709",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", textured}));
    plainEncode(textured, ours);
    ASSERT_TRUE(ffmpeg({"-i", textured, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-threads", "4", theirs}));
    const double oursPsnr = psnr(ours, textured), theirsPsnr = psnr(theirs, textured);
    ASSERT_GT(theirsPsnr, 20);
    EXPECT_GT(oursPsnr, theirsPsnr - 0.5) << oursPsnr << " vs " << theirsPsnr;

    const QString cells = folder() + "/cells-plain.mp4";
    plainEncode(screenMovie(), cells);
    std::unique_ptr<MovieDecoder> source = MovieDecoder::open(screenMovie());
    const std::vector<QImage> frames = ffmpegFrames(cells, {1280, 720});
    ASSERT_EQ(frames.size(), 300u);
    const QRectF all(0, 0, 1280, 720);
    for (int k : {0, 150, 299}) {
        const QImage in = source->frameAt(k / 30.0)->image;
        EXPECT_EQ(readCells(frames[size_t(k)]), k);
        for (int p = 0; p < 4; ++p)
            EXPECT_LE(colourDistance(patchAt(frames[size_t(k)], all, p), patchAt(in, all, p)), 3)
                << "frame " << k << " patch " << p;
    }
}

// A cancelled or failing encode leaves no movie behind.
// An export runs the pump from a thread of Qt's global pool and waits on
// the pump's drawing threads, while Qt spreads their smooth blends over that
// same pool and waits for them. With a pool of one thread (a machine with
// one core) the two waited on each other for good.
TEST(FramePump, DrawsWhileItsCallerHoldsTheLastPoolThread) {
    ASSERT_FALSE(screenMovie().isEmpty());
    const auto scene = makeScene(screenMovie(), {}, cameraTimeline(), 1280);
    MovieAsset asset = MovieAsset::load(screenMovie());
    asset.add(MovieAsset::load(cameraMovie()));
    FramePump pump(VideoComposition::make(scene, asset, asset.tracks.back().id));
    QThreadPool* qtPool = QThreadPool::globalInstance();
    const int threadsBefore = qtPool->maxThreadCount();
    qtPool->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] { qtPool->setMaxThreadCount(threadsBefore); });
    CancellationToken token;
    std::atomic<int> handed{0};
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await runBlocking([&] {
            try {
                pump.run([&](const QImage&, qint64) {
                    if (++handed == 12) token.cancel();
                }, token, 2);
            } catch (const CancelledError&) {
            }
        });
        done = true;
    };
    auto task = body();
    if (!TestSupport::waitUntil([&] { return done; }, 60000)) {
        // The threads are stuck for good, and the pool waits for them at exit.
        ADD_FAILURE() << "the pump's drawing and Qt's pool wait on each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(handed.load(), 12);
}

TEST(FramePump, FailedOrCancelledEncodesLeaveNothing) {
    ASSERT_FALSE(screenMovie().isEmpty());
    const auto scene = makeScene(screenMovie(), {}, std::nullopt, 320);
    FramePump pump(VideoComposition::make(scene, MovieAsset::load(screenMovie())));
    EncoderSettings settings;
    settings.path = folder() + "/cancelled.mp4";
    settings.crf = 30;
    CancellationToken token;
    std::atomic<int> handed{0};
    EXPECT_THROW(pump.run(
                     [&](const QImage&, qint64 index) {
                         if (++handed == 20) token.cancel();
                     },
                     token),
                 CancelledError);
    EXPECT_EQ(handed.load(), 20);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(pump.encode(settings, cancelled), CancelledError);
    EXPECT_FALSE(QFile::exists(settings.path));

    // A movie cut off in the middle (its index whole, at the front): the
    // export fails with the decoder's error and its output goes.
    const QString torn = folder() + "/torn.mp4";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=30:d=3", "-c:v", "libx264", "-preset",
                        "ultrafast", "-g", "30", "-movflags", "+faststart", torn}));
    QFile file(torn);
    ASSERT_TRUE(file.resize(file.size() / 2));
    FramePump broken(VideoComposition::make(makeScene(torn), MovieAsset::load(torn)));
    settings.path = folder() + "/broken.mp4";
    EXPECT_THROW(broken.encode(settings, CancellationToken()), AppError);
    EXPECT_FALSE(QFile::exists(settings.path));
}

// Frames in flight: two per drawing thread, fewer where the decoded and
// drawn frames would take more than a few hundred megabytes (a 4K export
// once held sixteen of each), never fewer than two.
TEST(FramePump, FramesInFlightKeepToTheirMemory) {
    struct Case {
        QSize source, render;
        int threads;
        qint64 inFlight;
    };
    for (const Case& c : std::vector<Case>{{{1920, 1080}, {1920, 1080}, 8, 16},
                                           {{1280, 720}, {1280, 720}, 4, 8},
                                           {{3840, 2160}, {3840, 2160}, 8, 4},
                                           {{3840, 2160}, {3840, 2160}, 1, 2},
                                           {{16384, 16384}, {16384, 16384}, 8, 2}}) {
        VideoComposition composition;
        composition.renderSize = c.render;
        composition.scene = std::make_shared<const StudioScene>(StudioStyle{}, QSizeF(c.source), QSize(2, 2),
                                                                std::nullopt, std::nullopt, 10, 30, 0, std::nullopt);
        const FramePump pump(composition);
        EXPECT_EQ(pump.framesInFlight(c.threads), c.inFlight) << c.source.width() << " × " << c.source.height();
    }
}

} // namespace inFramePumpTest

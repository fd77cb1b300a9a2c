// The camera drawn into a finished screen movie, read back frame by frame
// with ffmpeg, and the screen and camera pair the editor plays.

#include "AppInfo.h"
#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Error.h"
#include "Platform/MovieFixtures.h"
#include "Recording/Studio/WebcamComposer.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

namespace inWebcamComposerTest {

using namespace MovieFixtures;

namespace {

QString folder() { return scratchFolder("burn-in"); }

// A screen movie: a grey coordinate grid at 1920 × 1080, 30 fps, with a
// 1 kHz and a 440 Hz track.
QString screenMovie(double seconds) {
    const QString path = folder() + QStringLiteral("/screen-%1.mp4").arg(seconds);
    if (QFile::exists(path)) return path;
    const QString length = QString::number(seconds);
    const bool ok = ffmpeg({"-f", "lavfi", "-i",
                            "color=c=0x303030:s=1920x1080:r=30:d=" + length + ",drawgrid=w=120:h=120:t=2:c=0x909090",
                            "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=" + length, "-f", "lavfi", "-i",
                            "sine=f=440:r=48000:d=" + length, "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    return ok ? path : QString();
}

const QColor kBody(40, 190, 70), kLeft(240, 220, 20), kRight(20, 220, 230);

// A camera movie: green, with a yellow mark near the left of its middle
// square and a cyan one near the right (near the top and bottom when
// portrait), and the camera's row of cells across it.
QString cameraMovie(QSize size, double seconds) {
    const QString path = folder() + QStringLiteral("/camera-%1x%2-%3.mp4").arg(size.width()).arg(size.height()).arg(seconds);
    if (QFile::exists(path)) return path;
    const int side = std::min(size.width(), size.height()), m = side / 8;
    const bool wide = size.width() >= size.height();
    const int sx = (size.width() - side) / 2, sy = (size.height() - side) / 2;
    QString graph = QStringLiteral("color=c=0x%1:s=%2x%3:r=30:d=%4")
                        .arg(kBody.name().mid(1)).arg(size.width()).arg(size.height()).arg(seconds);
    const auto box = [&](int x, int y, QColor c) {
        graph += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%3:c=0x%4:t=fill").arg(x).arg(y).arg(m).arg(c.name().mid(1));
    };
    if (wide) {
        box(sx + m, sy + side / 2 - m / 2, kLeft);
        box(sx + side - 2 * m, sy + side / 2 - m / 2, kRight);
    } else {
        box(sx + side / 2 - m / 2, sy + m, kLeft);
        box(sx + side / 2 - m / 2, sy + side - 2 * m, kRight);
    }
    for (int i = 0; i < 16; ++i)
        graph += QStringLiteral(",drawbox=x=%1:y=%2:w=%3:h=%4:c=white:t=fill:enable='bitand(n,%5)'")
                     .arg(i * size.width() / 16).arg(size.height() * 3 / 8).arg(size.width() / 16)
                     .arg(size.height() / 16).arg(1 << (i % 10));
    return ffmpeg({"-f", "lavfi", "-i", graph, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path})
               ? path
               : QString();
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

QJsonArray streams(const QString& path) {
    return QJsonDocument::fromJson(TestSupport::output("ffprobe", {"-v", "error", "-show_streams", "-of", "json", path})
                                       .toUtf8())
        .object()["streams"]
        .toArray();
}

// The frames of `movie` (1920 × 1080, 30 fps) shown at `times`, decoded by
// ffmpeg in one pass.
std::vector<QImage> framesAt(const QString& movie, const std::vector<double>& times) {
    QStringList picks;
    for (double t : times) picks << QStringLiteral("eq(n,%1)").arg(std::lround(t * 30));
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", movie, "-vf", "select='" + picks.join('+') + "'", "-vsync", "0", "-f",
                       "rawvideo", "-pix_fmt", "bgra", "-"});
    std::vector<QImage> frames;
    if (!p.waitForFinished(120000)) return frames;
    const QByteArray bytes = p.readAllStandardOutput();
    const qsizetype size = 1920 * 1080 * 4;
    for (qsizetype at = 0; at + size <= bytes.size(); at += size) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        memcpy(image.bits(), bytes.constData() + at, size_t(size));
        frames.push_back(image);
    }
    return frames;
}

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}
int distance(QColor a, QColor b) { return distance(a.rgb(), b.rgb()); }

// The box around the camera's green in `image`; empty when there is none.
QRect greenBox(const QImage& image) {
    QRect box;
    const QRgb green = kBody.rgb();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (distance(row[x], green) < 40) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The timeline of the recording: the camera's placements and mirror flag,
// and clicks, a pointer (a magenta square) and captions, none of which
// the burnt-in movie shows.
RecordingTimeline recording(bool mirrored) {
    RecordingTimeline t;
    t.studio = true;
    t.areaWidth = 1920;
    t.areaHeight = 1080;
    t.webcam = WebcamInfo{{{0, 0.05, 0.1, 0.15}, {1.5, 0.6, 0.5, 0.2}, {2.5, 0.3, 0.55, 0.1}}, mirrored};
    QImage pointer(32, 32, QImage::Format_ARGB32);
    pointer.fill(QColor(255, 0, 255));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    pointer.save(&png, "PNG");
    t.cursorShapes.push_back({png.data(), 32, 32, 0, 0});
    for (int i = 0; i <= 40; ++i) t.cursor.push_back({i * 0.1, 300.0 + 30 * i, 300.0 + 10 * i, 0});
    for (double s : {0.9, 1.0, 1.9, 2.0, 2.9, 3.0}) t.clicks.push_back({s, 900, 500});
    t.captions.push_back({QUuid::createUuid(), 0, 4, QStringLiteral("Hello camera")});
    return t;
}

// Where the placement in force at `t` puts the bubble on a 1920 × 1080 movie.
QRect expectedBubble(const RecordingTimeline& t, double at) {
    const WebcamPlacement p = *t.webcam->placement(at);
    const int w = int(std::lround(p.size * 1920));
    return QRect(int(std::lround(p.x * 1920)), int(std::lround(p.y * 1080)), w, w);
}

// Pixels outside `keep` differing clearly from the screen movie's frame.
int changedOutside(const QImage& burnt, const QImage& screen, const QRect& keep) {
    int n = 0;
    for (int y = 0; y < burnt.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(burnt.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < burnt.width(); ++x)
            if (distance(a[x], b[x]) > 48 && !keep.contains(x, y)) ++n;
    }
    return n;
}

struct CodecPref {
    explicit CodecPref(const char* value) {
        Prefs::registerDefaults();
        Defaults::shared().set("recCodec", value);
    }
    ~CodecPref() { Defaults::shared().set("recCodec", "h264"); }
};

} // namespace

// The bubble where the placements put it, mirrored or not, until the
// camera movie ends; nothing else drawn; the recording codec's format;
// the inputs untouched; a camera movie that cannot be read left out.
TEST(WebcamComposer, BurnsTheCameraIn) {
    struct Case {
        const char* name;
        const char* codec;
        double seconds;
        QString camera;
        bool mirrored;
        std::vector<double> shown, hidden; // times with and without the bubble
        const char* tag;
        bool portrait = false;
    };
    const QString broken = folder() + "/broken.mp4";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile real(cameraMovie({640, 480}, 3));
        ASSERT_TRUE(real.open(QIODevice::ReadOnly));
        f.write(real.read(3000));
    }
    const std::vector<Case> cases{
        {"h264, 1280x720, mirrored", "h264", 4, cameraMovie({1280, 720}, 4), true, {1, 2, 3.5}, {}, "avc1"},
        {"hevc, 640x480 longer than the screen", "hevc", 2, cameraMovie({640, 480}, 3), false, {1}, {}, "hvc1"},
        {"2 s portrait camera", "h264", 3, cameraMovie({720, 1280}, 2), false, {1, 1.8}, {2.4, 2.8}, "avc1", true},
        {"unreadable camera", "h264", 2, broken, false, {}, {1}, "avc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodecPref pref(c.codec);
        const QString screen = screenMovie(c.seconds);
        ASSERT_FALSE(screen.isEmpty());
        ASSERT_FALSE(c.camera.isEmpty());
        const QByteArray screenBefore = digest(screen), cameraBefore = digest(c.camera);
        const RecordingTimeline timeline = recording(c.mirrored);
        QString out;
        ASSERT_NO_THROW(out = awaitTask(WebcamComposer::burnIn(screen, c.camera, timeline), 180000));
        ASSERT_TRUE(QFile::exists(out));
        EXPECT_EQ(digest(screen), screenBefore);
        EXPECT_EQ(digest(c.camera), cameraBefore);
        EXPECT_NE(out, screen);

        const QJsonArray s = streams(out);
        ASSERT_EQ(s.size(), 3); // the picture and both sound tracks
        EXPECT_EQ(s[0]["codec_tag_string"].toString(), c.tag);
        EXPECT_EQ(s[0]["width"].toInt(), 1920);
        EXPECT_EQ(s[0]["height"].toInt(), 1080);
        EXPECT_EQ(s[1]["codec_type"].toString(), "audio");
        EXPECT_EQ(s[2]["codec_type"].toString(), "audio");

        std::vector<double> times = c.shown;
        times.insert(times.end(), c.hidden.begin(), c.hidden.end());
        const std::vector<QImage> burntFrames = framesAt(out, times), cleanFrames = framesAt(screen, times);
        ASSERT_EQ(burntFrames.size(), times.size());
        ASSERT_EQ(cleanFrames.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            const double t = times[i];
            SCOPED_TRACE(t);
            const QImage &burnt = burntFrames[i], &clean = cleanFrames[i];
            if (i >= c.shown.size()) {
                EXPECT_TRUE(greenBox(burnt).isEmpty());
                EXPECT_EQ(changedOutside(burnt, clean, QRect()), 0);
                continue;
            }
            const QRect expected = expectedBubble(timeline, t);
            const QRect got = greenBox(burnt);
            EXPECT_NEAR(got.left(), expected.left(), 2);
            EXPECT_NEAR(got.top(), expected.top(), 2);
            EXPECT_NEAR(got.right(), expected.right(), 2);
            EXPECT_NEAR(got.bottom(), expected.bottom(), 2);
            // The yellow mark is near the left, or the right when mirrored
            // (the top of a portrait camera), the cyan one opposite.
            const int in = int(expected.width() * 3 / 16.0);
            const QPoint mid = expected.center();
            QPoint yellow(expected.left() + in, mid.y()), cyan(expected.right() - in, mid.y());
            if (c.mirrored) std::swap(yellow, cyan);
            if (c.portrait) yellow = QPoint(mid.x(), expected.top() + in), cyan = QPoint(mid.x(), expected.bottom() - in);
            EXPECT_LT(distance(burnt.pixel(yellow), kLeft.rgb()), 60);
            EXPECT_LT(distance(burnt.pixel(cyan), kRight.rgb()), 60);
            // No ripples, pointer or caption: only the bubble, its rim and
            // shadow differ from the screen movie.
            const int margin = int(expected.width() * 0.15) + 4;
            EXPECT_EQ(changedOutside(burnt, clean, expected.adjusted(-margin, -margin, margin, margin)), 0);
        }
        QFile::remove(out);
    }
}

// The pair the editor plays: the screen's picture and both its sound tracks
// in order, cut at its end, then the camera's picture up to the earlier of
// the two ends; a camera file without a picture is refused.
TEST(WebcamComposer, PlaybackAsset) {
    const QString screen = screenMovie(6);
    ASSERT_FALSE(screen.isEmpty());
    struct Case {
        QString camera;
        double cameraLength;
    };
    for (const Case& c : {Case{cameraMovie({640, 480}, 4), 4}, Case{cameraMovie({720, 1280}, 10), 6}}) {
        SCOPED_TRACE(c.camera.toStdString());
        const WebcamComposer::Playback pair = WebcamComposer::playbackAsset(screen, c.camera);
        ASSERT_EQ(pair.asset.tracks.size(), 4u);
        const std::vector<StreamKind> kinds{StreamKind::video, StreamKind::audio, StreamKind::audio, StreamKind::video};
        for (size_t i = 0; i < 4; ++i) {
            const AssetTrack& t = pair.asset.tracks[i];
            EXPECT_EQ(t.kind, kinds[i]) << i;
            EXPECT_EQ(t.file, i < 3 ? screen : c.camera) << i;
            EXPECT_EQ(t.at, 0) << i;
            EXPECT_EQ(t.sourceStart, 0) << i;
        }
        EXPECT_LT(pair.asset.tracks[1].stream, pair.asset.tracks[2].stream);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(pair.asset.tracks[i].length, 6, 0.1) << i;
        const AssetTrack* camera = pair.asset.track(pair.webcamTrack);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera, &pair.asset.tracks[3]);
        EXPECT_NEAR(camera->length, c.cameraLength, 0.1);
        EXPECT_NEAR(pair.asset.duration(), 6, 0.1);
    }

    const QString sound = folder() + "/sound-only.m4a";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=2", "-c:a", "aac", sound}));
    try {
        WebcamComposer::playbackAsset(screen, sound);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.domain(), AppInfo::errorDomain);
        EXPECT_EQ(e.code(), 42);
        EXPECT_EQ(e.message(), "No camera track");
    }
    EXPECT_THROW(WebcamComposer::playbackAsset(screen, folder() + "/missing.mp4"), AppError);
}

} // namespace inWebcamComposerTest

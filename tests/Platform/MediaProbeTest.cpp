#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/MediaProbe.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

namespace inMediaProbeTest {

namespace {

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-loglevel", "error"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QJsonObject ffprobe(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A 320x240 test-pattern movie, 1.5 s, whose display matrix turns it a
// quarter turn.
QString rotatedMovie(const QString& folder) {
    const QString plain = folder + "/plain.mp4", rotated = folder + "/rotated.mov";
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1.5", "-pix_fmt", "yuv420p", "-c:v",
                 "libx264", plain}))
        return {};
    if (!ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated})) return {};
    return rotated;
}

} // namespace

TEST(MediaProbe, RotatedMovieGivesDisplaySizeDurationAndUprightFrame) {
    const QString dir = TestSupport::home() + "/media";
    QDir().mkpath(dir);
    const QString movie = rotatedMovie(dir);
    ASSERT_FALSE(movie.isEmpty()) << "ffmpeg could not make the test movie";

    const QJsonObject info = ffprobe(movie);
    const QJsonObject stream = info["streams"].toArray().first().toObject();
    const double duration = info["format"].toObject()["duration"].toString().toDouble();
    const int rotation = stream["side_data_list"].toArray().first().toObject()["rotation"].toInt();
    ASSERT_EQ(std::abs(rotation), 90);

    const MediaProbeResult r = MediaProbe::probe(movie, 0.2, QSize(2400, 2400));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.size, QSize(stream["height"].toInt(), stream["width"].toInt())); // 240x320
    ASSERT_TRUE(r.duration);
    EXPECT_NEAR(*r.duration, duration, 0.001);

    // ffmpeg's own upright frame at 0.2 s.
    const QString reference = dir + "/frame.png";
    ASSERT_TRUE(ffmpeg({"-ss", "0.2", "-i", movie, "-frames:v", "1", reference}));
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(r.frame.size(), expected.size());
    double diff = 0;
    for (int y = 0; y < expected.height(); y += 4)
        for (int x = 0; x < expected.width(); x += 4)
            diff += std::abs(qGray(r.frame.pixel(x, y)) - qGray(expected.pixel(x, y)));
    EXPECT_LT(diff / ((expected.width() / 4) * (expected.height() / 4)), 12.0);

    // Frames are fitted into the requested box.
    EXPECT_EQ(MediaProbe::probe(movie, 0.2, QSize(100, 100)).frame.size(), QSize(75, 100));
}

TEST(MediaProbe, SoundOnlyAndUnreadableFiles) {
    const QString dir = TestSupport::home() + "/media";
    QDir().mkpath(dir);
    const QString audio = dir + "/sound.m4a";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", audio}));
    const MediaProbeResult r = MediaProbe::probe(audio, 0.2);
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.size.isEmpty());
    EXPECT_TRUE(r.frame.isNull());
    ASSERT_TRUE(r.duration);
    EXPECT_NEAR(*r.duration, 1.0, 0.05);

    QFile junk(dir + "/junk.mov");
    junk.open(QIODevice::WriteOnly);
    junk.write("not a movie");
    junk.close();
    EXPECT_FALSE(MediaProbe::probe(junk.fileName(), 0.2).opened);
}

TEST(MediaProbe, HistoryIndexRecordsMovies) {
    Prefs::registerDefaults();
    const QString dir = TestSupport::home() + "/media";
    QDir().mkpath(dir);
    const QString movie = rotatedMovie(dir);
    ASSERT_FALSE(movie.isEmpty());
    QSize seen;
    HistoryIndex::setTextScanner([&seen](const QImage& image) {
        seen = image.size();
        return QStringLiteral("frame text");
    });
    const auto stored = HistoryManager::shared().storeMovingFile(movie, "mov", {});
    ASSERT_TRUE(stored);
    const QString name = QFileInfo(*stored).fileName();
    auto& index = HistoryIndex::shared();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return index.record(name) && index.record(name)->width > 0; }));
    const HistoryRecord r = *index.record(name);
    EXPECT_EQ(r.kind, HistoryRecord::Kind::video);
    EXPECT_EQ(QSize(r.width, r.height), QSize(240, 320));
    ASSERT_TRUE(r.duration);
    EXPECT_NEAR(*r.duration, 1.5, 0.01);
    EXPECT_EQ(r.durationLabel(), "0:02");
    EXPECT_EQ(r.text, "frame text");
    EXPECT_EQ(seen, QSize(240, 320));
    HistoryIndex::setTextScanner({});
}

namespace {

// This process's resident memory now and at its peak since resetPeak(), in kB.
qint64 statusKb(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}
bool resetPeak() {
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// A movie's picture is read at the size it is shown, up to the largest
// picture any codec level defines; a movie of larger pictures (a decoder
// holds each whole, 100 MB a frame at 8192×8192) is refused with the
// reason, its size and duration still told, and the refusal costs no
// picture's memory.
TEST(MediaProbe, PicturesAreReadUpToTheLargestACodecLevelDefines) {
    const QString dir = TestSupport::home() + "/sizes";
    QDir().mkpath(dir);
    struct Case {
        const char* size;
        QSize shown;        // the box the picture is fitted into
        QSize frame;        // the picture probed; empty: none
        const char* refusal; // the refusal; empty: read
    };
    const Case cases[] = {
        {"320x240", QSize(160, 160), QSize(160, 120), ""},
        {"8192x4352", QSize(256, 256), QSize(256, 136), ""}, // the largest read
        {"8192x8192", QSize(256, 256), QSize(),
         "its pictures are 8192×8192 pixels, larger than Framelux reads (35.7 million pixels, sides of 16384 at most)"},
    };
    for (const Case& c : cases) {
        const QString movie = dir + "/" + c.size + ".mp4";
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=%1:r=25,format=yuv420p").arg(c.size),
                            "-frames:v", "2", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", movie}))
            << c.size << ": ffmpeg could not make the movie";
        ASSERT_TRUE(resetPeak()) << "the peak of resident memory cannot be reset";
        const qint64 residentKb = statusKb("VmRSS:");
        const MediaProbeResult r = MediaProbe::probe(movie, 0, c.shown);
        const qint64 grownKb = statusKb("VmHWM:") - residentKb;
        std::cout << c.size << ": the probe took " << grownKb / 1024 << " MB more at its peak" << std::endl;
        EXPECT_TRUE(r.opened) << c.size;
        const QStringList sides = QString(c.size).split('x');
        EXPECT_EQ(r.size, QSize(sides[0].toInt(), sides[1].toInt())) << c.size;
        ASSERT_TRUE(r.duration) << c.size;
        EXPECT_NEAR(*r.duration, 0.08, 0.001) << c.size;
        if (c.frame.isEmpty()) EXPECT_TRUE(r.frame.isNull()) << c.size;
        else EXPECT_EQ(r.frame.size(), c.frame) << c.size;
        if (*c.refusal) {
            EXPECT_EQ(r.refusal, c.refusal) << c.size;
            EXPECT_LT(grownKb, 32 << 10) << c.size;
        } else {
            EXPECT_EQ(r.refusal, "") << c.size;
        }
    }
}

// The child of the test below: probes frames of narrow movies, whose rows
// the scaler's vector code converts in whole blocks. Disabled: not a test
// of its own, only its parent runs it.
TEST(MediaProbeNarrowChild, DISABLED_Run) {
    const QString folder = qEnvironmentVariable("FRAMELUX_NARROW_MOVIES");
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of MediaProbe.NarrowFramesStayInTheirBuffers";
    for (const char* name : {"200x120.mov", "202x120.mov"})
        for (int i = 0; i < 4; ++i) {
            const MediaProbeResult r = MediaProbe::probe(folder + "/" + name, 0.2);
            ASSERT_FALSE(r.frame.isNull()) << name;
        }
}

// Frames of narrow movies are converted within their own buffers (a
// 200-pixel-wide recording's preview once corrupted the heap). The child
// runs on glibc's checking allocator, which stops a process that wrote past
// an allocation.
TEST(MediaProbe, NarrowFramesStayInTheirBuffers) {
    const QString checking = QStringLiteral("/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0");
    if (!QFile::exists(checking)) GTEST_SKIP() << "glibc's checking allocator (libc6's libc_malloc_debug.so.0) is missing";
    const QString dir = TestSupport::home() + "/narrow";
    QDir().mkpath(dir);
    for (const char* size : {"200x120", "202x120"})
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=10").arg(size), "-t", "0.5",
                            "-pix_fmt", "yuv420p", "-c:v", "libx264", dir + "/" + size + ".mov"}));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", checking);
    env.insert("MALLOC_CHECK_", "3");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("FRAMELUX_NARROW_MOVIES", dir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MediaProbeNarrowChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.right(2000).toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.right(2000).toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(2000).toStdString();
}

} // namespace inMediaProbeTest

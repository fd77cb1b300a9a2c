#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/MediaProbe.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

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

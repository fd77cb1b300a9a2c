// The camera movie: its size from the camera's, frames placed by their time
// on the screen movie's clock, and no movie when no frame was written.

#include "Platform/CameraSource.h"
#include "Platform/MovieFixtures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/WebcamWriter.h"
#include "TestSupport.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

using namespace RecordingTest;

TEST(WebcamWriter, MovieSizes) {
    struct Case {
        QSize camera, movie;
    };
    for (const Case& c : {Case{{1920, 1080}, {720, 404}}, Case{{1280, 720}, {720, 404}}, Case{{640, 480}, {640, 480}},
                          Case{{1080, 1920}, {404, 720}}, Case{{641, 361}, {640, 360}}, Case{{0, 0}, {}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.camera.width()).arg(c.camera.height()).toStdString());
        EXPECT_EQ(WebcamWriter::movieSize(c.camera), c.movie);
    }
}

// Frames at the camera's rate land on their indices: one before the start
// and one on the index of the frame before it are dropped, the rest read
// back in order from an H.264 movie of the scaled size. (Frames that find
// the encoder's queue full are dropped too: this loop outruns a camera.)
TEST(WebcamWriter, WritesFramesByTheirTimes) {
    const QString path = MovieFixtures::scratchFolder("webcam") + "/camera.mov";
    WebcamWriter writer(path, 30);
    const qint64 frameNs = 1'000'000'000LL / 30;
    writer.append(FakeCameraSource::draw(999, {1280, 720}), -frameNs); // before the start
    for (int n = 0; n < 45; ++n) {
        writer.append(FakeCameraSource::draw(n, {1280, 720}), n * frameNs + 1'000'000);
        if (n == 20) writer.append(FakeCameraSource::draw(500, {1280, 720}), n * frameNs + 5'000'000); // same index
    }
    const std::optional<QString> movie = writer.finish();
    ASSERT_TRUE(movie);
    EXPECT_EQ(*movie, path);

    const QJsonArray s = streams(path);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["width"].toInt(), 720);
    EXPECT_EQ(s[0]["height"].toInt(), 404);
    std::vector<int> read;
    for (const QImage& f : MovieFixtures::ffmpegFrames(path, {720, 404})) read.push_back(FakeCameraSource::frameNumber(f));
    // ffmpeg repeats a frame over the index of one that was dropped.
    read.erase(std::unique(read.begin(), read.end()), read.end());
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), 0);
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
    EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());
    for (int n : read) EXPECT_TRUE(n >= 0 && n < 45) << n;
    EXPECT_EQ(writer.frames(), int(read.size()));
    const QString packets = TestSupport::output("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                            "stream=nb_read_packets", "-of", "csv=p=0", path});
    EXPECT_EQ(packets.trimmed().toInt(), writer.frames());
    EXPECT_GE(read.size(), 9u);
}

// No frame, or only frames that were all dropped: no movie and no file;
// a dropped first frame still opened the movie.
TEST(WebcamWriter, NoMovieWithoutFrames) {
    const QString dir = MovieFixtures::scratchFolder("webcam");
    {
        WebcamWriter writer(dir + "/none.mov", 30);
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(QFile::exists(dir + "/none.mov"));
    }
    {
        WebcamWriter writer(dir + "/early.mov", 30);
        writer.append(FakeCameraSource::draw(1, {640, 480}), -2'000'000);
        EXPECT_TRUE(QFile::exists(dir + "/early.mov"));
        EXPECT_EQ(writer.frames(), 0);
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(QFile::exists(dir + "/early.mov"));
    }
}

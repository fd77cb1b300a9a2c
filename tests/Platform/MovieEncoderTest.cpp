// The movie encoder read back by ffprobe and ffmpeg: codecs, containers,
// colour tags, colours kept, and no file left by a failed or cancelled encode.

#include "Platform/Error.h"
#include "Platform/MovieEncoder.h"
#include "Platform/MovieFixtures.h"
#include "Recording/RecordingTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

namespace inMovieEncoderTest {

using namespace MovieFixtures;

namespace {
QString folder() { return scratchFolder("encoder"); }

// Patches of the fixture colours on black, numbered by cells.
QImage patchFrame(QSize size, int index) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    for (int i = 0; i < 10; ++i)
        if (index & (1 << i)) p.fillRect(QRectF(size.width() * i / 10.0, 0, size.width() / 10.0, size.height() / 2.0), Qt::white);
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(size.width() * i / 4.0, size.height() / 2.0, size.width() / 4.0, size.height() / 2.0),
                   patchColours()[size_t(i)]);
    return image;
}
} // namespace

TEST(MovieEncoder, WritesTaggedMoviesThatKeepTheirColours) {
    struct Case {
        EncoderSettings::Container container;
        EncoderSettings::Codec codec;
        QString suffix, codecName, tag;
    };
    const QSize size(320, 180);
    for (const Case& c : {Case{EncoderSettings::Container::mp4, EncoderSettings::Codec::h264, "mp4", "h264", "avc1"},
                          Case{EncoderSettings::Container::mov, EncoderSettings::Codec::hevc, "mov", "hevc", "hvc1"}}) {
        SCOPED_TRACE(c.codecName.toStdString());
        EncoderSettings s;
        s.path = folder() + "/out." + c.suffix;
        s.container = c.container;
        s.codec = c.codec;
        s.size = size;
        s.frameRate = 30;
        s.crf = 18;
        {
            MovieEncoder encoder(s);
            for (int i = 0; i < 45; ++i) encoder.append(patchFrame(size, i), i);
            encoder.finish();
        }
        const QJsonObject stream = RecordingTest::ffprobe(s.path, {"-count_frames"})["streams"].toArray()[0].toObject();
        EXPECT_EQ(stream["codec_name"].toString(), c.codecName);
        EXPECT_EQ(stream["codec_tag_string"].toString(), c.tag);
        EXPECT_EQ(stream["pix_fmt"].toString(), "yuv420p");
        EXPECT_EQ(stream["color_range"].toString(), "tv");
        EXPECT_EQ(stream["color_space"].toString(), "bt709");
        EXPECT_EQ(stream["color_primaries"].toString(), "bt709");
        EXPECT_EQ(stream["color_transfer"].toString(), "bt709");
        EXPECT_EQ(stream["nb_read_frames"].toString(), "45");
        EXPECT_EQ(stream["r_frame_rate"].toString(), "30/1");
        const std::vector<QImage> frames = ffmpegFrames(s.path, size);
        ASSERT_EQ(frames.size(), 45u);
        for (int i : {0, 17, 44}) {
            EXPECT_EQ(readCells(frames[size_t(i)]), i);
            for (int p = 0; p < 4; ++p)
                EXPECT_LE(colourDistance(patchAt(frames[size_t(i)], QRectF(QPointF(0, 0), size), p),
                                         patchColours()[size_t(p)]), 3) << "patch " << p;
        }
    }
}

// Whatever ends an encode before finish() removes its file: an error from
// the encoder, cancel(), or the encoder going away.
TEST(MovieEncoder, LeavesNoFileUnlessFinished) {
    const QSize size(160, 90);
    EncoderSettings s;
    s.path = folder() + "/gone.mp4";
    s.size = size;
    s.crf = 23;
    {
        MovieEncoder encoder(s);
        encoder.append(patchFrame(size, 0), 0);
        EXPECT_THROW(encoder.append(patchFrame({100, 100}, 1), 1), AppError);
        EXPECT_FALSE(QFile::exists(s.path));
    }
    {
        MovieEncoder encoder(s);
        encoder.append(patchFrame(size, 0), 0);
        encoder.cancel();
        EXPECT_FALSE(QFile::exists(s.path));
    }
    {
        MovieEncoder encoder(s);
        encoder.append(patchFrame(size, 0), 0);
        EXPECT_TRUE(QFile::exists(s.path));
    }
    EXPECT_FALSE(QFile::exists(s.path));

    // Refused settings and an unwritable place: an error, nothing written.
    s.size = {161, 90};
    EXPECT_THROW(MovieEncoder{s}, AppError);
    s.size = size;
    s.path = folder() + "/no/such/folder/out.mp4";
    try {
        MovieEncoder encoder(s);
        ADD_FAILURE() << "opened";
    } catch (const AppError& e) {
        EXPECT_EQ(e.domain(), "FFmpeg");
        EXPECT_LT(e.code(), 0);
    }
}

} // namespace inMovieEncoderTest

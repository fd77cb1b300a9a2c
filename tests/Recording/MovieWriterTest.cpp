#include "Platform/Error.h"
#include "Platform/MovieWriter.h"
#include "Recording/RecordingOptions.h"
#include "Recording/RecordingTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace RecordingTest;

namespace {

// A frame that changes every time: a bar moving across a gradient.
QImage frameAt(int index, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 60));
    QPainter p(&image);
    p.fillRect(QRect((index * 7) % size.width(), 0, 24, size.height()), QColor(240, 200, (index * 13) % 255));
    return image;
}

std::vector<float> tone(double frequency, qint64 start, int frames, int channels) {
    std::vector<float> s(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i * channels + c)] = float(0.5 * std::sin(2 * M_PI * frequency * double(start + i) / 48000.0));
    return s;
}

// Writes `seconds` of video with two tone tracks; returns the writer's result.
bool writeMovie(const QString& path, QSize size, int fps, double seconds, MovieSettings::Codec codec = MovieSettings::Codec::h264) {
    MovieSettings s;
    s.path = path;
    s.size = size;
    s.fps = fps;
    s.codec = codec;
    s.bitRate = RecordingMath::movieBitRate(size, fps, codec == MovieSettings::Codec::h264 ? RecordingCodec::h264 : RecordingCodec::hevc);
    s.keyFrameInterval = RecordingMath::keyFrameInterval(fps);
    s.audioTracks = 2;
    s.audioChannels = 2;
    auto writer = MovieWriter::create();
    writer->start(s);
    const int frames = int(seconds * fps);
    const qint64 samplesPerFrame = 48000 / fps;
    for (int i = 0; i < frames; ++i) {
        // The encoder thread gets time to keep up, as a real stream gives it.
        while (!writer->appendVideo(frameAt(i, size), i)) QThread::msleep(2);
        const qint64 pts = i * samplesPerFrame;
        const auto a = tone(1000, pts, int(samplesPerFrame), 2);
        const auto b = tone(440, pts, int(samplesPerFrame), 2);
        writer->appendAudio(0, a.data(), int(samplesPerFrame), 2, pts);
        writer->appendAudio(1, b.data(), int(samplesPerFrame), 2, pts);
    }
    return writer->finish();
}

} // namespace

TEST(MovieWriter, WritesAFragmentedMovieFfprobeReads) {
    const QString path = TestSupport::home() + "/writer.mov";
    ASSERT_TRUE(writeMovie(path, {320, 240}, 30, 2.0));
    const QJsonArray s = streams(path);
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[0]["profile"].toString(), "High");
    EXPECT_EQ(s[0]["width"].toInt(), 320);
    EXPECT_EQ(s[0]["height"].toInt(), 240);
    EXPECT_EQ(s[0]["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ(s[0]["has_b_frames"].toInt(), 0);
    for (int i : {1, 2}) {
        EXPECT_EQ(s[i]["codec_name"].toString(), "aac");
        EXPECT_EQ(s[i]["sample_rate"].toString(), "48000");
        EXPECT_EQ(s[i]["channels"].toInt(), 2);
    }
    const double duration = ffprobe(path)["format"].toObject()["duration"].toString().toDouble();
    EXPECT_NEAR(duration, 2.0, 0.07);
    // Fragments are cut at key frames (every 60 frames here).
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_GE(f.readAll().count("moof"), 1);
    EXPECT_EQ(decodeErrors(path), "");
    // Each track holds its own tone.
    const auto system = audioSamples(path, 0);
    const auto mic = audioSamples(path, 1);
    EXPECT_GT(tonePower(system, 1000), 50 * tonePower(system, 440));
    EXPECT_GT(tonePower(mic, 440), 50 * tonePower(mic, 1000));
}

TEST(MovieWriter, HevcTrack) {
    const QString path = TestSupport::home() + "/writer-hevc.mov";
    ASSERT_TRUE(writeMovie(path, {320, 240}, 30, 0.5, MovieSettings::Codec::hevc));
    const QJsonArray s = streams(path);
    ASSERT_GE(s.size(), 1);
    EXPECT_EQ(s[0]["codec_name"].toString(), "hevc");
    EXPECT_EQ(s[0]["codec_tag_string"].toString(), "hvc1");
    EXPECT_EQ(decodeErrors(path), "");
}

TEST(MovieWriter, RefusedSettingsLeaveNoFile) {
    struct Case {
        QSize size;
        int fps;
    };
    for (const Case& c : std::vector<Case>{{{0, 100}, 30}, {{321, 240}, 30}, {{320, 240}, 0}, {{320, 1}, 30}}) {
        const QString path = TestSupport::home() + "/refused.mov";
        MovieSettings s;
        s.path = path;
        s.size = c.size;
        s.fps = c.fps;
        s.bitRate = 1500000;
        auto writer = MovieWriter::create();
        EXPECT_THROW(writer->start(s), AppError) << c.size.width() << "x" << c.size.height() << "@" << c.fps;
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(MovieRepair, TornLastFragmentIsCutAndRemuxed) {
    const QString path = TestSupport::home() + "/torn.mov";
    ASSERT_TRUE(writeMovie(path, {320, 240}, 30, 5.0));
    const qint64 whole = MovieRepair::playableLength(path);
    QFile f(path);
    EXPECT_EQ(whole, f.size());
    // Cut the file in the middle of its last fragment, as a crash would.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const qint64 lastMoof = bytes.lastIndexOf("moof") - 4;
    ASSERT_GT(lastMoof, 0);
    ASSERT_TRUE(f.resize(lastMoof + (bytes.size() - lastMoof) / 2));
    EXPECT_EQ(MovieRepair::playableLength(path), lastMoof);

    const QString salvaged = TestSupport::home() + "/salvaged.mov";
    QString error;
    ASSERT_TRUE(MovieRepair::salvage(path, salvaged, &error)) << error.toStdString();
    EXPECT_EQ(decodeErrors(salvaged), "");
    const double duration = ffprobe(salvaged)["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GE(duration, 3.9); // key frames at least every 2 s: the first two fragments survive
    EXPECT_LT(duration, 4.99); // the torn one is gone
    EXPECT_EQ(streams(salvaged).size(), 3);

    // Nothing playable: no file.
    QFile junk(TestSupport::home() + "/junk.mov");
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4000, 'x'));
    junk.close();
    EXPECT_EQ(MovieRepair::playableLength(junk.fileName()), 0);
    EXPECT_FALSE(MovieRepair::salvage(junk.fileName(), salvaged));
    EXPECT_FALSE(QFile::exists(salvaged));
}

// The movie sound reader: the audio streams it lists, and streams of other
// rates, channel counts and start times mixed at an asked rate on the
// movie's time line.

#include "MovieFixtures.h"
#include "Platform/AudioReader.h"
#include "Platform/Error.h"

#include <QDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace inAudioReaderTest {

namespace {

double rms(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

} // namespace

TEST(AudioReaderTest, MixesStreamsOnTheMovieTimeLine) {
    const QString dir = MovieFixtures::scratchFolder("audio-reader");
    const QString movie = dir + "/late.mov";
    // A silent stereo 48 kHz track from 0, and a mono 44.1 kHz tone that
    // starts a second later.
    ASSERT_TRUE(MovieFixtures::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=2", "-itsoffset", "1", "-f",
                                       "lavfi", "-i", "sine=f=1000:r=44100:d=1", "-map", "0:a", "-map", "1:a", "-c:a",
                                       "aac", "-t", "2", movie}));
    const std::vector<AudioStreamInfo> streams = AudioReader::streams(movie);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].index, 0);
    EXPECT_EQ(streams[0].channels, 2);
    EXPECT_EQ(streams[0].rate, 48000);
    EXPECT_NEAR(streams[0].start, 0, 0.05);
    EXPECT_NEAR(streams[0].duration.value_or(0), 2, 0.05);
    EXPECT_EQ(streams[1].channels, 1);
    EXPECT_EQ(streams[1].rate, 44100);
    EXPECT_NEAR(streams[1].start, 1, 0.05);

    AudioReader reader(movie, {0, 1}, true, 0, std::numeric_limits<double>::infinity(), 16000);
    EXPECT_EQ(reader.rate(), 16000);
    EXPECT_EQ(reader.channels(), 1);
    std::vector<float> all;
    for (std::vector<float> block = reader.next(); !block.empty(); block = reader.next()) {
        EXPECT_LE(block.size(), 4096u);
        all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(double(all.size()), 2 * 16000, 0.05 * 16000);
    // Silence until the tone's stream starts, the tone after.
    EXPECT_LT(rms(all, 3200, 14400), 1e-3);
    EXPECT_GT(rms(all, 17600, 28800), 0.05); // the tone is at 1/8 of full scale

    // From 1.5 s: the tone at once.
    AudioReader later(movie, {1}, true, 1.5, 1.8, 16000);
    std::vector<float> part;
    for (std::vector<float> block = later.next(); !block.empty(); block = later.next())
        part.insert(part.end(), block.begin(), block.end());
    EXPECT_NEAR(double(part.size()), 0.3 * 16000, 200);
    EXPECT_GT(rms(part, 0, 1600), 0.05);
}

TEST(AudioReaderTest, OpensOnlyMediaFiles) {
    const QString dir = MovieFixtures::scratchFolder("audio-reader-refused");
    EXPECT_THROW(AudioReader::streams(dir + "/missing.mov"), AppError);
    EXPECT_THROW(AudioReader::streams(dir), AppError);
    EXPECT_THROW(AudioReader(dir, {0}, true), AppError);
    QFile text(dir + "/text.mov");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie\n");
    text.close();
    EXPECT_THROW(AudioReader::streams(dir + "/text.mov"), AppError);
}

} // namespace inAudioReaderTest

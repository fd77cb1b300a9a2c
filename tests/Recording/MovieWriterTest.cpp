#include "Platform/Error.h"
#include "Platform/MovieWriter.h"
#include "Recording/RecordingOptions.h"
#include "Recording/RecordingTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <cmath>
#include <map>
#include <gtest/gtest.h>

namespace inMovieWriterTest {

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
    // It says what it holds: BT.601 coefficients, limited range, of an sRGB screen.
    EXPECT_EQ(s[0]["color_range"].toString(), "tv");
    EXPECT_EQ(s[0]["color_space"].toString(), "smpte170m");
    EXPECT_EQ(s[0]["color_primaries"].toString(), "bt709");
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

// The movie holds exactly the frames given, from the first on, which is a
// key frame: the blank frames the encoder warms up with leave no trace.
TEST(MovieWriter, HoldsExactlyTheFramesGivenFromAKeyFrame) {
    for (const auto codec : {MovieSettings::Codec::h264, MovieSettings::Codec::hevc}) {
        const bool hevc = codec == MovieSettings::Codec::hevc;
        SCOPED_TRACE(hevc ? "hevc" : "h264");
        const QString path = TestSupport::home() + (hevc ? "/exact-hevc.mov" : "/exact.mov");
        ASSERT_TRUE(writeMovie(path, {320, 240}, 30, 1.0, codec));
        const QJsonArray packets = ffprobe(path, {"-show_packets", "-select_streams", "v:0"})["packets"].toArray();
        ASSERT_EQ(packets.size(), 30);
        EXPECT_EQ(packets[0]["pts_time"].toString().toDouble(), 0.0);
        EXPECT_TRUE(packets[0]["flags"].toString().startsWith('K'));
        // The first picture is frame 0: its bar at the left edge over the gradient.
        QProcess decode;
        decode.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        decode.waitForFinished(60000);
        const QByteArray rgb = decode.readAllStandardOutput();
        ASSERT_EQ(rgb.size(), 320 * 240 * 3);
        const auto near = [&](int x, int y, QColor c) {
            const auto* px = reinterpret_cast<const uchar*>(rgb.constData()) + (y * 320 + x) * 3;
            return std::abs(px[0] - c.red()) < 24 && std::abs(px[1] - c.green()) < 24 && std::abs(px[2] - c.blue()) < 24;
        };
        EXPECT_TRUE(near(10, 120, QColor(240, 200, 0)));
        EXPECT_TRUE(near(200, 120, QColor(20, 40, 60)));
    }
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

// Sound lands where its stamps put it. Stamps that drift against the track's
// samples are met by stretching the sound, without gaps; a jump beyond a few
// milliseconds is cut (silence after a late jump, a trim after an early one).
// The source plays a quiet tone with a loud blip every half second; each
// blip must sound at its stamp.
TEST(MovieWriter, SoundFollowsItsStamps) {
    struct Case {
        const char* name;
        double ppm;           // the stamps run this much faster than the samples
        qint64 jumpSamples;   // after 3.25 s the stamps jump by this much
        bool continuous;      // no silence inside the track
    };
    constexpr int kChunk = 960, kRate = 48000, kFps = 10;
    constexpr double kSeconds = 8;
    for (const Case& c : std::vector<Case>{{"drifting", 800, 0, true},
                                           {"jump later", 0, 4800, false},
                                           {"jump earlier", 0, -4800, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = TestSupport::home() + "/stamps.mov";
        MovieSettings s;
        s.path = path;
        s.size = {64, 48};
        s.fps = kFps;
        s.bitRate = 200000;
        s.keyFrameInterval = 30;
        s.audioTracks = 1;
        s.audioChannels = 1;
        auto writer = MovieWriter::create();
        writer->start(s);
        std::vector<double> expected; // stamp times of the blips, seconds
        const int chunks = int(kSeconds * kRate / kChunk);
        for (int k = 0; k < chunks; ++k) {
            const qint64 first = qint64(k) * kChunk;
            qint64 pts = qint64(std::llround(double(first) * (1 + c.ppm / 1e6)));
            if (first >= 3 * kRate + kRate / 4) pts += c.jumpSamples;
            std::vector<float> chunk(kChunk);
            for (int i = 0; i < kChunk; ++i) {
                const qint64 n = first + i;
                const qint64 sinceBlip = n % (kRate / 2);
                const bool blip = n >= kRate / 2 && sinceBlip < kRate / 200;
                chunk[size_t(i)] = float((blip ? 0.8 : 0.05) * std::sin(2 * M_PI * 1000 * double(n) / kRate));
                if (blip && sinceBlip == 0) expected.push_back(double(pts + i) / kRate);
            }
            if (k % (kRate / kChunk / kFps) == 0)
                while (!writer->appendVideo(frameAt(k, s.size), qint64(k) * kChunk * kFps / kRate)) QThread::msleep(2);
            writer->appendAudio(0, chunk.data(), kChunk, 1, pts);
        }
        ASSERT_TRUE(writer->finish());
        const std::vector<float> sound = audioSamples(path, 0);
        // Blip onsets: the envelope (1 ms windows) rising past half the blip.
        std::vector<double> onsets;
        double last = -1;
        for (size_t i = 0; i + 48 <= sound.size(); i += 48) {
            float peak = 0;
            for (size_t j = i; j < i + 48; ++j) peak = std::max(peak, std::abs(sound[j]));
            const double t = double(i) / kRate;
            if (peak > 0.4f && t - last > 0.25) onsets.push_back(t);
            if (peak > 0.4f) last = t;
        }
        ASSERT_EQ(onsets.size(), expected.size());
        for (size_t i = 0; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i], expected[i], 0.002) << "blip " << i;
        if (c.continuous) {
            // No run of silence where the tone plays (the track's first and
            // last 50 ms aside).
            int quiet = 0, longest = 0;
            for (size_t i = 2400; i + 2400 < sound.size(); ++i) {
                quiet = std::abs(sound[i]) < 1e-4f ? quiet + 1 : 0;
                longest = std::max(longest, quiet);
            }
            EXPECT_LT(longest, 24);
        }
    }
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

// A movie cut short in the middle of its last fragment, as a crash or a
// full disk leaves it: the whole fragments and every frame that lies whole
// before the cut are copied, the frame cut in two is not, and the tracks
// end together (the torn fragment's picture is cut where its sound ended).
// Measuring the copy without making it tells the same length.
TEST(MovieRepair, ACutMovieKeepsEveryWholeFrame) {
    const QString path = TestSupport::home() + "/torn.mov";
    ASSERT_TRUE(writeMovie(path, {320, 240}, 30, 5.0));
    QFile f(path);
    EXPECT_EQ(MovieRepair::playableLength(path), f.size());
    // Where each frame lies in the file: the cut goes through the last video
    // frame, which follows the other frames of its fragment (its sound
    // comes after it).
    const QJsonArray packets = ffprobe(path, {"-show_packets"})["packets"].toArray();
    qint64 cut = 0;
    for (const QJsonValue& p : packets)
        if (p["stream_index"].toInt() == 0)
            cut = std::max(cut, p["pos"].toString().toLongLong() + p["size"].toString().toLongLong() / 2);
    ASSERT_GT(cut, 0);
    // The packets before the cut, and where the shortest track of them ends.
    std::map<int, double> ends;
    for (const QJsonValue& p : packets)
        if (p["pos"].toString().toLongLong() + p["size"].toString().toLongLong() <= cut) {
            double& end = ends[p["stream_index"].toInt()];
            end = std::max(end, p["pts_time"].toString().toDouble() + p["duration_time"].toString().toDouble());
        }
    double common = 1e9;
    for (const auto& [stream, end] : ends) common = std::min(common, end);
    std::map<int, int> whole; // frames before the cut that start before that end, by stream
    for (const QJsonValue& p : packets)
        if (p["pos"].toString().toLongLong() + p["size"].toString().toLongLong() <= cut &&
            p["pts_time"].toString().toDouble() < common)
            ++whole[p["stream_index"].toInt()];
    ASSERT_TRUE(f.resize(cut));
    EXPECT_LT(MovieRepair::playableLength(path), cut); // the last fragment is torn

    const QString salvaged = TestSupport::home() + "/salvaged.mov";
    double measured = 0;
    EXPECT_TRUE(MovieRepair::salvage(path, QString(), nullptr, &measured));
    EXPECT_FALSE(QFile::exists(salvaged));
    QString error;
    double seconds = 0;
    ASSERT_TRUE(MovieRepair::salvage(path, salvaged, &error, &seconds)) << error.toStdString();
    EXPECT_EQ(decodeErrors(salvaged), "");
    std::map<int, int> copied;
    for (const QJsonValue& p : ffprobe(salvaged, {"-show_packets"})["packets"].toArray())
        ++copied[p["stream_index"].toInt()];
    EXPECT_EQ(copied, whole);
    EXPECT_LT(copied[0], 149); // the torn fragment's frames past its sound are left out
    const QJsonArray tracks = streams(salvaged);
    ASSERT_EQ(tracks.size(), 3);
    // Sound and picture end together: within a frame of each (a fragment
    // holds its sound ahead of its picture by what the encoder held back,
    // a quarter of a second and more).
    const double picture = tracks[0]["duration"].toString().toDouble();
    for (int i : {1, 2}) EXPECT_NEAR(tracks[i]["duration"].toString().toDouble(), picture, 0.05) << i;
    const double duration = ffprobe(salvaged)["format"].toObject()["duration"].toString().toDouble();
    EXPECT_NEAR(seconds, duration, 0.05);
    EXPECT_NEAR(measured, duration, 0.05);

    // Nothing playable: no file.
    QFile junk(TestSupport::home() + "/junk.mov");
    junk.open(QIODevice::WriteOnly);
    junk.write(QByteArray(4000, 'x'));
    junk.close();
    EXPECT_EQ(MovieRepair::playableLength(junk.fileName()), 0);
    EXPECT_FALSE(MovieRepair::salvage(junk.fileName(), salvaged));
    EXPECT_FALSE(QFile::exists(salvaged));
}

} // namespace inMovieWriterTest

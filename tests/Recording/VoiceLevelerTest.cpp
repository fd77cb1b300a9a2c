// Voice levelling: the speech measure and the limiter on made-up samples,
// and whole movies made by ffmpeg around a spoken sentence, read back with
// ffprobe, ffmpeg's loudness meter and the app's own reader.

#include "VoiceFixtures.h"

#include "Platform/Error.h"
#include "Platform/Loudness.h"
#include "Platform/Paths.h"
#include "Recording/VoiceLeveler.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>

namespace inVoiceLevelerTest {

using namespace VoiceFixtures;
using MovieFixtures::ffmpeg;

TEST(VoiceLevelerTest, SpeechGainFollowsTheNinetiethPercentile) {
    struct Case {
        const char* name;
        std::vector<float> levels;
        float gain;
    };
    std::vector<float> ranked; // n = 10 sorted: index 7 is 0.08, index 8 (0.09) is it, index 9 is 0.5
    for (int i = 10; i >= 3; --i) ranked.push_back(0.01f * float(i) - 0.02f);
    ranked.push_back(0.5f);
    ranked.push_back(0.001f); // under the floor: not counted
    ranked.push_back(0.09f);
    std::vector<float> floorAndNine(20, 0.0018f); // exactly the floor is not speech
    floorAndNine.insert(floorAndNine.end(), 9, 0.1f);
    std::vector<float> floorAndTen = floorAndNine;
    floorAndTen.push_back(0.1f);
    const Case cases[] = {
        {"p90 0.0625", std::vector<float>(10, 0.0625f), 2.0f},
        {"p90 0.25 never lowers", std::vector<float>(12, 0.25f), 1.0f},
        {"p90 0.005 capped", std::vector<float>(12, 0.005f), 16.0f},
        {"nine speech blocks over the floor", floorAndNine, 1.0f},
        {"ten speech blocks over the floor", floorAndTen, 1.25f},
        {"n = 10 takes index 8", ranked, 0.125f / 0.09f},
        {"n = 100 takes index 89", [] { std::vector<float> l; for (int i = 100; i >= 1; --i) l.push_back(0.001f * float(i) + 0.002f); return l; }(),
         0.125f / 0.092f},
        {"nothing", {}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VoiceLeveler::SpeechMeter::gainFor(c.levels), c.gain, c.gain * 1e-5) << c.name;
}

// Samples come in blocks of 2400 whatever the pieces they arrive in; a
// partial last block is dropped.
TEST(VoiceLevelerTest, SpeechBlocksRunAcrossPieces) {
    std::vector<float> s;
    for (float level : {0.5f, 0.25f, 0.125f})
        for (int i = 0; i < VoiceLeveler::SpeechMeter::kBlock; ++i) s.push_back(i % 2 ? level : -level);
    s.insert(s.end(), 2399, 1.0f);
    for (size_t piece : {s.size(), size_t(1000), size_t(7), size_t(1)}) {
        VoiceLeveler::SpeechMeter meter;
        for (size_t at = 0; at < s.size(); at += piece) meter.add(s.data() + at, std::min(piece, s.size() - at));
        ASSERT_EQ(meter.levels().size(), 3u) << "pieces of " << piece;
        EXPECT_FLOAT_EQ(meter.levels()[0], 0.5f);
        EXPECT_FLOAT_EQ(meter.levels()[1], 0.25f);
        EXPECT_FLOAT_EQ(meter.levels()[2], 0.125f);
    }
}

TEST(VoiceLevelerTest, LimiterBendsPeaksBelow099) {
    struct Case {
        float in, out, tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.7f, 0.7f, 0},       {-0.7f, -0.7f, 0},       {0.3f, 0.3f, 0},
                          {0.8f, 0.796f, 5e-4f}, {1.0f, 0.925f, 5e-4f},   {-1.0f, -0.925f, 5e-4f},
                          {1.5f, 0.988f, 5e-4f}, {2.0f, 0.990f, 5e-4f},   {100.0f, 0.99f, 0},
                          {nan, 0.0f, 0},        {inf, 0.0f, 0},          {-inf, 0.0f, 0}};
    for (const Case& c : cases) {
        float x = c.in;
        VoiceLeveler::limit(&x, 1);
        EXPECT_NEAR(x, c.out, c.tolerance) << "in " << c.in;
        EXPECT_LE(std::fabs(x), 0.99f) << "in " << c.in;
    }
}

namespace {

QString video() { return QStringLiteral("testsrc2=s=320x240:r=30:d=10"); }
QStringList h264() { return {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p"}; }

// The factor that puts the speech's 90th percentile at `db` dBFS.
double speechVolume(double db) {
    static const float level = speechLevel(samples(speech(), 0));
    return std::pow(10.0, db / 20) / double(level);
}

// A movie of H.264 video and the given audio inputs, each mapped to its
// own AAC track in order; `inputs` are ffmpeg input arguments, `filters`
// one filter per input (may be empty).
QString movie(const QString& name, const std::vector<QStringList>& inputs, const QStringList& filters,
              const QStringList& extra = {}) {
    const QString path = folder() + "/" + name;
    if (QFile::exists(path)) return path;
    QStringList args{"-f", "lavfi", "-i", video()};
    for (const QStringList& in : inputs) args += in;
    QString graph;
    for (int i = 0; i < int(inputs.size()); ++i)
        graph += QStringLiteral("[%1:a]%2[a%1];").arg(i + 1).arg(filters.value(i, "anull"));
    if (!graph.isEmpty()) args += {"-filter_complex", graph.chopped(1)};
    args += {"-map", "0:v"};
    for (int i = 0; i < int(inputs.size()); ++i) args += {"-map", QStringLiteral("[a%1]").arg(i + 1)};
    args += h264() + QStringList{"-c:a", "aac", "-ar", "48000", "-b:a", "192k", "-t", "10"} + extra + QStringList{path};
    return ffmpeg(args) ? path : QString();
}

QStringList speechInput() { return {"-i", speech()}; }
QString speechAt(double db) { return QStringLiteral("volume=%1,apad").arg(speechVolume(db), 0, 'f', 6); }

QJsonObject probe(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_streams", "-of", "json", path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonArray audioStreams(const QString& path) {
    QJsonArray out;
    for (const QJsonValue& s : probe(path)["streams"].toArray())
        if (s["codec_type"].toString() == "audio") out.append(s);
    return out;
}

QJsonObject videoStream(const QString& path) {
    for (const QJsonValue& s : probe(path)["streams"].toArray())
        if (s["codec_type"].toString() == "video") return s.toObject();
    return {};
}

int rotation(const QJsonObject& stream) {
    for (const QJsonValue& d : stream["side_data_list"].toArray())
        if (d["side_data_type"].toString() == "Display Matrix") return d["rotation"].toInt();
    return 0;
}

// The packet checksums of the first video stream, in order.
QStringList videoChecksums(const QString& path) {
    const QString text = TestSupport::output("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy",
                                                        "-f", "framemd5", "-"});
    QStringList out;
    for (const QString& line : text.split('\n'))
        if (!line.startsWith('#') && line.contains(',')) out << line.section(',', -1).trimmed();
    return out;
}

// Integrated loudness of the first audio stream by ffmpeg's meter.
double ffmpegLoudness(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-nostats", "-i", path, "-map", "0:a:0", "-af", "ebur128", "-f", "null", "-"});
    p.waitForFinished(120000);
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const auto matches = QRegularExpression(R"(I:\s+(-?[\d.]+) LUFS)").globalMatch(log);
    double last = NAN;
    for (auto it = matches; it.hasNext();) last = it.next().captured(1).toDouble();
    return last;
}

int lastAudioIndex(const QString& path) { return AudioReader::streams(path).back().index; }

} // namespace

class VoiceLevelerMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "espeak-ng"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";
        ASSERT_FALSE(speech().isEmpty()) << "espeak-ng could not speak the fixture";
    }
};

TEST_F(VoiceLevelerMovieTest, ProcessLevelsMixesAndKeepsTheVideo) {
    struct Case {
        const char* name;
        std::function<QString()> make;
        bool mono, clean, expectMovie;
        std::function<void(const QString& in, const QString& out)> check;
    };
    const auto sameVideo = [](const QString& in, const QString& out) {
        const QStringList a = videoChecksums(in), b = videoChecksums(out);
        EXPECT_FALSE(a.isEmpty());
        EXPECT_EQ(a, b);
    };
    const Case cases[] = {
        {"no audio", [] { return movie("silent.mp4", {}, {}); }, false, false, false, {}},
        {"microphone at -18 dBFS", [] { return movie("loud.mp4", {speechInput()}, {speechAt(-18)}); }, false, false,
         false, {}},
        {"microphone at -30 dBFS", [] { return movie("quiet.mp4", {speechInput()}, {speechAt(-30)}); }, true, false,
         true,
         [&](const QString& in, const QString& out) {
             const float before = speechLevel(samples(in, lastAudioIndex(in)));
             const double gain = 0.125 / double(before);
             EXPECT_NEAR(gain, 3.98, 0.4);
             const QJsonArray audio = audioStreams(out);
             ASSERT_EQ(audio.size(), 1);
             EXPECT_EQ(audio[0]["channels"].toInt(), 1);
             EXPECT_EQ(audio[0]["sample_rate"].toString(), "48000");
             EXPECT_NEAR(dB(speechLevel(samples(out, audio[0]["index"].toInt()))), -18.1, 0.5);
             const double louder = Loudness::of(out).integrated - Loudness::of(in, lastAudioIndex(in)).integrated;
             EXPECT_NEAR(louder, dB(gain), 0.5);
             EXPECT_NEAR(Loudness::of(out).integrated, ffmpegLoudness(out), 0.2);
             sameVideo(in, out);
         }},
        {"clean at -18 dBFS", [] { return movie("loud.mp4", {speechInput()}, {speechAt(-18)}); }, false, true, true,
         [](const QString&, const QString& out) {
             const QJsonArray audio = audioStreams(out);
             ASSERT_EQ(audio.size(), 1);
             EXPECT_NEAR(dB(speechLevel(samples(out, audio[0]["index"].toInt()))), -18.1, 1.0);
         }},
        {"system and microphone, mono",
         [] {
             return movie("both.mp4",
                          {{"-f", "lavfi", "-i", "sine=f=440:r=48000:d=10"},
                           {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=10"}},
                          {"volume=0.8,aformat=channel_layouts=stereo", "volume=0.356"});
         },
         true, false, true,
         [](const QString& in, const QString& out) {
             const QJsonArray audio = audioStreams(out);
             ASSERT_EQ(audio.size(), 1);
             EXPECT_EQ(audio[0]["channels"].toInt(), 1);
             EXPECT_NEAR(audio[0]["bit_rate"].toString().toDouble(), 128000, 20000);
             const std::vector<float> s = samples(out, audio[0]["index"].toInt());
             const std::vector<float> system = samples(in, AudioReader::streams(in).front().index);
             const std::vector<float> mic = samples(in, lastAudioIndex(in));
             // The system sound at its own level, the microphone raised to -18.1 dBFS RMS.
             EXPECT_NEAR(dB(toneAmplitude(s, 440) / toneAmplitude(system, 440)), 0, 0.5);
             EXPECT_NEAR(dB(toneAmplitude(s, 1000) / std::sqrt(2.0)), -18.1, 0.5);
             EXPECT_GT(toneAmplitude(s, 1000), 3 * toneAmplitude(mic, 1000));
         }},
        {"microphone 0.3 s late",
         [] {
             return movie("late.mp4", {{"-itsoffset", "0.3", "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=9.7"}},
                          {"volume=0.224,volume=enable='lt(t,1.3)':volume=0"});
         },
         true, false, true,
         [](const QString& in, const QString& out) {
             const std::vector<float> before = samples(in, lastAudioIndex(in));
             const std::vector<float> after = samples(out, audioStreams(out).at(0)["index"].toInt());
             const qint64 a = onset(before, 0.01f), b = onset(after, 0.01f * 0.125f / 0.0198f);
             ASSERT_GT(a, 0);
             EXPECT_NEAR(AudioReader::streams(in).back().start, 0.3, 0.03); // less the encoder's priming
             EXPECT_NEAR(double(b - a) / 48000, 0, 0.001);
         }},
        {"rotated, stereo",
         [] {
             const QString plain = movie("quiet.mp4", {speechInput()}, {speechAt(-30)}), rotated = folder() + "/rotated.mov";
             if (!QFile::exists(rotated) &&
                 !ffmpeg({"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated}))
                 return QString();
             return rotated;
         },
         false, false, true,
         [&](const QString& in, const QString& out) {
             const QJsonArray audio = audioStreams(out);
             ASSERT_EQ(audio.size(), 1);
             EXPECT_EQ(audio[0]["channels"].toInt(), 2);
             EXPECT_NEAR(audio[0]["bit_rate"].toString().toDouble(), 192000, 30000);
             EXPECT_NE(rotation(videoStream(in)), 0);
             EXPECT_EQ(rotation(videoStream(out)), rotation(videoStream(in)));
             sameVideo(in, out);
         }},
    };
    const QString temp = Paths::mediaTempFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = c.make();
        ASSERT_FALSE(in.isEmpty()) << "ffmpeg could not make the movie";
        const QByteArray original = TestSupport::output("md5sum", {in}).toUtf8();
        const std::optional<QString> out = VoiceLeveler::processNow(in, c.mono, c.clean);
        ASSERT_EQ(out.has_value(), c.expectMovie);
        EXPECT_EQ(TestSupport::output("md5sum", {in}).toUtf8(), original) << "the recording was changed";
        if (out) {
            EXPECT_TRUE(QFileInfo(*out).fileName().startsWith("framelux-voice-"));
            EXPECT_TRUE(out->endsWith(".mov"));
            EXPECT_EQ(QFileInfo(*out).absolutePath(), QFileInfo(temp).absoluteFilePath());
            if (c.check) c.check(in, *out);
            QFile::remove(*out);
        }
        EXPECT_EQ(leftovers(temp), QStringList()) << "left behind";
    }
}

// Odd microphones are levelled like any other; a movie that cannot be read
// is an error with nothing left behind.
TEST_F(VoiceLevelerMovieTest, BadInputIsLevelledOrRefusedCleanly) {
    const auto micMovie = [](const QString& name, const QString& source, const QStringList& codec) {
        const QString path = folder() + "/" + name;
        if (!QFile::exists(path) &&
            !ffmpeg(QStringList{"-f", "lavfi", "-i", video(), "-f", "lavfi", "-i", source, "-map", "0:v", "-map", "1:a"} +
                    h264() + codec + QStringList{"-t", "10", path}))
            return QString();
        return path;
    };
    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"NaN for the first second",
         [&] {
             return micMovie("nan.mov", "aevalsrc='if(lt(t,1),sqrt(-1),0.028*sin(2*PI*1000*t))':s=48000:d=10",
                             {"-c:a", "pcm_f32le"});
         }},
        {"8 channels at 8 kHz",
         [&] {
             return micMovie("eight.mov",
                             "aevalsrc='0.028*sin(2*PI*1000*t)|0.028*sin(2*PI*1000*t)|0.028*sin(2*PI*1000*t)|0.028*"
                             "sin(2*PI*1000*t)|0.028*sin(2*PI*1000*t)|0.028*sin(2*PI*1000*t)|0.028*sin(2*PI*1000*t)|0."
                             "028*sin(2*PI*1000*t)':s=8000:d=10",
                             {"-c:a", "pcm_f32le"});
         }},
    };
    const QString temp = Paths::mediaTempFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = c.make();
        ASSERT_FALSE(in.isEmpty()) << "ffmpeg could not make the movie";
        const std::optional<QString> out = VoiceLeveler::processNow(in, true, false);
        ASSERT_TRUE(out.has_value());
        const std::vector<float> s = samples(*out, audioStreams(*out).at(0)["index"].toInt());
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float x) { return std::isfinite(x); }));
        ASSERT_GT(s.size(), 96000u);
        const std::vector<float> steady(s.begin() + 96000, s.end());
        EXPECT_NEAR(dB(toneAmplitude(steady, 1000) / std::sqrt(2.0)), -18.1, 0.5);
        QFile::remove(*out);
        EXPECT_EQ(leftovers(temp), QStringList());
    }

    // Cut in half before the index that ffmpeg writes last.
    const QString whole = movie("quiet.mp4", {speechInput()}, {speechAt(-30)});
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = folder() + "/truncated.mp4";
    QFile::remove(cut);
    ASSERT_TRUE(QFile::copy(whole, cut));
    QFile(cut).resize(QFileInfo(whole).size() / 2);
    EXPECT_THROW(VoiceLeveler::processNow(cut, false, true), AppError);
    EXPECT_EQ(leftovers(temp), QStringList());
}

} // namespace inVoiceLevelerTest

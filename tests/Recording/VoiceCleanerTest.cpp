// Voice cleaning: a spoken sentence with made-up noise put into a movie's
// microphone track by ffmpeg, cleaned, and compared with the known speech.

#include "VoiceFixtures.h"

#include "LogCapture.h"
#include "Platform/Paths.h"
#include "Recording/VoiceCleaner.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inVoiceCleanerTest {

using namespace VoiceFixtures;
using MovieFixtures::ffmpeg;

namespace {

// A movie of H.264 video whose one audio track (AAC) holds `mic`,
// starting `late` seconds after the video.
QString micMovie(const QString& name, const std::vector<float>& mic, double late = 0) {
    const QString raw = folder() + "/" + name + ".f32", path = folder() + "/" + name;
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(mic.data()), qint64(mic.size() * sizeof(float)));
    f.close();
    const bool ok = ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=" + QString::number(double(mic.size()) / 48000 + late),
                            "-itsoffset", QString::number(late), "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", raw,
                            "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                            "yuv420p", "-c:a", "aac", "-b:a", "192k", path});
    QFile::remove(raw);
    return ok ? path : QString();
}

int micStream(const QString& path) { return AudioReader::streams(path).back().index; }

} // namespace

class VoiceCleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "espeak-ng"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";
        if (qgetenv("FRAMELUX_VOICE_CLEANER") != "none") ASSERT_TRUE(VoiceCleaner::isAvailable());
    }
};

// Steady noise 5 dB under the speech: cleaned, the speech stands at least
// 6 dB further out; clean speech keeps 20 dB.
TEST_F(VoiceCleanerTest, SteadyNoiseIsReducedAndSpeechKept) {
    ASSERT_FALSE(speech().isEmpty());
    const std::vector<float> voice = samples(speech(), 0);
    // The cleaner takes out what is under 90 Hz on purpose: the speech it
    // should give back is the high-passed one, made here by ffmpeg.
    const QString passed = folder() + "/speech-highpassed.wav";
    ASSERT_TRUE(ffmpeg({"-i", speech(), "-af", "highpass=f=90", "-c:a", "pcm_f32le", passed}));
    const std::vector<float> reference = samples(passed, 0);
    struct Case {
        const char* name;
        bool brown;
        double snrDb; // noise level under the speech; infinity: no noise
        double least; // the cleaned SNR at least, or its gain at least when noisy
    };
    const Case cases[] = {{"fan at 5 dB", true, 5, 6}, {"white at 5 dB", false, 5, 6}, {"clean speech", false, INFINITY, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> mic = voice;
        if (std::isfinite(c.snrDb)) {
            const std::vector<float> n = noise(mic.size(), c.brown);
            const float scale = float(rms(voice) / std::pow(10.0, c.snrDb / 20));
            for (size_t i = 0; i < mic.size(); ++i) mic[i] += scale * n[i];
        }
        const QString in = micMovie(QStringLiteral("noisy-%1.mp4").arg(&c - cases), mic);
        ASSERT_FALSE(in.isEmpty());
        const std::optional<QString> out = VoiceCleaner::isolateNow(in, micStream(in));
        ASSERT_TRUE(out.has_value());
        const double before = snr(samples(in, micStream(in)), voice), after = snr(samples(*out, 0), reference);
        if (std::isfinite(c.snrDb)) EXPECT_GE(after - before, c.least) << before << " → " << after;
        else EXPECT_GE(after, c.least);
        QFile::remove(*out);
    }
}

// A microphone that starts late: the cleaned file runs from movie time 0,
// as long as the track read from there, with the sound where it was.
TEST_F(VoiceCleanerTest, CleanedFileIsAlignedAndAsLong) {
    std::vector<float> mic = noise(48000 * 4, true);
    for (float& x : mic) x *= 0.005f;
    for (size_t i = 48000; i < 96000; ++i) mic[i] += 0.3f * float(std::sin(2 * M_PI * 1000 * double(i) / 48000));
    const QString in = micMovie("late-burst.mp4", mic, 0.3);
    ASSERT_FALSE(in.isEmpty());
    const std::vector<float> before = samples(in, micStream(in));
    const std::optional<QString> out = VoiceCleaner::isolateNow(in, micStream(in));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(QFileInfo(*out).fileName().startsWith("framelux-clean-"));
    EXPECT_TRUE(out->endsWith(".caf"));
    const QString format = TestSupport::output("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate",
                                                           "-of", "csv=p=0", *out});
    EXPECT_EQ(format.trimmed(), "pcm_f32le,48000,1");
    const std::vector<float> after = samples(*out, 0);
    EXPECT_EQ(after.size(), before.size());
    const qint64 a = onset(before, 0.15f), b = onset(after, 0.15f);
    EXPECT_NEAR(double(a) / 48000, 1.3, 0.01);
    EXPECT_NEAR(double(b - a) / 48000, 0, 0.001);
    QFile::remove(*out);
}

TEST_F(VoiceCleanerTest, SilenceGivesNothingQuietly) {
    const QString in = micMovie("silence.mp4", std::vector<float>(48000 * 2, 0.0f));
    ASSERT_FALSE(in.isEmpty());
    const LogCapture log;
    EXPECT_EQ(VoiceCleaner::isolateNow(in, micStream(in)), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(leftovers(Paths::mediaTempFolder()), QStringList());
}

// The choice is made once per process, so the switched-off cleaner is
// tried in a child run of this same test.
TEST_F(VoiceCleanerTest, SwitchedOffLogsAndGivesNothing) {
    if (qgetenv("FRAMELUX_VOICE_CLEANER") != "none") {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FRAMELUX_VOICE_CLEANER", "none");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=VoiceCleanerTest.SwitchedOffLogsAndGivesNothing"});
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        return;
    }
    EXPECT_FALSE(VoiceCleaner::isAvailable());
    std::vector<float> mic(48000, 0.0f);
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = 0.2f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
    const QString in = micMovie("tone-off.mp4", mic);
    ASSERT_FALSE(in.isEmpty());
    const LogCapture log;
    EXPECT_EQ(VoiceCleaner::isolateNow(in, micStream(in)), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().startsWith("Framelux: voice isolation skipped: "));
    EXPECT_TRUE(log.lines().front().endsWith("Voice isolation is not available"));
    EXPECT_EQ(leftovers(Paths::mediaTempFolder()), QStringList());
}

} // namespace inVoiceCleanerTest

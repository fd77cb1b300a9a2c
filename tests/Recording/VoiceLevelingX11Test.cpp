// Finishing a recording with the installed voice levelling: the system
// sound and the microphone of a real PulseAudio server come out as one
// levelled track, and nothing of the work is left behind; a quiet voice with
// a fan behind it, played into a microphone, comes out levelled, and with
// cleaning on, with the fan well under the voice.

#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "TestSupport.h"
#include "VoiceFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace inVoiceLevelingX11Test {

using namespace RecordingTest;

TEST(VoiceLevelingX11, FinishingMergesSystemSoundAndMicrophone) {
    REQUIRE_X_SERVER();
    PulseServer pulse; // system 1 kHz, microphone 440 Hz
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start: run scripts/setup";
    RecorderFeatures::install();
    // A steady tone is what the cleaner learns as noise: levelling alone here.
    Defaults::shared().set("recCleanVoice", false);
    ScreenRecorder recorder;
    RecordingOptions o = quietRecordingOptions();
    o.microphone = true;
    o.systemAudio = true;
    o.monoAudio = true;
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 320, 240)), false, {}, o));
    ASSERT_EQ(recorder.state(), ScreenRecorder::State::recording);
    ASSERT_TRUE(recorder.micRecorded());
    TestSupport::spin(2000);
    const std::optional<QString> movie = awaitTask(recorder.stopAndWait(), 60000);
    Defaults::shared().set("recCleanVoice", true);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->startsWith(Paths::historyFolder()));

    const QJsonArray s = streams(*movie);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(s[1]["codec_name"].toString(), "aac");
    EXPECT_EQ(s[1]["channels"].toInt(), 1);
    const std::vector<float> sound = audioSamples(*movie, 0);
    const double system = tonePower(sound, 1000), mic = tonePower(sound, 440), none = tonePower(sound, 700);
    EXPECT_GT(system, 100 * none);
    EXPECT_GT(mic, 100 * none);

    EXPECT_FALSE(RecoveryFiles::readMarker());
    EXPECT_TRUE(QDir(RecoveryFiles::inProgressDir()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(Paths::mediaTempFolder()).entryList({"framelux-voice-*", "framelux-clean-*"}, QDir::Files).isEmpty());
}

namespace {

// Where `part` best lines up inside `whole`: the lag of the strongest
// correlation of the samples.
qint64 lagOf(const std::vector<float>& part, const std::vector<float>& whole) {
    if (whole.size() < part.size()) return 0;
    const cv::Mat p(1, int(part.size()), CV_32F, const_cast<float*>(part.data()));
    const cv::Mat w(1, int(whole.size()), CV_32F, const_cast<float*>(whole.data()));
    cv::Mat result;
    cv::matchTemplate(w, p, result, cv::TM_CCORR);
    cv::Point best;
    cv::minMaxLoc(result, nullptr, nullptr, nullptr, &best);
    return best.x;
}

// SNR in dB of `heard` against the known `speech`, which starts near `lag`
// in it. The recorder keeps the microphone on the screen's clock by
// stretching or squeezing it a little (and, under load, by filling or
// cutting a few milliseconds), so one lag for the whole take would count
// those shifts of a sample or more as noise. Each quarter second of the
// speech is lined up on its own (within 25 ms), then all of them count
// together with one scale.
double snrAligned(const std::vector<float>& heard, qint64 lag, const std::vector<float>& speech) {
    constexpr qint64 window = 12000, reach = 1200;
    double ys = 0, ss = 0, yy = 0;
    for (qint64 at = 0; at + window <= qint64(speech.size()); at += window) {
        const std::vector<float> part(speech.begin() + at, speech.begin() + at + window);
        const qint64 from = std::max<qint64>(0, lag + at - reach);
        const qint64 to = std::min<qint64>(qint64(heard.size()), lag + at + window + reach);
        if (to - from < window) break;
        const std::vector<float> near(heard.begin() + from, heard.begin() + to);
        const qint64 shift = lagOf(part, near);
        for (qint64 i = 0; i < window; ++i) {
            const double y = near[size_t(shift + i)], x = part[size_t(i)];
            ys += y * x;
            ss += x * x;
            yy += y * y;
        }
    }
    const double a = ys / ss;
    return 10 * std::log10(a * a * ss / (yy - 2 * a * ys + a * a * ss));
}

// Whether PulseAudio source `source` gives anything but silence within 30 s.
bool hearsSound(const QString& source) {
    QProcess ear;
    ear.start("parec", {"--device=" + source, "--raw", "--format=float32le", "--channels=1", "--rate=48000", "--latency-msec=20"});
    if (!ear.waitForStarted(10000)) return false;
    QByteArray heard;
    const bool sound = TestSupport::waitUntil([&] {
        heard += ear.readAllStandardOutput();
        const qsizetype whole = heard.size() / qsizetype(sizeof(float));
        const auto* x = reinterpret_cast<const float*>(heard.constData());
        const bool any = std::any_of(x, x + whole, [](float v) { return std::fabs(v) > 1e-4f; });
        heard.remove(0, whole * qsizetype(sizeof(float)));
        return any;
    }, 30000);
    ear.kill();
    ear.waitForFinished(5000);
    return sound;
}

} // namespace

// The microphone is a PulseAudio source fed by paplay: the fan runs from
// before the recording starts, then, once the recording has held the fan
// alone for 3 s, comes about 10 s of quiet speech (90th percentile at
// -30 dBFS) with the fan 5 dB under it. Recorded once with cleaning off and
// once on: both come out levelled to -18 dBFS, and cleaned, the speech
// stands at least 6 dB further out of the fan than uncleaned.
TEST(VoiceLevelingX11, AFanBehindAQuietVoiceIsTakenOut) {
    REQUIRE_X_SERVER();
    using namespace VoiceFixtures;
    for (const char* tool : {"espeak-ng", "paplay", "parec", "ffmpeg"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing: run scripts/setup";
    ASSERT_FALSE(speech().isEmpty());
    const std::vector<float> voice = samples(speech(), 0);
    const float speechScale = 0.0316f / speechLevel(voice); // -30 dBFS
    // The speech with half a second of quiet before it (where the
    // comparison starts) and after it; the fan on its own stream, long
    // enough to run under all of it however late each stream starts.
    const size_t lead = 24000, tail = 24000;
    std::vector<float> spoken(lead + voice.size() + tail, 0.0f), fan = noise(spoken.size() + 30 * 48000, true);
    for (size_t i = 0; i < voice.size(); ++i) spoken[lead + i] = speechScale * voice[i];
    const float fanScale = float(speechScale * rms(voice) / std::pow(10.0, 5.0 / 20));
    for (float& x : fan) x *= fanScale;
    // The cleaner takes out what is under 90 Hz on purpose: the speech it
    // should give back is the high-passed one.
    const QString raw = folder() + "/drive-spoken.f32", passed = folder() + "/drive-spoken.wav",
                  speechFile = folder() + "/drive-speech.wav", fanFile = folder() + "/drive-fan.wav";
    const auto write = [&raw](const std::vector<float>& s, const QStringList& filter, const QString& to) {
        QFile f(raw);
        const bool written = f.open(QIODevice::WriteOnly) &&
                             f.write(reinterpret_cast<const char*>(s.data()), qint64(s.size() * sizeof(float))) ==
                                 qint64(s.size() * sizeof(float));
        f.close();
        return written && MovieFixtures::ffmpeg(QStringList{"-f", "f32le", "-ar", "48000", "-ac", "1", "-i", raw} + filter +
                                                QStringList{"-c:a", "pcm_f32le", to});
    };
    ASSERT_TRUE(write(spoken, {"-af", "highpass=f=90"}, passed));
    ASSERT_TRUE(write(spoken, {}, speechFile));
    ASSERT_TRUE(write(fan, {}, fanFile));
    QFile::remove(raw);
    const std::vector<float> reference = samples(passed, 0);

    PulseServer pulse(PulseServer::playedMicrophone());
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start: run scripts/setup";
    RecorderFeatures::install();
    std::map<bool, double> snrOf;
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "cleaning on" : "cleaning off");
        Defaults::shared().set("recCleanVoice", clean);
        QProcess fanPlayer, speaker;
        fanPlayer.start("paplay", {"--device=voice", fanFile});
        ASSERT_TRUE(fanPlayer.waitForStarted(10000));
        // The null output hands the fan on only once its buffer (up to two
        // seconds) is full: the recording starts when the microphone hears
        // it, not during the silence before, which a real microphone never
        // gives and from which the cleaner would learn no noise at all.
        ASSERT_TRUE(hearsSound("mic")) << "the fan never reached the microphone";
        ScreenRecorder recorder;
        RecordingOptions o = quietRecordingOptions();
        o.microphone = true;
        o.systemAudio = false;
        o.monoAudio = true;
        awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 320, 240)), false, {}, o));
        ASSERT_EQ(recorder.state(), ScreenRecorder::State::recording);
        ASSERT_TRUE(recorder.micRecorded());
        // A recording starts with the room's noise before anyone speaks.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.elapsed() >= 3.0; }, 30000));
        speaker.start("paplay", {"--device=voice", speechFile});
        ASSERT_TRUE(speaker.waitForStarted(10000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return speaker.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(speaker.exitCode(), 0) << speaker.readAllStandardError().toStdString();
        TestSupport::spin(300);
        const std::optional<QString> movie = awaitTask(recorder.stopAndWait(), 120000);
        fanPlayer.kill();
        fanPlayer.waitForFinished(5000);
        Defaults::shared().set("recCleanVoice", true);
        ASSERT_TRUE(movie);
        const std::vector<AudioStreamInfo> tracks = AudioReader::streams(*movie);
        ASSERT_EQ(tracks.size(), 1u);
        const std::vector<float> heard = samples(*movie, tracks.front().index);
        ASSERT_GT(heard.size(), reference.size());
        EXPECT_NEAR(dB(speechLevel(heard)), -18.1, 1.0) << "levelled";
        const qint64 lag = lagOf(reference, heard);
        EXPECT_GE(lag, 2 * 48000) << "the speech came before the recording had held the fan alone for long";
        snrOf[clean] = snrAligned(heard, lag, clean ? reference : spoken);
        std::cout << (clean ? "cleaned" : "uncleaned") << ": SNR " << snrOf[clean] << " dB, lag " << lag << ", level "
                  << dB(speechLevel(heard)) << " dBFS\n";
        EXPECT_TRUE(QDir(Paths::mediaTempFolder()).entryList({"framelux-voice-*", "framelux-clean-*"}, QDir::Files).isEmpty());
    }
    EXPECT_GE(snrOf[true] - snrOf[false], 6.0);
}

} // namespace inVoiceLevelingX11Test

// Finishing a recording with the installed voice levelling: the system
// sound and the microphone of a real PulseAudio server come out as one
// levelled track, and nothing of the work is left behind.

#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <gtest/gtest.h>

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

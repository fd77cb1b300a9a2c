// Captions of real speech in an editor window on the X server: a cell
// movie in the test's History speaks a sentence (espeak-ng), the on-device
// recogniser turns it into lines, the look shows captions and the sidecar
// keeps them; the transcript reaches other programs through the clipboard.

#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace inCaptionSpeechX11Test {

using namespace MovieFixtures;

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

// The clipboard as another program reads it.
QString clipboardText() {
    QProcess xclip;
    TestSupport::endWithThisProcess(xclip);
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    // The clipboard's owner is this process: serve its request meanwhile.
    TestSupport::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace

TEST(CaptionSpeechX11, TranscribesSpeechIntoTheSidecarAndCopiesTheTranscript) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"espeak-ng", "xclip", "ffmpeg"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");

    // The sentence in the Klatt voice (which the English model hears best),
    // under 4 s of cells.
    const QString scratch = scratchFolder("caption-speech");
    const QString speech = scratch + "/speech.wav";
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us+klatt", "-s", "150", "-w", speech, "hello world this is a test"}), 0);
    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Spoken.mp4";
    QFile::remove(movie);
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", cellGraph({320, 240}, "30", 4), "-i", speech, "-af", "apad", "-t", "4",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", movie}));

    VideoEditorWindowController::open(movie);
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    VideoEditorWindow* window = VideoEditorWindowController::windows().back();
    VideoEditorModel& m = window->model();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m.isLoaded(); }, 20000));
    ASSERT_FALSE(m.style().captions);
    m.setCaptionLanguage("en-US");
    QSignalSpy previews(&m, &VideoEditorModel::previewRequested);

    m.transcribe();
    ASSERT_TRUE(m.transcribing());
    // The lines come once the sidecar has been read again.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !m.transcribing() && (!m.captions().empty() || !toastText().isEmpty()); }, 120000));
    ASSERT_FALSE(m.captions().empty()) << qPrintable(toastText());
    QStringList words;
    for (const CaptionLine& l : m.captions()) words += l.text.split(u' ', Qt::SkipEmptyParts);
    int heard = 0;
    for (const char* w : {"hello", "world", "this", "is", "a", "test"}) heard += words.contains(w);
    EXPECT_GE(heard, 3) << qPrintable(words.join(u' '));
    // The look draws captions now, and the renderer's timeline has them.
    EXPECT_TRUE(m.style().captions);
    EXPECT_GE(previews.count(), 1);
    ASSERT_TRUE(m.currentTimeline());
    EXPECT_EQ(m.currentTimeline()->captions, m.captions());
    // The sidecar holds the lines and the language.
    std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->captions, m.captions());
    EXPECT_EQ(stored->captionsLanguage, "en-US");
    EXPECT_TRUE(m.hasTimeline());

    // "Copy Text": another program reads the transcript.
    m.copyTranscript();
    EXPECT_EQ(toastText(), "Transcript copied");
    const QString copied = clipboardText();
    EXPECT_EQ(copied, Captions::transcript(m.captions()));
    EXPECT_TRUE(copied.startsWith("[0:0")) << qPrintable(copied);

    window->close();
    TestSupport::spin(50);
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

} // namespace inCaptionSpeechX11Test

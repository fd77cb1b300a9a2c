// The Captions section in a real editor window on the X server: spoken
// words (espeak-ng) turned into lines by the real pointer on "Transcribe",
// the lines drawn on the stage and kept in the sidecar; and pictures of
// both layouts, light and dark.

#include "Capture/CaptureTestSupport.h"
#include "Editor/EditorX11TestSupport.h"
#include "Editor/SidebarWidgets.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/CaptionsSection.h"
#include "Recording/VideoEditor/EditorSeek.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditor/CaptionEditor.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/Toast.h"
#include "Platform/X11Clients.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>

namespace inCaptionsSectionX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;

namespace {

QString toastText() { return Toast::panel() ? Toast::panel()->accessibleName() : QString(); }

struct Editor {
    VideoEditorWindow* window = nullptr;
    CaptionsSection* section = nullptr;
    VideoInspector* inspector = nullptr;

    explicit Editor(const QString& movie) {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        CaptureTest::freshSettings();
        VideoEditorWindowController::open(movie);
        if (!TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000)) return;
        window = VideoEditorWindowController::windows().back();
        TestSupport::waitUntil([&] {
            return window->isVisible() && window->windowHandle()->isExposed() && window->model().isLoaded() &&
                   !window->model().player().currentFrame().isNull();
        }, 20000);
        inspector = window->findChild<VideoInspector*>();
        section = window->findChild<CaptionsSection*>();
        X11Clients::waitUntilPlaced(window);
    }
    ~Editor() {
        VideoEditorWindowController::closeAll();
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }
    VideoEditorModel& model() const { return window->model(); }
    void showSection() const {
        inspector->scrollArea()->ensureWidgetVisible(section, 0, 0);
        TestSupport::spin(50);
    }
    // The section on the column's own backdrop.
    QImage picture() const {
        const QRect r(section->mapTo(window, QPoint()), section->size());
        return window->grab(r.adjusted(-10, -10, 10, 10)).toImage();
    }
};

void clickAt(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"}); }
QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Pixels of the lower half that differ clearly between two frames.
int changedBelowMiddle(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int changed = 0;
    for (int y = a.height() / 2; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90)
                ++changed;
        }
    return changed;
}

} // namespace

// "Transcribe" by the pointer: "Listening…" with the spinner, then the
// edit button with the line count; the lines hold some of the spoken
// words, are drawn on the stage and are kept in the sidecar.
TEST(CaptionsSectionX11, TranscribeSpeechByThePointer) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"espeak-ng", "ffmpeg", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    const QString scratch = scratchFolder("captions-section-speech");
    const QString speech = scratch + "/speech.wav";
    ASSERT_EQ(
        QProcess::execute("espeak-ng", {"-v", "en-us+klatt", "-s", "150", "-w", speech, "hello world this is a test"}),
        0);
    QDir().mkpath(Paths::historyFolder());
    const QString movie = Paths::historyFolder() + "/Said.mp4";
    QFile::remove(movie);
    QFile::remove(TimelineStore::sidecarPath(movie));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", cellGraph({320, 240}, "30", 4), "-i", speech, "-af", "apad", "-t", "4",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", movie}));

    Editor e(movie);
    ASSERT_TRUE(e.window && e.section);
    VideoEditorModel& m = e.model();
    EXPECT_EQ(e.inspector->section(VideoInspector::Section::captions)->findChild<CaptionsSection*>(), e.section);
    ASSERT_EQ(m.captionLanguage(), "en-US");
    e.showSection();
    ASSERT_TRUE(e.section->transcribeButton()->isVisible());

    clickAt(centre(e.section->transcribeButton()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m.transcribing(); }, 5000));
    EXPECT_EQ(e.section->transcribeButton()->text(), "Listening…");
    EXPECT_TRUE(e.section->spinner()->isVisible());
    EXPECT_TRUE(e.section->languagePicker()->isEnabled());

    QSignalSpy applied(&m, &VideoEditorModel::previewApplied);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !m.transcribing() && (!m.captions().empty() || !toastText().isEmpty()); }, 120000));
    ASSERT_FALSE(m.captions().empty()) << qPrintable(toastText());
    TestSupport::spin(20);
    EXPECT_FALSE(e.section->transcribeButton()->isVisible());
    EXPECT_TRUE(e.section->editButton()->isVisible());
    EXPECT_EQ(e.section->editButton()->count(), CaptionsSection::lineCount(qsizetype(m.captions().size())));
    EXPECT_TRUE(e.section->showInVideo()->toggle()->isChecked());
    QStringList words;
    for (const CaptionLine& l : m.captions()) words += l.text.split(u' ', Qt::SkipEmptyParts);
    int heard = 0;
    for (const char* w : {"hello", "world", "this", "is", "a", "test"}) heard += words.contains(w);
    EXPECT_GE(heard, 3) << qPrintable(words.join(u' '));

    // The stage draws the first line where it is spoken: the same moment
    // differs below the middle once "Show in video" is off (by the pointer).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return applied.count() > 0 && m.player().composition(); }, 30000));
    const CaptionLine first = m.captions().front();
    const double at = std::round((first.start + first.end) / 2 * 30) / 30;
    ASSERT_TRUE(seekShown(m.player(), at));
    const QImage drawn = m.player().currentFrame();
    e.inspector->scrollArea()->ensureWidgetVisible(e.section->actionRow());
    TestSupport::spin(50);
    clickAt(centre(e.section->showInVideo()->toggle()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.style().captions; }, 3000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m.player().composition(); }, 3000));
    ASSERT_TRUE(seekShown(m.player(), at));
    const QImage bare = m.player().currentFrame();
    EXPECT_GT(changedBelowMiddle(drawn, bare), 50);
    EXPECT_FALSE(e.section->positionRow()->isVisible());
    if (const char* dir = getenv("FRAMELUX_TEST_ARTIFACTS")) {
        drawn.save(QString(dir) + "/captions-stage-on.png");
        bare.save(QString(dir) + "/captions-stage-off.png");
    }

    std::optional<RecordingTimeline> stored = TimelineStore::load(movie);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->captions, m.captions());
    EXPECT_EQ(stored->captionsLanguage, "en-US");

    // "Edit Captions…" opens the caption editor over this window.
    e.inspector->scrollArea()->ensureWidgetVisible(e.section->editButton());
    TestSupport::spin(50);
    clickAt(centre(e.section->editButton()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return CaptionEditor::showing(e.window) != nullptr; }, 5000));
    CaptionEditor::showing(e.window)->accept();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return CaptionEditor::showing(e.window) == nullptr; }, 5000));
}

TEST(CaptionsSectionX11, LightAndDarkPicturesForALookByEye) {
    REQUIRE_X_SERVER();
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    QDir().mkpath(Paths::historyFolder());
    const QString plain = Paths::historyFolder() + "/Plain.mp4";
    const QString captioned = Paths::historyFolder() + "/Captioned.mp4";
    for (const QString& path : {plain, captioned}) {
        QFile::remove(path);
        QFile::remove(TimelineStore::sidecarPath(path));
        ASSERT_TRUE(makePlayerMovie(path, {640, 360}, 3));
    }
    RecordingTimeline timeline({}, false);
    for (int i = 0; i < 12; ++i) {
        CaptionLine l;
        l.id = QUuid::createUuid();
        l.start = i * 0.25;
        l.end = l.start + 0.25;
        l.text = QStringLiteral("line %1").arg(i + 1);
        timeline.captions.push_back(l);
    }
    TimelineStore::save(timeline, captioned);

    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ThemePalette::follow();
        const QString tone = scheme == Appearance::Scheme::dark ? "dark" : "light";
        {
            Editor e(plain);
            ASSERT_TRUE(e.window && e.section);
            e.model().setTranscribing(true); // "Listening…" with its spinner
            e.showSection();
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/captions-section-listening-%2.png").arg(folder, tone);
            EXPECT_TRUE(e.picture().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
            e.model().setTranscribing(false);
        }
        {
            Editor e(captioned);
            ASSERT_TRUE(e.window && e.section);
            ASSERT_EQ(e.model().captions().size(), 12u);
            StudioStyle style = e.model().style();
            style.captions = true;
            style.captionColor = CaptionColor::yellow;
            e.model().setStyle(style);
            e.showSection();
            TestSupport::spin(300);
            EXPECT_EQ(e.section->editButton()->count(), "12 lines");
            const QString file = QStringLiteral("%1/captions-section-lines-%2.png").arg(folder, tone);
            EXPECT_TRUE(e.picture().save(file));
            const QString window = QStringLiteral("%1/captions-section-window-%2.png").arg(folder, tone);
            EXPECT_TRUE(e.window->grab().save(window));
            std::cout << "saved " << file.toStdString() << " and " << window.toStdString() << "\n";
        }
        ThemePalette::stopFollowing();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inCaptionsSectionX11Test

// The audio section and the export bar in a real editor window on the X
// server: the real pointer on the switches and the slider, Ctrl+E through
// the window system, and pictures of the column, light and dark.

#include "Capture/CaptureTestSupport.h"
#include "Editor/EditorX11TestSupport.h"
#include "Editor/SidebarWidgets.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePalette.h"
#include "Platform/Appearance.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/AudioSection.h"
#include "Recording/VideoEditor/EditorExport.h"
#include "Recording/VideoEditor/ExportBar.h"
#include "Recording/VideoEditor/TimelineCard.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoInspector.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Platform/X11Clients.h"

#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWindow>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <iostream>

namespace inExportBarX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;
using Resolution = VideoEditorModel::Resolution;

namespace {

QString movie() {
    static const QString made = [] {
        const QString path = Paths::historyFolder() + "/Bar.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(makePlayerMovie(path, {640, 360}, 3));
        return path;
    }();
    return made;
}

// A movie whose export takes a few seconds, to look at the bar meanwhile.
QString longMovie() {
    static const QString made = [] {
        const QString path = Paths::historyFolder() + "/Long.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(makePlayerMovie(path, {1280, 720}, 20));
        return path;
    }();
    return made;
}

struct Editor {
    CaptureTest::QuickAccessSpy quickAccess;
    VideoEditorWindow* window = nullptr;
    AudioSection* audio = nullptr;
    ExportBar* bar = nullptr;
    VideoInspector* inspector = nullptr;

    explicit Editor(const QString& file = movie()) {
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
        CaptureTest::freshSettings();
        Defaults::shared().set("showQuickAccess", false);
        Defaults::shared().set("playSound", false);
        VideoEditorWindowController::open(file);
        if (!TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000)) return;
        window = VideoEditorWindowController::windows().back();
        TestSupport::waitUntil([&] {
            return window->isVisible() && window->windowHandle()->isExposed() && window->model().isLoaded() &&
                   !window->model().player().currentFrame().isNull();
        }, 20000);
        inspector = window->findChild<VideoInspector*>();
        audio = window->findChild<AudioSection*>();
        bar = window->findChild<ExportBar*>();
        X11Clients::waitUntilPlaced(window);
    }
    ~Editor() {
        VideoEditorWindowController::closeAll();
        qunsetenv("FRAMELUX_AUDIO_OUTPUT");
    }
    VideoEditorModel& model() const { return window->model(); }
    // Scrolls the inspector to its end, where the audio section is.
    void showAudio() const {
        QScrollBar* bar = inspector->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        TestSupport::spin(50);
    }
};

void clickAt(QPoint at) { xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"}); }
QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

} // namespace

// Mute by the pointer dims and disables Volume and Mono with their values
// kept; the slider's right end reads 200% while the player stays at 100%.
TEST(ExportBarX11, AudioSectionByThePointer) {
    Editor e;
    ASSERT_TRUE(e.window && e.audio && e.bar);
    EXPECT_EQ(e.inspector->section(VideoInspector::Section::audio)->findChild<AudioSection*>(), e.audio);
    e.showAudio();
    InspectorSlider* volume = e.audio->volumeRow();
    const QRectF track = volume->track();
    clickAt(volume->mapToGlobal(QPoint(int(track.right()) + 3, int(track.center().y()))));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().volume() == 2.0; }, 3000)) << e.model().volume();
    EXPECT_EQ(volume->valueText(), "200%");
    EXPECT_EQ(e.model().player().volume(), 1.0);
    clickAt(centre(e.audio->monoRow()->toggle()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().monoAudio(); }, 3000));
    EXPECT_EQ(e.audio->monoRow()->detailText()->text(), "Same sound in both ears");

    clickAt(centre(e.audio->muteRow()->toggle()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().mute(); }, 3000));
    EXPECT_TRUE(e.model().player().isMuted());
    EXPECT_FALSE(volume->isEnabled());
    EXPECT_FALSE(e.audio->monoRow()->isEnabled());
    EXPECT_TRUE(volume->graphicsEffect() && volume->graphicsEffect()->isEnabled());
    clickAt(centre(e.audio->monoRow()->toggle())); // does nothing while muted
    TestSupport::spin(150);
    EXPECT_TRUE(e.model().monoAudio());
    EXPECT_EQ(e.model().volume(), 2.0);

    clickAt(centre(e.audio->muteRow()->toggle()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !e.model().mute(); }, 3000));
    EXPECT_TRUE(volume->isEnabled());
    EXPECT_FALSE(volume->graphicsEffect()->isEnabled());
    EXPECT_EQ(volume->valueText(), "200%");
    EXPECT_TRUE(e.model().monoAudio());
}

// The codec picker rests at sizes without HEVC, keeping its value, with the
// other tooltip; Ctrl+E from anywhere in the window exports once, not again
// while exporting (spinner shown); the size line gains the export's size.
TEST(ExportBarX11, PickersShortcutAndSizeLine) {
    Editor e;
    ASSERT_TRUE(e.window && e.bar);
    QComboBox* codec = e.bar->codecPicker();
    QComboBox* size = e.bar->sizePicker();
    EXPECT_EQ(size->count(), 4);
    EXPECT_EQ(size->itemText(2), "720p");
    EXPECT_EQ(codec->itemText(1), "HEVC (H.265)");
    codec->setCurrentIndex(1);
    emit codec->activated(1);
    ASSERT_EQ(e.model().codec(), RecordingCodec::hevc);
    EXPECT_TRUE(codec->isEnabled());
    EXPECT_EQ(codec->toolTip(), "HEVC files are roughly 40% smaller");
    for (int i : {2, 3, 1, 0}) {
        size->setCurrentIndex(i);
        emit size->activated(i);
        const bool hevc = i < 2;
        EXPECT_EQ(e.model().resolution(), VideoEditorModel::allResolutions()[size_t(i)]);
        EXPECT_EQ(codec->isEnabled(), hevc) << i;
        EXPECT_EQ(codec->toolTip(), hevc ? "HEVC files are roughly 40% smaller"
                                         : "HEVC starts at 1080p. Smaller sizes export as H.264");
        EXPECT_EQ(codec->currentIndex(), 1);
    }
    e.model().setCodec(RecordingCodec::h264);

    const QString source = "Source " + EditorExport::byteCount(QFileInfo(movie()).size());
    EXPECT_EQ(e.bar->sizeLine(), source);
    QStringList seen;
    EditorExport::setObserver([&](const QString& m) { seen << m; });
    e.window->activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.window->isActiveWindow(); }, 5000));
    e.window->findChild<TimelineCard*>()->setFocus();
    xdotool({"key", "ctrl+e"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().isExporting(); }, 5000));
    EXPECT_TRUE(e.bar->spinner()->isVisible());
    EXPECT_FALSE(e.bar->actionRow()->isEnabled());
    EXPECT_FALSE(e.bar->exportButton()->isEnabled());
    // A second Ctrl+E while it exports does nothing. Sent from here, it
    // surely comes while this short export runs (a key through the X server
    // can come after its end).
    ASSERT_TRUE(e.model().isExporting());
    QTest::keyClick(e.window->findChild<TimelineCard*>(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.contains(QString("toast:Video exported: ") +
                                                                  EditorExport::byteCount(e.model().exportedBytes().value_or(-1)) +
                                                                  " (was " + EditorExport::byteCount(e.model().sourceBytes()) + ")"); },
                                       60000))
        << seen.join(" | ").toStdString();
    EditorExport::setObserver({});
    EXPECT_EQ(seen.count("usage:video.export"), 1);
    EXPECT_FALSE(e.bar->spinner()->isVisible());
    EXPECT_TRUE(e.bar->actionRow()->isEnabled());
    EXPECT_EQ(e.bar->sizeLine(), source + " · exported " + EditorExport::byteCount(*e.model().exportedBytes()));
}

// A recording as the recorder leaves it in studio mode: sound, and a
// sidecar with clicks and caption lines (the pointer and captions sections
// show their full rows).
QString studioMovie() {
    static const QString made = [] {
        const QString path = Paths::historyFolder() + "/Spoken.mp4";
        QDir().mkpath(Paths::historyFolder());
        EXPECT_TRUE(makePlayerMovie(path, {1280, 720}, 6, "beeps"));
        RecordingTimeline timeline;
        timeline.studio = true;
        timeline.clicks = {{1.0, 0.4, 0.4}, {3.0, 0.6, 0.5}};
        timeline.captions = {{QUuid::createUuid(), 0.5, 2.0, "Here is the first line"},
                             {QUuid::createUuid(), 2.5, 4.0, "and here the second one"}};
        timeline.captionsLanguage = "en-US";
        TimelineStore::save(timeline, path);
        return path;
    }();
    return made;
}

// The editor's first window in a fresh process: the wheel over the
// inspector scrolls to its end, where Volume and Mono lie wholly in view
// and take real clicks.
void wheelReachesVolumeAndMono(const QString& file) {
    Editor e(file);
    ASSERT_TRUE(e.window && e.audio && e.inspector);
    QScrollArea* scroll = e.inspector->scrollArea();
    QWidget* viewport = scroll->viewport();
    QScrollBar* bar = scroll->verticalScrollBar();
    xdotool(EditorX11Test::at(centre(viewport)));
    // Down by the wheel until the list stops moving.
    int last = -1;
    for (int round = 0; round < 40 && bar->value() != last; ++round) {
        last = bar->value();
        xdotool({"click", "--repeat", "3", "--delay", "20", "5"});
        int seen = -1;
        TestSupport::waitUntil([&] {
            const bool still = bar->value() == seen;
            seen = bar->value();
            return still;
        }, 1000);
        TestSupport::spin(100);
    }
    const QRect shown(viewport->mapToGlobal(QPoint()), viewport->size());
    for (QWidget* row : {static_cast<QWidget*>(e.audio->volumeRow()), static_cast<QWidget*>(e.audio->monoRow())}) {
        const QRect at(row->mapToGlobal(QPoint()), row->size());
        EXPECT_TRUE(shown.contains(at)) << "row at y " << at.top() << ".." << at.bottom() << ", list shown "
                                        << shown.top() << ".." << shown.bottom() << ", scrolled " << bar->value()
                                        << " of " << bar->maximum();
    }
    InspectorSlider* volume = e.audio->volumeRow();
    const QRectF track = volume->track();
    clickAt(volume->mapToGlobal(QPoint(int(track.right()) + 3, int(track.center().y()))));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.model().volume() == 2.0; }, 3000)) << e.model().volume();
    clickAt(centre(e.audio->monoRow()->toggle()));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return e.model().monoAudio(); }, 3000));
}

TEST(ExportBarX11, FirstOpenWheelReachesVolumeAndMono) { wheelReachesVolumeAndMono(movie()); }
TEST(ExportBarX11, FirstOpenOfAStudioRecordingWheelReachesVolumeAndMono) { wheelReachesVolumeAndMono(studioMovie()); }

// While a real export runs (started by a click on Export Video), the codec
// picker above the dimmed button looks as it did before: nothing of the
// button is drawn over it, light and dark.
TEST(ExportBarX11, ExportDrawsNothingOverTheCodecPicker) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QString name = scheme == Appearance::Scheme::dark ? "dark" : "light";
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ThemePalette::follow();
        {
            Editor e(longMovie());
            ASSERT_TRUE(e.window && e.bar);
            QComboBox* codec = e.bar->codecPicker();
            const QRect area = QRect(codec->mapTo(e.window, QPoint()), codec->size()).adjusted(-4, -4, 4, 4);
            auto grab = [&] {
                return e.window->screen()
                    ->grabWindow(e.window->winId(), area.x(), area.y(), area.width(), area.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            };
            const QImage before = grab();
            clickAt(centre(e.bar->exportButton()));
            ASSERT_TRUE(TestSupport::waitUntil([&] { return e.model().isExporting(); }, 5000));
            ASSERT_TRUE(TestSupport::waitUntil([&] { return e.bar->spinner()->isVisible(); }));
            // Every picture taken while it exports, from its first repaint on.
            int pictures = 0, worst = 0;
            QImage worstPicture;
            TestSupport::spin(100);
            while (e.model().isExporting() && pictures < 20) {
                const QImage during = grab();
                if (!e.model().isExporting()) break;
                ++pictures;
                int changed = 0;
                for (int y = 0; y < during.height(); ++y)
                    for (int x = 0; x < during.width(); ++x) {
                        const QRgb a = before.pixel(x, y), b = during.pixel(x, y);
                        if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                std::abs(qBlue(a) - qBlue(b)) > 24)
                            ++changed;
                    }
                if (changed > worst || worstPicture.isNull()) {
                    worst = changed;
                    worstPicture = during;
                }
                TestSupport::spin(50);
            }
            ASSERT_GT(pictures, 0) << "the export ended before a picture of it";
            before.save(folder + "/export-codec-before-" + name + ".png");
            worstPicture.save(folder + "/export-codec-during-" + name + ".png");
            std::cout << "saved " << (folder + "/export-codec-during-" + name + ".png").toStdString() << "\n";
            EXPECT_EQ(worst, 0) << name.toStdString() << ": " << worst << " pixels of the codec picker changed";
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !e.model().isExporting(); }, 120000));
        }
        ThemePalette::stopFollowing();
        Appearance::setCurrent(nullptr);
    }
}

TEST(ExportBarX11, LightAndDarkPicturesForALookByEye) {
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    for (auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        FakeAppearance appearance(scheme);
        Appearance::setCurrent(&appearance);
        ThemePalette::follow(); // the plain controls' palette, as the app has it
        {
            Editor e;
            ASSERT_TRUE(e.window && e.inspector);
            e.model().setMute(true);
            e.model().setExportedBytes(1'500'000);
            e.model().setExporting(true);
            e.showAudio();
            TestSupport::spin(300);
            const QString file = QStringLiteral("%1/export-bar-%2.png")
                                     .arg(folder, scheme == Appearance::Scheme::dark ? "dark" : "light");
            EXPECT_TRUE(e.window->grab().save(file));
            std::cout << "saved " << file.toStdString() << "\n";
            e.model().setExporting(false);
        }
        ThemePalette::stopFollowing();
        Appearance::setCurrent(nullptr);
    }
}

} // namespace inExportBarX11Test

// An area recording after its countdown, on the X server with the real
// recorder, over a program too busy to repaint promptly: the movie starts
// with what lies beneath the countdown, never with the countdown itself.

#include "Capture/CaptureCoordinator.h"
#include "Capture/RecordCommands.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Recording/RecordingTestSupport.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

namespace inCountdownRecordingX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;

namespace {

ScreenRecorder& recorder() { return CaptureCoordinator::shared().recorder(); }
bool settled() { return recorder().state() == State::idle && !RecordCommands::starting(); }

QStringList movies() { return QDir(Paths::historyFolder()).entryList({"*.mov", "*.mp4"}, QDir::Files); }

// The mean colour of the centre 40 × 40 pixels of each of the first
// `count` frames.
std::vector<QColor> centres(const QString& movie, int count) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", QString::number(count), "-vf",
                       "crop=40:40:(iw-40)/2:(ih-40)/2,scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24",
                       "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<QColor> colours;
    for (qsizetype i = 0; i + 2 < raw.size(); i += 3)
        colours.emplace_back(quint8(raw[i]), quint8(raw[i + 1]), quint8(raw[i + 2]));
    return colours;
}

} // namespace

TEST(CountdownRecordingX11, NoFrameShowsTheCountdown) {
    REQUIRE_X_SERVER();
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    const char* keys[] = {"recCountdown", "recShowHUD", "recMic", "recSystemAudio", "recShowCursor",
                          "recShowClicks", "recShowKeystrokes", "recFPS", "showQuickAccess", "copyToClipboard",
                          "captureSound", "autoSaveToDisk"};
    d.set("recCountdown", 1);
    d.set("recShowHUD", false);
    d.set("recMic", false);
    d.set("recSystemAudio", false);
    d.set("recShowCursor", false);
    d.set("recShowClicks", false);
    d.set("recShowKeystrokes", false);
    d.set("recFPS", 30);
    d.set("showQuickAccess", false);
    d.set("copyToClipboard", false);
    d.set("captureSound", false);
    d.set("autoSaveToDisk", false);

    // A busy program's window where the countdown shows, in the middle of
    // the screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint middle = screen->geometry().center();
    const QColor beneath(0x14, 0x8c, 0x3c);
    TestSupport::Child busy;
    busy.process.start(TestSupport::binFolder() + "/framelux_busy_window",
                       {"--stall", "300", "--colour", beneath.name(), "--rect",
                        QStringLiteral("%1,%2,400,300").arg(middle.x() - 200).arg(middle.y() - 150)});
    ASSERT_TRUE(busy.process.waitForStarted(5000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return busy.process.readAllStandardOutput().contains("ready"); }, 20000));

    const DisplayInfo display = primaryDisplay();
    const QRectF area(middle.x() - 160 - display.frame.x(), middle.y() - 120 - display.frame.y(), 320, 240);
    const QStringList before = movies();
    awaitVoid(RecordCommands::startArea(area, display, screen, false), 30000);
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::recording; }, 20000));
    TestSupport::spin(1500); // the length of the recording
    CaptureCoordinator::shared().stopRecording();
    ASSERT_TRUE(TestSupport::waitUntil(settled, 30000));
    QString movie;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const QString& m : movies())
            if (!before.contains(m)) movie = Paths::historyFolder() + "/" + m;
        return !movie.isEmpty();
    }, 20000));

    const std::vector<QColor> frames = centres(movie, 10);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const QColor c = frames[i];
        EXPECT_TRUE(std::abs(c.red() - beneath.red()) < 24 && std::abs(c.green() - beneath.green()) < 24 &&
                    std::abs(c.blue() - beneath.blue()) < 24)
            << "frame " << i << " shows " << c.name().toStdString() << " where the busy window is";
    }
    for (const char* key : keys) d.remove(key);
}

} // namespace inCountdownRecordingX11Test

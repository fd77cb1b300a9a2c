// The GIF of a recording with the studio look: made from the recorded
// movie in the studio style and delivered to the History, the recording
// delivered as a movie when the GIF fails, and recovered as a movie after
// a crash while rendering.

#include "Platform/AwaitTask.h"
#include "Platform/Defaults.h"
#include "Platform/MovieDecoder.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Recording/ScreenRecorder.h"
#include "Recording/StudioGIF.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPalette>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace inStudioGIFX11Test {

using namespace RecordingTest;

namespace {

// Every toast shown while it is installed, in order.
struct ToastLog : QObject {
    QStringList shown;
    ToastLog() { qApp->installEventFilter(this); }
    ~ToastLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        // A toast is a window that lets clicks through and names its text.
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w->isWindow() && w->windowFlags().testFlag(Qt::WindowTransparentForInput) &&
            !w->accessibleName().isEmpty())
            shown << w->accessibleName();
        return false;
    }
};

void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

QStringList history(const QStringList& patterns) { return QDir(Paths::historyFolder()).entryList(patterns, QDir::Files); }

QString added(const QStringList& patterns, const QStringList& before) {
    for (const QString& f : history(patterns))
        if (!before.contains(f)) return Paths::historyFolder() + "/" + f;
    return {};
}

bool inProgressEmpty() {
    return QDir(Paths::inProgressFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}
QStringList temporaryMedia() {
    return QDir(Paths::mediaTempFolder()).entryList({"framelux-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Studio GIF recordings of the whole screen, small and quick to render,
// while it lives.
struct StudioPreferences {
    static constexpr const char* kKeys[] = {"recCountdown", "recShowHUD", "recShowClicks", "recShowKeystrokes",
                                            "recSystemAudio", "recMic", "recStudio", "recFPS", "gifMaxWidth",
                                            "gifFPS", "showQuickAccess", "copyToClipboard", "captureSound",
                                            "autoSaveToDisk"};
    explicit StudioPreferences(int gifMaxWidth = 480) {
        Prefs::registerDefaults();
        Defaults& d = Defaults::shared();
        for (const char* off : {"recShowHUD", "recShowClicks", "recShowKeystrokes", "recSystemAudio", "recMic",
                                "showQuickAccess", "copyToClipboard", "captureSound", "autoSaveToDisk"})
            d.set(off, false);
        d.set("recCountdown", 0);
        d.set("recStudio", true);
        d.set("recFPS", 15);
        d.set("gifMaxWidth", gifMaxWidth);
        d.set("gifFPS", 10);
        d.flush();
    }
    ~StudioPreferences() {
        for (const char* key : kKeys) Defaults::shared().remove(key);
        Defaults::shared().flush();
    }
};

// A red square on screen, far from where the test clicks.
struct RedSquare : QWidget {
    static constexpr QRect kPlace{200, 200, 300, 300};
    RedSquare() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::red);
        setPalette(p);
        setGeometry(kPlace);
        show();
        TestSupport::waitUntil([this] { return isVisible(); }, 3000);
        TestSupport::spin(200);
    }
};

int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++n;
        }
    return n;
}

// The pictures a GIF shows, one per stored frame, through ImageMagick.
std::vector<QImage> shownFrames(const QString& gif) {
    const QString dir = TestSupport::home() + "/shown";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QProcess::execute("convert", {gif, "-coalesce", dir + "/f_%04d.png"});
    std::vector<QImage> out;
    for (const QString& name : QDir(dir).entryList({"f_*.png"}, QDir::Files, QDir::Name))
        out.push_back(QImage(dir + "/" + name).convertToFormat(QImage::Format_RGB32));
    QDir(dir).removeRecursively();
    return out;
}

// Decoders whose frames cannot be read, for the files in the InProgress
// folder, so that the studio render of a recording fails.
struct FailingDecoder : MovieFixtures::PassingDecoder {
    std::optional<DecodedFrame> next() override { throw AppError("FakeDecoder", 7, "The frames cannot be read"); }
    std::optional<DecodedFrame> frameAt(double) override { return next(); }
};

} // namespace

TEST(StudioGIFX11, AStudioGIFIsStyledZoomedOnClicksAndDelivered) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"xdotool", "convert"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed";
    PulseServer pulse(false);
    const StudioPreferences preferences;
    const RedSquare square;
    const QStringList before = history({"*"});
    LinkedApp app;
    ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
    xdotool({"mousemove", "1400", "700"});
    openLink("framelux://record?mode=screen&gif=1");
    ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 15000)) << app.log.constData();
    TestSupport::spin(1500);
    xdotool({"mousemove", "1500", "800", "click", "1"});
    TestSupport::spin(1200);
    xdotool({"mousemove", "1600", "850", "click", "1"});
    TestSupport::spin(2500);
    openLink("framelux://record?mode=screen&gif=1"); // the toggle stops
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !added({"*.gif"}, before).isEmpty(); }, 180000))
        << app.log.constData();
    const QString gif = added({"*.gif"}, before);
    EXPECT_EQ(added({"*.mov", "*.mp4"}, before), QString()) << "only the GIF is delivered";
    EXPECT_FALSE(QFile::exists(TimelineStore::sidecarPath(gif)));
    EXPECT_TRUE(TestSupport::waitUntil(inProgressEmpty, 5000));
    EXPECT_EQ(temporaryMedia(), QStringList());

    const std::vector<QImage> frames = shownFrames(gif);
    ASSERT_GT(frames.size(), 10u);
    const QImage& first = frames.front();
    EXPECT_LE(std::max(first.width(), first.height()), 480);
    EXPECT_EQ(first.size(), QSize(480, 270));
    // The backdrop around the screen: the corners show it as the studio
    // draws it (the scene is twice the GIF's size).
    const QImage backdrop = *StudioGIF::style().backgroundImage(QSizeF(960, 540));
    for (const QPoint at : {QPoint(3, 3), QPoint(476, 3), QPoint(3, 266), QPoint(476, 266)})
        EXPECT_LE(MovieFixtures::colourDistance(first.pixelColor(at), backdrop.pixelColor(at * 2)), 40)
            << at.x() << "," << at.y();
    // The red square shows unzoomed first; zoomed toward the clicks far
    // from it, it leaves the view.
    const int unzoomed = redPixels(first);
    EXPECT_GT(unzoomed, 500);
    int least = unzoomed;
    for (const QImage& f : frames) least = std::min(least, redPixels(f));
    EXPECT_LT(least, unzoomed / 4);
}

TEST(StudioGIFX11, AFailedGIFDeliversTheRecordingAsAMovie) {
    REQUIRE_X_SERVER();
    RecorderFeatures::install();
    ToastLog toasts;
    ScreenRecorder recorder;
    RecordingOptions o = quietRecordingOptions();
    o.fps = 15;
    o.systemAudio = false;
    o.microphone = false;
    o.studio = true;
    o.gifMaxWidth = 320;
    const QStringList before = history({"*"});
    const MovieFixtures::WrappedDecoders<FailingDecoder> failing(
        [](const QString& path) { return path.startsWith(Paths::inProgressFolder()); });
    awaitVoid(recorder.start(ScreenRecorder::Source::ofDisplay(primaryDisplay(), QRectF(0, 0, 640, 480)), true, {}, o));
    TestSupport::spin(1500);
    const std::optional<QString> delivered = awaitTask(recorder.stopAndWait(), 120000);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered->endsWith(".mov") || delivered->endsWith(".mp4")) << delivered->toStdString();
    EXPECT_EQ(*delivered, added({"*"}, before));
    EXPECT_TRUE(TimelineStore::load(*delivered).has_value()) << "the movie keeps its timeline";
    // The export's own sentence, its domain and code after it.
    EXPECT_TRUE(toasts.shown.contains("GIF failed: The frames cannot be read [FakeDecoder 7]"))
        << toasts.shown.join('|').toStdString();
    EXPECT_TRUE(inProgressEmpty());
    EXPECT_EQ(temporaryMedia(), QStringList());
}

TEST(StudioGIFX11, AnAppKilledWhileRenderingRecoversTheRecordingAsAMovie) {
    REQUIRE_X_SERVER();
    const StudioPreferences preferences(1200); // long enough a render to be caught in it
    const QStringList before = history({"*"});
    {
        LinkedApp app;
        ASSERT_TRUE(app.waitUntilListening()) << app.log.constData();
        openLink("framelux://record?mode=screen&gif=1");
        ASSERT_TRUE(TestSupport::waitUntil([] { return RecoveryFiles::readMarker().has_value(); }, 15000))
            << app.log.constData();
        TestSupport::spin(3000);
        openLink("framelux://record?mode=screen&gif=1");
        // The styled movie being written: the render is under way.
        ASSERT_TRUE(TestSupport::waitUntil([] { return !temporaryMedia().isEmpty(); }, 60000)) << app.log.constData();
        app.process.kill(); // SIGKILL
        app.process.waitForFinished(5000);
    }
    ASSERT_TRUE(RecoveryFiles::readMarker()) << "the marker stays until the GIF is delivered";
    LinkedApp next;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !added({"*.mov", "*.mp4"}, before).isEmpty(); }, 60000))
        << next.log.constData();
    EXPECT_TRUE(next.waitForLog("recovered an interrupted recording of", 5000)) << next.log.constData();
    EXPECT_EQ(added({"*.gif"}, before), QString());
    EXPECT_TRUE(TestSupport::waitUntil(inProgressEmpty, 10000));
    EXPECT_EQ(temporaryMedia(), QStringList());
}

} // namespace inStudioGIFX11Test

// Area recordings on the real app, started by the real shortcuts and an
// area dragged with the real pointer: the app's own windows (a video editor
// open over the area, another opened while it records) never appear in the
// GIF or the movie, which show the program beneath; and the first GIF after
// a movie of the whole screen shows that area, records it on Return and
// takes a new one from a drag.

#include "Agent/AgentSocket.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Platform/X11Clients.h"
#include "Recording/RecordingOptions.h"
#include "Recording/RecordingTestSupport.h"
#include "Settings/Prefs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

namespace inRecordingAreaX11Test {

using namespace RecordingTest;
using X11Clients::run;

namespace {

const QString kEditorTitle = QStringLiteral("Framelux · Video Editor");
const QColor kBeneath(0, 192, 0); // the xterm's background

void preferences() {
    Prefs::registerDefaults();
    Defaults& d = Defaults::shared();
    d.set("onboarded", true);
    d.set("recCountdown", 0);
    d.set("recShowHUD", true);
    d.set("recSystemAudio", false);
    d.set("recMic", false);
    d.set("recShowCursor", false);
    d.set("recShowClicks", false);
    d.set("recShowKeystrokes", false);
    d.set("recMaxResolution", "hd");
    d.set("showQuickAccess", false);
    d.set("copyToClipboard", false);
    d.set("captureSound", false);
    d.set("autoSaveToDisk", false);
    d.flush();
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
}

// The real framelux in the background, up to its shortcuts (registered
// before the agent socket is made).
struct App : TestSupport::RunningApp {
    bool ready() {
        return TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 20000);
    }
    qint64 pid() const { return process.processId(); }
};

QStringList visibleIds(const QStringList& search) {
    return run("xdotool", QStringList{"search", "--all", "--onlyvisible"} + search).split('\n', Qt::SkipEmptyParts);
}

// Whether the overlay is up and takes the keys: it holds the input focus,
// which it takes once its key handling is in place.
bool overlayTakesKeys(qint64 pid) {
    const QString focus = run("xdotool", {"getwindowfocus"}).trimmed();
    for (const QString& id : visibleIds({"--pid", QString::number(pid), "--name", "^Framelux selection$"}))
        if (id == focus && X11Clients::xwininfoRect(id.toUInt()).width() >= 1000) return true;
    return false;
}

bool barShown() { return !visibleIds({"--name", "^Recording controls$"}).isEmpty(); }

// How many of the app's recordings have had a frame: a recording stopped
// before its first frame keeps nothing, and a busy machine's first frame
// can come after the bar shows.
int firstFrames(const TestSupport::RunningApp& app) { return int(app.log.count("the recording's first frame arrived")); }

QStringList editors() { return visibleIds({"--name", "^" + kEditorTitle + "$"}); }

void key(const QString& combo) { run("xdotool", {"key", combo}); }

// A drag with the real pointer, in steps as a hand makes it.
void drag(QPoint from, QPoint to) {
    const auto n = [](int v) { return QString::number(v); };
    run("xdotool", {"mousemove", n(from.x()), n(from.y()), "mousedown", "1"});
    const QPoint mid = (from + to) / 2;
    run("xdotool", {"mousemove", n(mid.x()), n(mid.y())});
    run("xdotool", {"mousemove", n(to.x()), n(to.y())});
    run("xdotool", {"mouseup", "1"});
}

QStringList recordings(const QString& pattern) { return QDir(Paths::historyFolder()).entryList({pattern}, QDir::Files); }

// The file matching `pattern` that came to the History after `before`.
QString awaitNew(const QString& pattern, const QStringList& before, int timeoutMs = 60000) {
    QString found;
    TestSupport::waitUntil(
        [&] {
            // Complete: its first stream can be read.
            for (const QString& f : recordings(pattern))
                if (!before.contains(f) && !streams(Paths::historyFolder() + "/" + f).isEmpty())
                    found = Paths::historyFolder() + "/" + f;
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

// Every frame of a GIF, or four frames a second of a movie, decoded by ffmpeg.
std::vector<QImage> framesOf(const QString& file, const QString& name) {
    const QString dir = TestSupport::home() + "/frames-" + name;
    QDir().mkpath(dir);
    QStringList args{"-v", "error", "-i", file};
    if (!file.endsWith(".gif")) args << "-vf" << "fps=4";
    args << "-vsync" << "0" << dir + "/f%04d.png";
    QProcess::execute("ffmpeg", args);
    std::vector<QImage> frames;
    for (const QString& f : QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name)) frames.emplace_back(dir + "/" + f);
    return frames;
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The share of a frame's pixels that show the program beneath.
double beneathShare(const QImage& frame) {
    if (frame.isNull()) return 0;
    qint64 hits = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) hits += near(frame.pixelColor(x, y), kBeneath, 40);
    return double(hits) / (double(frame.width()) * frame.height());
}

QSize sizeOf(const QString& file) {
    const QJsonArray s = streams(file);
    if (s.isEmpty()) return {};
    return QSize(s[0]["width"].toInt(), s[0]["height"].toInt());
}

QImage screenshot() {
    const QString file = TestSupport::home() + "/screen.png";
    QFile::remove(file);
    QProcess::execute("import", {"-window", "root", file});
    return QImage(file);
}

} // namespace

// A video editor open over an xterm: the area chosen beneath it is what the
// GIF (Shift+Super+0) and the movie (Ctrl+Shift+0) show, with no pixel of
// the editor, nor of a second editor opened while the GIF records.
TEST(RecordingAreaX11, OwnWindowsStayOutOfGIFAndMovie) {
    REQUIRE_X_SERVER();
    preferences();
    const QString clip = TestSupport::home() + "/clip.mp4";
    ASSERT_TRUE(MovieFixtures::makePlayerMovie(clip, {640, 360}, 4, "none"));
    X11Clients::Clients clients;
    clients.start("xterm", {"-bg", kBeneath.name(), "-T", "Beneath", "-geometry", "100x40+600+300", "-e", "sleep",
                            "600"});
    const auto xterm = X11Clients::waitForWindow("Beneath", 15000);
    ASSERT_TRUE(xterm);
    // Inside the xterm's text area, clear of its title bar and text cursor.
    const QRect area = xterm->frame.toRect().adjusted(60, 80, -60, -40);
    ASSERT_GE(area.width(), 300);
    ASSERT_GE(area.height(), 300);

    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    ASSERT_EQ(QProcess::execute(TestSupport::binFolder() + "/framelux", {clip}), 0);
    ASSERT_TRUE(TestSupport::waitUntil([] { return editors().size() == 1; }, 20000)) << app.log.constData();
    const QString editor = editors().front();
    run("xdotool", {"windowmove", "--sync", editor, QString::number(area.x() - 120), QString::number(area.y() - 90)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return X11Clients::xwininfoRect(editor.toUInt()).contains(area); }, 10000));
    // The editor covers the area on screen, in front of the xterm (openbox
    // may map a window that opens while another has the focus beneath it)
    // and drawn at its new place.
    run("xdotool", {"windowactivate", "--sync", editor});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return beneathShare(screenshot().copy(area)) < 0.2; }, 10000));

    // GIF: the overlay shows the screen without our windows; the drag
    // starts the recording.
    QStringList before = recordings("*.gif");
    key("shift+super+0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayTakesKeys(app.pid()); }, 15000)) << app.log.constData();
    int counted = firstFrames(app);
    drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
    ASSERT_TRUE(TestSupport::waitUntil(barShown, 15000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrames(app) > counted; }, 15000)) << app.log.constData();
    // The editor is back over the area while it records, and a second one
    // opens over it.
    ASSERT_EQ(QProcess::execute(TestSupport::binFolder() + "/framelux", {clip}), 0);
    ASSERT_TRUE(TestSupport::waitUntil([] { return editors().size() == 2; }, 20000)) << app.log.constData();
    QImage whileRecording;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return beneathShare((whileRecording = screenshot()).copy(area)) < 0.2; }, 10000));
    TestSupport::spin(1500); // the recording's length
    key("shift+super+0");
    const QString gif = awaitNew("*.gif", before);
    ASSERT_FALSE(gif.isEmpty()) << app.log.constData();
    const std::vector<QImage> gifFrames = framesOf(gif, "gif");
    ASSERT_FALSE(gifFrames.empty());
    // The screen while it recorded and the GIF's first and last frames, for
    // a look by eye.
    const QString folder = qEnvironmentVariable("FRAMELUX_TEST_ARTIFACTS", TestSupport::home());
    QDir().mkpath(folder);
    EXPECT_TRUE(whileRecording.save(folder + "/recording-screen-while-recording.png"));
    EXPECT_TRUE(gifFrames.front().save(folder + "/recording-gif-first-frame.png"));
    EXPECT_TRUE(gifFrames.back().save(folder + "/recording-gif-last-frame.png"));
    for (size_t i = 0; i < gifFrames.size(); ++i)
        EXPECT_GT(beneathShare(gifFrames[i]), 0.97) << "GIF frame " << i << " of " << gifFrames.size() << " shows our windows";

    // Movie: the previous area is offered; Return records it.
    before = recordings("*.mov");
    key("ctrl+shift+0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayTakesKeys(app.pid()); }, 15000)) << app.log.constData();
    counted = firstFrames(app);
    key("Return");
    ASSERT_TRUE(TestSupport::waitUntil(barShown, 15000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrames(app) > counted; }, 15000)) << app.log.constData();
    TestSupport::spin(1500);
    key("ctrl+shift+0");
    const QString movie = awaitNew("*.mov", before);
    ASSERT_FALSE(movie.isEmpty()) << app.log.constData();
    EXPECT_EQ(sizeOf(movie), QSize(area.width() & ~1, area.height() & ~1));
    const std::vector<QImage> movieFrames = framesOf(movie, "movie");
    ASSERT_FALSE(movieFrames.empty());
    for (size_t i = 0; i < movieFrames.size(); ++i)
        EXPECT_GT(beneathShare(movieFrames[i]), 0.97) << "movie frame " << i << " shows our windows";
}

// Return with nothing drawn records the whole screen as a movie; the next
// GIF shows that area framed inside the screen's edges, records it on
// Return, and a drag inside it takes a new area.
TEST(RecordingAreaX11, FirstGIFAfterAWholeScreenMovie) {
    REQUIRE_X_SERVER();
    preferences();
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    run("xdotool", {"mousemove", "960", "540"});

    const QStringList movies = recordings("*.mov");
    key("ctrl+shift+0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayTakesKeys(app.pid()); }, 15000)) << app.log.constData();
    int counted = firstFrames(app);
    key("Return");
    ASSERT_TRUE(TestSupport::waitUntil(barShown, 15000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrames(app) > counted; }, 15000)) << app.log.constData();
    TestSupport::spin(500);
    key("ctrl+shift+0");
    ASSERT_FALSE(awaitNew("*.mov", movies).isEmpty()) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !barShown(); }, 10000));

    // The whole screen is the previous area: its frame shows inside the
    // screen's edges (the middle of each edge, clear of the handles).
    QStringList gifs = recordings("*.gif");
    key("shift+super+0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayTakesKeys(app.pid()); }, 15000)) << app.log.constData();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const auto framed = [&](const QImage& s) {
        const auto whiteIn = [&](QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (near(s.pixelColor(x, y), Qt::white, 80)) return true;
            return false;
        };
        const int w = s.width(), h = s.height();
        return whiteIn(QRect(2, h / 4, 6, 1)) && whiteIn(QRect(w - 8, h / 4, 6, 1)) &&
               whiteIn(QRect(w / 4, 2, 1, 6)) && whiteIn(QRect(w / 4, h - 8, 1, 6));
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return framed(screenshot()); }, 5000))
        << "the previous area is not shown";
    counted = firstFrames(app);
    key("Return");
    ASSERT_TRUE(TestSupport::waitUntil(barShown, 15000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrames(app) > counted; }, 15000)) << app.log.constData();
    TestSupport::spin(500);
    key("shift+super+0");
    QString gif = awaitNew("*.gif", gifs);
    ASSERT_FALSE(gif.isEmpty()) << app.log.constData();
    const RecordingOptions options = RecordingOptions::fromPreferences();
    EXPECT_EQ(sizeOf(gif), RecordingMath::gifFrameSize(QSizeF(screen), 1, options.gifMaxWidth, options.gifQuality));

    // A drag inside it takes a new area, which Return records.
    ASSERT_TRUE(TestSupport::waitUntil([] { return !barShown(); }, 10000));
    gifs = recordings("*.gif");
    key("shift+super+0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overlayTakesKeys(app.pid()); }, 15000)) << app.log.constData();
    drag({300, 300}, {700, 600});
    counted = firstFrames(app);
    key("Return");
    ASSERT_TRUE(TestSupport::waitUntil(barShown, 15000)) << app.log.constData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return firstFrames(app) > counted; }, 15000)) << app.log.constData();
    TestSupport::spin(500);
    key("shift+super+0");
    gif = awaitNew("*.gif", gifs);
    ASSERT_FALSE(gif.isEmpty()) << app.log.constData();
    EXPECT_EQ(sizeOf(gif), QSize(400, 300));
}

} // namespace inRecordingAreaX11Test

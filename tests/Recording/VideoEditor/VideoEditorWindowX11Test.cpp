// Video editor windows on a real X server under its window manager: opened
// by a second `framelux` with the movie's path, as the X server and the
// window manager see them (title, size, centre, minimum size, one window
// per open, closing one); and in this process, the Studio badge clicked by
// the real pointer and the inspector's width at the smallest size.

#include "Agent/AgentSocket.h"
#include "Editor/EditorX11TestSupport.h"
#include "Platform/Defaults.h"
#include "Platform/MovieFixtures.h"
#include "Platform/Paths.h"
#include "Recording/MoviePlayer.h"
#include "Recording/PlayerView.h"
#include "Recording/Timeline/TimelineStore.h"
#include "Recording/VideoEditor/VideoEditorView.h"
#include "Recording/VideoEditor/VideoStage.h"
#include "Recording/VideoEditorModel.h"
#include "Recording/VideoEditorWindow.h"
#include "Main/ThemeViews.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <gtest/gtest.h>

namespace inVideoEditorWindowX11Test {

using namespace MovieFixtures;
using EditorX11Test::xdotool;

namespace {

const QString kTitle = QStringLiteral("Framelux · Video Editor");

QString run(const QString& program, const QStringList& args) { return TestSupport::output(program, args); }

// A 4 s movie in History with a studio sidecar, made once.
QString movie() {
    static const QString made = [] {
        QDir().mkpath(Paths::historyFolder());
        const QString path = Paths::historyFolder() + "/Window.mp4";
        EXPECT_TRUE(makePlayerMovie(path, {640, 360}, 4, "none"));
        RecordingTimeline studio;
        studio.studio = true;
        studio.clicks = {{1.0, 0.4, 0.4}};
        TimelineStore::save(studio, path);
        return path;
    }();
    return made;
}

// The real framelux, started in the background without sound output, up
// to its agent socket.
struct App : TestSupport::RunningApp {
    static void prepare() {
        Defaults::shared().set("onboarded", true);
        Defaults::shared().flush();
        qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    }
    bool ready() {
        return TestSupport::waitUntil([] { return QFileInfo::exists(AgentSocket::path()); }, 15000) &&
               waitForLog("activation policy", 5000);
    }
};

// A second framelux handing its arguments to the running one.
bool send(const QStringList& args) {
    QProcess second;
    second.start(TestSupport::binFolder() + "/framelux", args);
    return second.waitForFinished(10000) && second.exitCode() == 0;
}

QRect geometryOf(const QString& id) {
    const QString info = run("xwininfo", {"-id", id});
    auto value = [&](const char* key) {
        return QRegularExpression(QString::fromLatin1(key) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

QStringList editorWindows() {
    return run("xdotool", {"search", "--onlyvisible", "--name", "^" + kTitle + "$"}).split('\n', Qt::SkipEmptyParts);
}

bool waitForWindows(int n) {
    return TestSupport::waitUntil([n] {
        const QStringList ids = editorWindows();
        return ids.size() == n && geometryOf(ids.back()).width() > 0;
    }, 20000);
}

QRect screenRect() {
    const auto m = QRegularExpression("dimensions:\\s+(\\d+)x(\\d+)").match(run("xdpyinfo", {}));
    return QRect(0, 0, m.captured(1).toInt(), m.captured(2).toInt());
}

// Alt+F4 to the window manager, as a user closes a window.
void closeWindow(const QString& id) {
    run("xdotool", {"windowactivate", "--sync", id});
    run("xdotool", {"key", "alt+F4"});
}

} // namespace

// `framelux movie.mp4` with the app running: a window titled for the editor,
// 1140 × 740 centred, that the window manager cannot make smaller than
// 920 × 620; the same path again opens a second window; closing one leaves
// the other.
TEST(VideoEditorWindowX11, OpensFromTheCommandLine) {
    REQUIRE_X_SERVER();
    const QString path = movie();
    App::prepare();
    App app;
    ASSERT_TRUE(app.ready()) << app.log.constData();
    ASSERT_TRUE(editorWindows().isEmpty());

    ASSERT_TRUE(send({path}));
    ASSERT_TRUE(waitForWindows(1)) << app.log.constData();
    TestSupport::spin(300); // the window manager places it
    const QString first = editorWindows().front();
    EXPECT_EQ(run("xdotool", {"getwindowname", first}).trimmed(), kTitle);
    const QRect client = geometryOf(first);
    EXPECT_EQ(client.size(), QSize(1140, 740));
    // Centred: across exactly, down to within the window manager's title
    // bar (it places its frame around the asked rectangle).
    const QRect frame = X11Clients::xwininfoRect(X11Clients::parentOf(first.toUInt()));
    const int titleBar = frame.height() - client.height();
    EXPECT_GT(titleBar, 0);
    EXPECT_LE(std::abs(client.center().x() - screenRect().center().x()), 2) << client.x();
    EXPECT_LE(std::abs(client.center().y() - screenRect().center().y()), titleBar) << client.y();

    // Sized down by the window manager: it stops at the minimum.
    run("xdotool", {"windowsize", "--sync", first, "500", "400"});
    TestSupport::spin(300);
    EXPECT_EQ(geometryOf(first).size(), QSize(920, 620));

    ASSERT_TRUE(send({path}));
    ASSERT_TRUE(waitForWindows(2)) << app.log.constData();
    const QStringList both = editorWindows();
    const QString second = both.contains(first) && both.front() == first ? both.back() : both.front();
    ASSERT_NE(second, first);

    closeWindow(first);
    EXPECT_TRUE(waitForWindows(1)) << editorWindows().size() << " windows";
    EXPECT_EQ(editorWindows(), QStringList{second});
    EXPECT_EQ(app.process.state(), QProcess::Running) << app.log.constData();
    closeWindow(second);
    EXPECT_TRUE(TestSupport::waitUntil([] { return editorWindows().isEmpty(); }, 5000));
}

// In this process: the badge of a studio recording lets a real click
// through to the player, which toggles playback; at the smallest size the
// window manager allows, the inspector keeps its width.
TEST(VideoEditorWindowX11, BadgeClickTogglesAndTheInspectorKeepsItsWidth) {
    REQUIRE_X_SERVER();
    qputenv("FRAMELUX_AUDIO_OUTPUT", "null");
    VideoEditorWindowController::open(movie());
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    VideoEditorWindow* w = VideoEditorWindowController::windows().back();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w->isVisible() && w->windowHandle()->isExposed() && w->model().isLoaded() &&
               !w->model().player().currentFrame().isNull();
    }, 20000));
    TestSupport::spin(300);
    StatusPill* badge = w->view()->stage()->badge();
    ASSERT_TRUE(badge->isVisible());
    MoviePlayer& player = w->model().player();
    ASSERT_EQ(player.rate(), 0);

    const QPoint at = badge->mapToGlobal(badge->rect().center());
    xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.rate() == 1; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.currentTime() > 0.1; }, 5000));
    xdotool(EditorX11Test::at(at) + QStringList{"sleep", "0.05", "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return player.rate() == 0; }, 3000));

    const QString id = QString::number(w->winId());
    run("xdotool", {"windowsize", "--sync", id, "300", "200"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return w->size() == VideoEditorWindow::kMinimumSize; }, 3000))
        << w->width() << "×" << w->height();
    EXPECT_EQ(EditorX11Test::xFrame(w).size(), VideoEditorWindow::kMinimumSize);
    TestSupport::spin(100);
    EXPECT_EQ(w->view()->inspectorSlot()->width(), VideoEditorView::kInspectorWidth);
    const QRect slot(w->view()->inspectorSlot()->mapTo(w, QPoint()), w->view()->inspectorSlot()->size());
    EXPECT_EQ(slot.right(), w->width() - 1) << "the inspector runs to the window's edge";
    EXPECT_GT(w->view()->stage()->width(), 0);

    VideoEditorWindowController::closeAll();
    qunsetenv("FRAMELUX_AUDIO_OUTPUT");
}

} // namespace inVideoEditorWindowX11Test

// The recording control bar on the X server with the real recorder: it
// appears without taking the focus, follows clicks and links, stays out of
// the movie, and goes with the recording.

#include "Agent/AgentSocket.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/RecordCommands.h"
#include "Platform/Displays.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Platform/SingleInstance.h"
#include "Platform/X11Clients.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecorderHUD.h"
#include "Recording/RecorderHUDModel.h"
#include "Recording/RecordingTestSupport.h"
#include "Recording/RecoveryMarker.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "Shell/Toast.h"
#include "Shell/URLCommands.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTime>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

namespace inRecorderHUDX11Test {

using namespace RecordingTest;
using State = ScreenRecorder::State;
using Item = RecorderHUDView::Item;

namespace {

CaptureCoordinator& coordinator() { return CaptureCoordinator::shared(); }
ScreenRecorder& recorder() { return coordinator().recorder(); }

bool settled() { return recorder().state() == State::idle && !RecordCommands::starting(); }

// Preferences of a recording with the bar, and a recorder left idle afterwards.
struct Session {
    // System audio only with a private sound server of the test's own.
    explicit Session(bool mic = false, bool systemAudio = false) {
        Prefs::registerDefaults();
        Defaults& d = Defaults::shared();
        d.set("recCountdown", 0);
        d.set("recShowHUD", true);
        d.set("recMic", mic);
        d.set("recSystemAudio", systemAudio);
        d.set("recShowCursor", false);
        d.set("recShowClicks", false);
        d.set("recShowKeystrokes", false);
        d.set("recMaxResolution", "hd");
        d.set("recFPS", 30);
        d.set("showQuickAccess", false);
        d.set("copyToClipboard", false);
        d.set("captureSound", false);
        d.set("autoSaveToDisk", false);
        d.flush();
        qApp->installEventFilter(&toasts);
    }
    ~Session() {
        if (recorder().state() == State::recording || recorder().state() == State::paused) recorder().cancel(true);
        TestSupport::waitUntil(settled, 30000);
        TestSupport::waitUntil([] { return !RecordCommands::recorderHUD(); }, 5000);
        qApp->removeEventFilter(&toasts);
        for (const char* key : {"recCountdown", "recShowHUD", "recMic", "recSystemAudio", "recShowCursor",
                                "recShowClicks", "recShowKeystrokes", "recMaxResolution", "recFPS"})
            Defaults::shared().remove(key);
    }

    // Every toast shown while the session lives, in order, and how many
    // control bars were shown.
    struct Toasts : QObject {
        QStringList shown;
        int bars = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<RecorderHUDPanel*>(o)) ++bars;
            // A toast is a window that lets clicks through and names its text.
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() == QEvent::Show && w && w->isWindow() &&
                w->windowFlags().testFlag(Qt::WindowTransparentForInput) && !w->accessibleName().isEmpty())
                shown << w->accessibleName();
            return false;
        }
    } toasts;
};

QStringList movies() { return QDir(Paths::historyFolder()).entryList({"*.mov", "*.mp4"}, QDir::Files); }

QString newMovie(const QStringList& before) {
    for (const QString& m : movies())
        if (!before.contains(m)) return Paths::historyFolder() + "/" + m;
    return QString();
}

RecorderHUDPanel* waitForBar(RecorderHUDPanel* other = nullptr) {
    TestSupport::waitUntil(
        [&] {
            RecorderHUDPanel* bar = RecordCommands::recorderHUD();
            return bar && bar != other && bar->isVisible() && recorder().state() == State::recording;
        },
        20000);
    RecorderHUDPanel* bar = RecordCommands::recorderHUD();
    return bar != other ? bar : nullptr;
}

// The bar's client window on screen, read back from the X server.
QRect onScreen(RecorderHUDPanel* bar) { return X11Clients::xwininfoRect(quint32(bar->winId())); }

QPoint centreOf(RecorderHUDPanel* bar, Item item) {
    return onScreen(bar).topLeft() + bar->view()->itemRect(item).center();
}

void click(const QPoint& p) {
    X11Clients::run("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

QString focusedWindow() { return X11Clients::run("xdotool", {"getwindowfocus"}).trimmed(); }

QImage screenshot() {
    const QString file = TestSupport::home() + "/screen.png";
    QFile::remove(file);
    QProcess::execute("import", {"-window", "root", file});
    return QImage(file);
}

bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

QImage firstFrame(const QString& movie) {
    const QString png = TestSupport::home() + "/frame.png";
    QFile::remove(png);
    QProcess::execute("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", "1", png});
    return QImage(png);
}

bool go(const QString& link) { return URLCommands::handle(link); }

} // namespace

TEST(RecorderHUDX11, AppearsWithoutFocusFollowsClicksAndStaysOutOfTheMovie) {
    REQUIRE_X_SERVER();
    PulseServer pulse;
    Session session(false, pulse.ready());
    const QStringList before = movies();

    // A known colour behind where the bar will be, and an app with the focus.
    const QColor backdrop(40, 160, 220);
    QWidget wall;
    wall.setAttribute(Qt::WA_ShowWithoutActivating);
    wall.setAutoFillBackground(true);
    QPalette pal = wall.palette();
    pal.setColor(QPalette::Window, backdrop);
    wall.setPalette(pal);
    wall.setWindowFlags(Qt::FramelessWindowHint);
    wall.setGeometry(0, 400, 1920, 680);
    // It stands for another program's window: a recording leaves every
    // other window of this process out.
    OwnWindows::showInRecordings(&wall);
    wall.show();
    X11Clients::Clients clients;
    const auto holder = clients.xlogo("Focus holder", "200x150+100+100");
    ASSERT_TRUE(holder);
    X11Clients::run("xdotool", {"windowactivate", "--sync", QString::number(holder->id)});
    const QString focus = focusedWindow();
    ASSERT_FALSE(focus.isEmpty());

    StatusBarController tray(&recorder());
    ASSERT_TRUE(go("framelux://record?mode=screen"));
    RecorderHUDPanel* bar = waitForBar();
    ASSERT_TRUE(bar);

    // Centred 48 points above the work area's bottom; the focus stays.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = onScreen(bar);
    EXPECT_EQ(placed.size(), QSize(400, 52));
    EXPECT_NEAR(placed.center().x(), visible.center().x(), 1);
    EXPECT_NEAR(placed.bottom() + 1, visible.bottom() + 1 - 48, 1);
    EXPECT_EQ(focusedWindow(), focus);

    // On screen: the red of the stop control where the bar says it is.
    const QRect stop = bar->view()->itemRect(Item::stop).translated(placed.topLeft());
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return near(screenshot().pixelColor(stop.left() + 4, stop.center().y()), QColor(255, 59, 48)); }, 5000));

    // The time counts (a loaded machine may be past 0:02 by the time the
    // screenshot above is done) and the meter follows the 1 kHz tone.
    const auto secondsShown = [&] {
        const QStringList parts = bar->view()->timeText().split(':');
        return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return secondsShown() >= 2; }, 10000))
        << bar->view()->timeText().toStdString();
    if (pulse.ready()) {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->model()->level() > 0.3f; }, 5000));
    }

    // Pause: "Paused", an orange dot and the tray says so.
    click(centreOf(bar, Item::pauseResume));
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::paused; }, 5000));
    EXPECT_EQ(bar->view()->timeText(), "Paused");
    EXPECT_EQ(focusedWindow(), focus);
    TestSupport::waitUntil([&] { return tray.statusItem()->toolTip().startsWith("Recording paused"); }, 3000);
    EXPECT_TRUE(QRegularExpression("^Recording paused 0:0\\d$").match(tray.statusItem()->toolTip()).hasMatch())
        << tray.statusItem()->toolTip().toStdString();
    TestSupport::spin(300);
    const QPoint dot = centreOf(bar, Item::dot);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return near(screenshot().pixelColor(dot), QColor(255, 149, 0)); }, 5000));
    const double pausedAt = recorder().elapsed();
    TestSupport::spin(1500);
    EXPECT_EQ(recorder().elapsed(), pausedAt);

    // Resume counts on from where it was.
    click(centreOf(bar, Item::pauseResume));
    ASSERT_TRUE(TestSupport::waitUntil([] { return recorder().state() == State::recording; }, 5000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->view()->timeText() != "Paused"; }, 2000));
    const int shown = bar->view()->timeText().section(':', 1).toInt();
    EXPECT_GE(shown, int(pausedAt));
    EXPECT_LE(shown, int(pausedAt) + 2);

    // Stop: the movie lands in the history and the bar goes.
    QPointer<RecorderHUDPanel> old = bar;
    const QRect barInScreen = onScreen(bar);
    click(centreOf(bar, Item::stop));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !old && !RecordCommands::recorderHUD(); }, 5000));

    // Where the bar was, the movie shows what lies under it.
    const QString movie = newMovie(before);
    const QImage frame = firstFrame(movie);
    ASSERT_FALSE(frame.isNull());
    const double scale = double(frame.width()) / QGuiApplication::primaryScreen()->geometry().width();
    int misses = 0, samples = 0;
    for (int y = barInScreen.top() + 4; y < barInScreen.bottom() - 4; y += 6)
        for (int x = barInScreen.left() + 4; x < barInScreen.right() - 4; x += 6) {
            ++samples;
            if (!near(frame.pixelColor(int(x * scale), int(y * scale)), backdrop)) ++misses;
        }
    EXPECT_LT(misses, samples / 50) << misses << " of " << samples;
}

TEST(RecorderHUDX11, DiscardAndRestartThroughTheBar) {
    REQUIRE_X_SERVER();
    Session session;
    const QStringList before = movies();

    ASSERT_TRUE(go("framelux://record?mode=screen"));
    RecorderHUDPanel* bar = waitForBar();
    ASSERT_TRUE(bar);
    QPointer<RecorderHUDPanel> first = bar;
    click(centreOf(bar, Item::discard));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settled() && !first; }, 20000));
    EXPECT_TRUE(session.toasts.shown.contains("Recording discarded")) << session.toasts.shown.join('|').toStdString();
    EXPECT_FALSE(RecordCommands::recorderHUD());
    EXPECT_EQ(movies(), before);

    ASSERT_TRUE(go("framelux://record?mode=screen"));
    bar = waitForBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bar->view()->timeText() == "0:02"; }, 10000));
    QPointer<RecorderHUDPanel> second = bar;
    session.toasts.shown.clear();
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    click(centreOf(bar, Item::restart));
    RecorderHUDPanel* third = waitForBar(bar);
    ASSERT_TRUE(third);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !second; }, 5000)); // the old bar went
    // The new recording's time starts again: no more than has passed since
    // the click (the old one's would be two seconds more).
    const QTime shown = QTime::fromString(third->view()->timeText(), "m:ss");
    ASSERT_TRUE(shown.isValid()) << third->view()->timeText().toStdString();
    EXPECT_LE(shown.msecsSinceStartOfDay(), sinceRestart.elapsed()) << third->view()->timeText().toStdString();
    EXPECT_TRUE(session.toasts.shown.contains("Restarting recording…")) << session.toasts.shown.join('|').toStdString();
    EXPECT_FALSE(session.toasts.shown.contains("Recording discarded")); // the restart discards silently

    // The cancel link discards the new recording and takes its bar.
    ASSERT_TRUE(go("framelux://cancel-recording"));
    ASSERT_TRUE(TestSupport::waitUntil([] { return settled() && !RecordCommands::recorderHUD(); }, 20000));
    EXPECT_EQ(movies(), before);
}

TEST(RecorderHUDX11, LinksActAndTheTrayFollows) {
    REQUIRE_X_SERVER();
    Session session;
    StatusBarController tray(&recorder());
    QStringList stoppingTips;
    QObject::connect(&recorder(), &ScreenRecorder::stateChanged, &tray, [&](State s) {
        if (s == State::stopping) stoppingTips << tray.statusItem()->toolTip();
    });
    const auto menuTitles = [&] {
        tray.rebuildMenu();
        QStringList titles;
        for (QAction* a : tray.menu()->actions()) titles << a->text().section('\t', 0, 0);
        return titles;
    };

    QStringList before = movies();
    ASSERT_TRUE(go("framelux://record?mode=screen"));
    RecorderHUDPanel* bar = waitForBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return tray.statusItem()->toolTip() == "Recording 0:01"; }, 5000))
        << tray.statusItem()->toolTip().toStdString();
    EXPECT_TRUE(menuTitles().contains("Pause Recording"));

    ASSERT_TRUE(go("framelux://pause-recording"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bar->view()->timeText() == "Paused"; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return tray.statusItem()->toolTip().startsWith("Recording paused 0:0"); }, 3000));
    const QStringList paused = menuTitles();
    EXPECT_TRUE(paused.contains("Resume Recording"));
    for (const char* t : {"Stop Recording", "Restart Recording", "Cancel Recording (Discard)"})
        EXPECT_TRUE(paused.contains(t)) << t;

    ASSERT_TRUE(go("framelux://resume-recording"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder().state() == State::recording; }, 3000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->view()->timeText() != "Paused"; }, 3000));

    QPointer<RecorderHUDPanel> old = bar;
    ASSERT_TRUE(go("framelux://stop-recording"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !old && settled(); }, 5000));
    ASSERT_EQ(stoppingTips.size(), 1);
    EXPECT_TRUE(stoppingTips[0].endsWith(" …")) << stoppingTips[0].toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return tray.statusItem()->toolTip() == "Framelux"; }, 3000));

    // The record link toggles: a second one stops.
    before = movies();
    ASSERT_TRUE(go("framelux://record?mode=screen"));
    bar = waitForBar();
    ASSERT_TRUE(bar);
    old = bar;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bar->view()->timeText() == "0:01"; }, 5000));
    ASSERT_TRUE(go("framelux://record"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !old && settled(); }, 5000));
}

TEST(RecorderHUDX11, FailedStartRemovesTheBarAndAGIFHasNoMeter) {
    REQUIRE_X_SERVER();
    Session session;
    auto& hooks = ScreenRecorder::hooks();
    const auto encodeGIF = hooks.encodeGIF;
    hooks.encodeGIF = nullptr; // a GIF cannot start without its encoder
    coordinator().recordFullscreen(true, std::nullopt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !session.toasts.shown.isEmpty(); }, 10000));
    hooks.encodeGIF = encodeGIF;
    EXPECT_EQ(session.toasts.bars, 1); // shown before the start was tried
    EXPECT_EQ(session.toasts.shown.front(), "Could not start recording: GIF recording is not available");
    EXPECT_FALSE(RecordCommands::recorderHUD());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<RecorderHUDPanel*>(w) && w->isVisible());

    // With its encoder a GIF records, under a narrower bar without a meter.
    if (!hooks.encodeGIF) RecorderFeatures::install();
    coordinator().recordFullscreen(true, std::nullopt);
    RecorderHUDPanel* bar = waitForBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(onScreen(bar).size(), QSize(330, 52));
    EXPECT_FALSE(bar->view()->meter());
    ASSERT_TRUE(go("framelux://cancel-recording"));
    EXPECT_TRUE(TestSupport::waitUntil([] { return settled() && !RecordCommands::recorderHUD(); }, 20000));
}

TEST(RecorderHUDX11, MutedMicrophoneRaisesTheWarning) {
    REQUIRE_X_SERVER();
    PulseServer pulse;
    if (!pulse.ready()) GTEST_SKIP() << "needs pulseaudio for a microphone";
    Session session(true, true);
    ASSERT_TRUE(go("framelux://record?mode=screen"));
    RecorderHUDPanel* bar = waitForBar();
    ASSERT_TRUE(bar);
    RecorderHUDModel* model = bar->model();
    ASSERT_TRUE(model->micEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->level() > 0.3f; }, 5000)); // the 440 Hz tone

    QProcess::execute("pactl", {"set-source-mute", "mic", "1"});
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->micWarning(); }, 15000));
    EXPECT_GE(silent.elapsed(), 5500);
    EXPECT_FALSE(bar->view()->itemRect(Item::micWarning).isEmpty());
    EXPECT_TRUE(bar->view()->meter()->warning());
    EXPECT_EQ(bar->view()->tooltip(Item::micWarning), "No microphone signal for a while. Is your mic muted?");

    // Paused, there is no warning; resumed into silence, it is back.
    ASSERT_TRUE(go("framelux://pause-recording"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !model->micWarning(); }, 2000));
    ASSERT_TRUE(go("framelux://resume-recording"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return model->micWarning(); }, 2000));

    // Sound again: gone on the next tick.
    QProcess::execute("pactl", {"set-source-mute", "mic", "0"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !model->micWarning(); }, 3000));
    EXPECT_TRUE(bar->view()->itemRect(Item::micWarning).isEmpty());
}

TEST(RecorderHUDX11, RapidTogglesNeverOverlapOrLeaveABar) {
    REQUIRE_X_SERVER();
    Session session;
    const QStringList before = movies();
    int started = 0;
    QObject guard;
    QObject::connect(&recorder(), &ScreenRecorder::stateChanged, &guard, [&](State s) {
        if (s == State::recording) ++started;
    });
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(go("framelux://record?mode=screen"));
        TestSupport::spin(90);
    }
    // Whatever runs at the end is stopped; then everything has settled.
    ASSERT_TRUE(TestSupport::waitUntil([] { return !RecordCommands::starting() && recorder().state() != State::stopping; },
                                       30000));
    if (recorder().state() == State::recording) coordinator().stopRecording();
    ASSERT_TRUE(TestSupport::waitUntil(settled, 30000));
    TestSupport::spin(300);
    EXPECT_GE(started, 1);
    // One bar for each start, and each recording ended: delivered, or
    // dropped when it was stopped before its first frame.
    EXPECT_EQ(session.toasts.bars, started);
    EXPECT_LE(movies().size() - before.size(), qsizetype(started));
    EXPECT_TRUE(QDir(RecoveryFiles::inProgressDir()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(RecordCommands::recorderHUD());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<RecorderHUDPanel*>(w) && w->isVisible());
    EXPECT_FALSE(RecoveryFiles::readMarker());
}

namespace {

QStringList visibleWindowsOf(qint64 pid) {
    return X11Clients::run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

std::optional<quint32> barOfApp() {
    const QStringList ids =
        X11Clients::run("xdotool", {"search", "--onlyvisible", "--name", "^Recording controls$"}).split('\n', Qt::SkipEmptyParts);
    if (ids.isEmpty()) return std::nullopt;
    return ids.last().toUInt();
}

} // namespace

TEST(RecorderHUDX11, HotkeysRecordThroughTheOverlayWithTheBar) {
    REQUIRE_X_SERVER();
    Session session;
    QStringList before = movies();
    X11Clients::Clients clients;
    const auto holder = clients.xlogo("Focus holder", "200x150+100+100");
    ASSERT_TRUE(holder);
    TestSupport::RunningApp app;
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 20000))
        << app.log.constData();
    // The shortcuts are registered later in the launch, before the agent
    // socket is made.
    ASSERT_TRUE(TestSupport::waitUntil([] { return QFile::exists(AgentSocket::path()); }, 20000))
        << app.log.constData();
    X11Clients::run("xdotool", {"windowactivate", "--sync", QString::number(holder->id)});
    const QString focus = focusedWindow();

    // The shortcut opens the overlay; Return records the whole display.
    X11Clients::run("xdotool", {"key", "ctrl+shift+0"});
    const qint64 pid = app.process.processId();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const QString& id : visibleWindowsOf(pid))
                if (X11Clients::xwininfoRect(id.toUInt()).width() >= 1900) return true;
            return false;
        },
        15000))
        << app.log.constData();
    X11Clients::run("xdotool", {"key", "Return"});
    std::optional<quint32> bar;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (bar = barOfApp()).has_value(); }, 20000)) << app.log.constData();

    // The area fills the screen: the bar sits 8 points below the work area's top.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = X11Clients::xwininfoRect(*bar);
    EXPECT_EQ(placed.size(), QSize(330, 52)); // no sound recorded: no meter
    EXPECT_NEAR(placed.center().x(), visible.center().x(), 1);
    EXPECT_EQ(placed.top(), visible.top() + 8);
    TestSupport::spin(1500);
    EXPECT_EQ(focusedWindow(), focus);

    // The shortcut again stops: a movie, and the bar is gone.
    X11Clients::run("xdotool", {"key", "ctrl+shift+0"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30000)) << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([] { return !barOfApp(); }, 5000));

    // The GIF shortcut stops a movie as well.
    before = movies();
    QProcess::execute(TestSupport::binFolder() + "/framelux", {"framelux://record?mode=screen"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return barOfApp().has_value(); }, 20000)) << app.log.constData();
    TestSupport::spin(1500);
    X11Clients::run("xdotool", {"key", "super+shift+0"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30000)) << app.log.constData();
    EXPECT_TRUE(TestSupport::waitUntil([] { return !barOfApp(); }, 5000));
}

} // namespace inRecorderHUDX11Test

#include "Capture/CaptureCoordinator.h"
#include "Capture/CountdownController.h"
#include "CaptureTestSupport.h"
#include "History/HistoryIndex.h"
#include "Main/MainWindowController.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Sounds.h"
#include "Platform/X11Clients.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWindow>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace inCaptureCoordinatorX11Test {

using namespace CaptureTest;
using namespace X11Clients;

namespace {

CaptureCoordinator& coordinator() { return CaptureCoordinator::shared(); }

struct DesktopColour {
    DesktopColour() { run("xsetroot", {"-solid", "#148c3c"}); }
    ~DesktopColour() { run("xsetroot", {"-solid", "black"}); }
};

// Runs one command and waits until its capture task ended.
bool runCapture(const std::function<void()>& command, int timeoutMs = 10000) {
    QSignalSpy finished(&coordinator(), &CaptureCoordinator::captureFinished);
    command();
    return TestSupport::waitUntil([&] { return finished.count() > 0; }, timeoutMs);
}

// The clipboard's PNG as another X client reads it (our process serves it
// meanwhile).
QByteArray clipboardPNG() {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    TestSupport::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return xclip.readAllStandardOutput();
}

// Number of differing pixels between two image files (ImageMagick).
int differingPixels(const QString& a, const QString& b) {
    QProcess p;
    p.start("compare", {"-metric", "AE", a, b, "null:"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardError()).trimmed().toInt();
}

QString cropWithImageMagick(const QString& from, const QRect& r) {
    const QString out = TestSupport::home() + "/crop.png";
    run("convert", {from, "-crop", QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                    "+repage", out});
    return out;
}

CaptureCoordinator::SelectionTarget primaryTarget(std::optional<QImage> frozen = std::nullopt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    CaptureCoordinator::SelectionTarget target;
    target.screen = screen;
    target.display.id = Displays::idOf(screen);
    target.display.name = screen->name();
    target.display.frame = screen->geometry();
    target.display.scale = screen->devicePixelRatio();
    target.frozen = std::move(frozen);
    return target;
}

// A selection runner that answers every request with one outcome.
struct ScriptedSelection {
    std::vector<CaptureCoordinator::SelectionRequest> requests;
    CaptureCoordinator::SelectionOutcome outcome;
    bool hold = false; // keeps the selection open until released
    ScriptedSelection() {
        coordinator().setSelectionRunner([this](CaptureCoordinator::SelectionRequest request) {
            return answer(this, std::move(request));
        });
    }
    ~ScriptedSelection() { coordinator().setSelectionRunner({}); }
    static QCoro::Task<CaptureCoordinator::SelectionOutcome> answer(ScriptedSelection* self,
                                                                   CaptureCoordinator::SelectionRequest request) {
        self->requests.push_back(std::move(request));
        while (self->hold) co_await Clock::current().sleep(20);
        co_return self->outcome;
    }
};

void freshCaptureSettings() {
    freshSettings();
    Defaults::shared().set("showQuickAccess", false);
    for (const QString& f : historyFiles()) QFile::remove(HistoryManager::shared().directory() + "/" + f);
    run("xdotool", {"mousemove", "5", "5"});
}

} // namespace

TEST(CaptureCoordinatorX11, FullscreenCaptureLandsInHistoryAndOnTheClipboard) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    DesktopColour desktop;
    Clients clients;
    ASSERT_TRUE(clients.xlogo("Post capture app", "200x150+600+400"));
    Defaults::shared().set("filenameTemplate", "Full {counter}");
    Defaults::shared().set("captureCounter", 4);
    Defaults::shared().set("postAction", "script");
    const QString report = TestSupport::home() + "/post.txt";
    Defaults::shared().set("postActionScript",
                           "print -r -- \"$0|$1|$FRAMELUX_FILE|$FRAMELUX_KIND|$FRAMELUX_WINDOW\" > " + report);
    const int sounds = Sounds::playCount(Sounds::Sound::pop);

    ASSERT_TRUE(runCapture([] { coordinator().captureFullscreen(); }));
    ASSERT_EQ(historyFiles(), QStringList{"Full 4.png"});
    const QString file = HistoryManager::shared().directory() + "/Full 4.png";
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(identifySize(file), QString("%1x%2").arg(screen.width()).arg(screen.height()));
    EXPECT_EQ(QColor(QImage(file).pixel(5, 5)), QColor(0x14, 0x8c, 0x3c));
    EXPECT_EQ(Sounds::playCount(Sounds::Sound::pop), sounds + 1);

    const QByteArray png = clipboardPNG();
    ASSERT_FALSE(png.isEmpty());
    const QString fromClipboard = TestSupport::home() + "/clip.png";
    {
        QFile f(fromClipboard);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    EXPECT_EQ(differingPixels(file, fromClipboard), 0);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(report).size() > 0; }));
    QFile r(report);
    r.open(QIODevice::ReadOnly);
    EXPECT_EQ(QString::fromUtf8(r.readAll()).trimmed(), "framelux|" + file + "|" + file + "|image|Post capture app");
}

TEST(CaptureCoordinatorX11, PreviousAreaCropsTheStoredRectangle) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    DesktopColour desktop;
    Clients clients;
    ASSERT_TRUE(clients.xlogo("Area app", "300x200+100+100"));
    Defaults::shared().set("filenameTemplate", "Shot {counter}");
    Defaults::shared().set("postAction", "none");

    Prefs::setLastArea(std::nullopt);
    coordinator().capturePreviousArea();
    EXPECT_EQ(toastText(), "No previous area yet. Capture an area first");

    ASSERT_TRUE(runCapture([] { coordinator().captureFullscreen(); }));
    const QRect area(80, 90, 250, 160);
    Prefs::setLastArea(RememberedArea{area, Displays::idOf(QGuiApplication::primaryScreen())});
    ASSERT_TRUE(runCapture([] { coordinator().capturePreviousArea(); }));
    const QStringList files = historyFiles();
    ASSERT_EQ(files.size(), 2);
    const QString dir = HistoryManager::shared().directory() + "/";
    EXPECT_EQ(identifySize(dir + "Shot 2.png"), "250x160");
    EXPECT_EQ(differingPixels(dir + "Shot 2.png", cropWithImageMagick(dir + "Shot 1.png", area)), 0);

    // A display that is gone: the same rectangle on the screen under the pointer.
    Prefs::setLastArea(RememberedArea{area, 12345});
    ASSERT_TRUE(runCapture([] { coordinator().capturePreviousArea(); }));
    EXPECT_EQ(identifySize(dir + "Shot 3.png"), "250x160");
}

TEST(CaptureCoordinatorX11, TimedCaptureWaitsForTheCountdownWhichStaysOut) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    DesktopColour desktop;
    Defaults::shared().set("filenameTemplate", "Timed");
    QSignalSpy finished(&coordinator(), &CaptureCoordinator::captureFinished);
    coordinator().timedFullscreen(1);
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QWidget* p = CountdownController::currentPanel();
        return p && p->isVisible();
    }));
    EXPECT_TRUE(historyFiles().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 10000));
    ASSERT_EQ(historyFiles(), QStringList{"Timed.png"});
    const QImage image(HistoryManager::shared().directory() + "/Timed.png");
    EXPECT_EQ(QColor(image.pixel(image.rect().center())), QColor(0x14, 0x8c, 0x3c)) << "no countdown in the capture";
}

TEST(CaptureCoordinatorX11, GivenRectangleAndCopyOnly) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Defaults::shared().set("filenameTemplate", "Given {counter}");
    Defaults::shared().set("captureCounter", 5);
    Prefs::setLastArea(std::nullopt);

    ASSERT_TRUE(runCapture([] { coordinator().captureRect(QRectF(5000, 5000, 100, 100), std::nullopt, false); }));
    EXPECT_EQ(toastText(), "That area is off screen");
    EXPECT_FALSE(Prefs::lastArea());
    EXPECT_TRUE(historyFiles().isEmpty());

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(runCapture([&] {
        coordinator().captureRect(QRectF(screen.width() - 50, 10, 200, 40), std::nullopt, true);
    }));
    EXPECT_EQ(toastText(), "Copied to clipboard");
    ASSERT_EQ(historyFiles(), QStringList{"Given 5.png"});
    EXPECT_EQ(identifySize(HistoryManager::shared().directory() + "/Given 5.png"), "50x40");
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 5);
    ASSERT_TRUE(Prefs::lastArea());
    EXPECT_EQ(Prefs::lastArea()->rect, QRectF(screen.width() - 50, 10, 50, 40));
    EXPECT_FALSE(clipboardPNG().isEmpty());
}

TEST(CaptureCoordinatorX11, AreaCaptureThroughTheSelectionRunner) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Defaults::shared().set("filenameTemplate", "Area {counter}");
    Defaults::shared().set("freezeScreen", false);
    ScriptedSelection selection;
    selection.outcome = CaptureCoordinator::SelectionOutcome::selected(QRectF(10, 20, 120, 70), primaryTarget());
    selection.hold = true;

    QSignalSpy finished(&coordinator(), &CaptureCoordinator::captureFinished);
    coordinator().captureArea();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return coordinator().selectionRunning(); }));
    coordinator().captureArea(); // a second press while the overlay is open does nothing
    coordinator().captureText();
    TestSupport::spin(50);
    ASSERT_EQ(selection.requests.size(), 1u);
    EXPECT_EQ(selection.requests[0].hint, "Drag to select an area. Esc cancels");
    EXPECT_FALSE(selection.requests[0].freeze);
    EXPECT_FALSE(selection.requests[0].showActions);

    selection.hold = false;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }));
    EXPECT_FALSE(coordinator().selectionRunning());
    ASSERT_EQ(historyFiles(), QStringList{"Area 1.png"});
    EXPECT_EQ(identifySize(HistoryManager::shared().directory() + "/Area 1.png"), "120x70");
    ASSERT_TRUE(Prefs::lastArea());
    EXPECT_EQ(Prefs::lastArea()->rect, QRectF(10, 20, 120, 70));
}

// With our own Settings window in front, the capture is named after the
// window behind it, an xterm: the file name, the History's record and the
// post-capture command all name the xterm, never our window.
TEST(CaptureCoordinatorX11, OurWindowInFrontNamesTheWindowBehindIt) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Defaults::shared().set("filenameTemplate", "{app} - {window}");
    Defaults::shared().set("freezeScreen", false);
    Defaults::shared().set("postAction", "script");
    const QString report = TestSupport::home() + "/context.txt";
    QFile::remove(report);
    Defaults::shared().set("postActionScript", "print -r -- \"$FRAMELUX_APP|$FRAMELUX_WINDOW\" > '" + report + "'");
    Clients clients;
    clients.start("xterm", {"-T", "Behind the settings", "-geometry", "80x24+100+100"});
    const std::optional<WindowInfo> xterm = waitForWindow("Behind the settings");
    ASSERT_TRUE(xterm);
    MainWindowController::show(MainSection::settings);
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QWidget* w = MainWindowController::current();
        return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    }));
    const QString ours = QString::number(MainWindowController::current()->winId());
    run("xdotool", {"windowactivate", "--sync", ours});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run("xdotool", {"getactivewindow"}).trimmed() == ours; }));
    ScriptedSelection selection;
    selection.outcome = CaptureCoordinator::SelectionOutcome::selected(
        QRectF(xterm->frame.topLeft() + QPointF(10, 40), QSizeF(200, 100)), primaryTarget());

    ASSERT_TRUE(runCapture([] { coordinator().captureArea(); }));
    const QString name = "XTerm - Behind the settings.png";
    EXPECT_EQ(historyFiles(), QStringList{name});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return HistoryIndex::shared().record(name).has_value(); }));
    const std::optional<HistoryRecord> record = HistoryIndex::shared().record(name);
    EXPECT_EQ(record->app, std::optional<QString>("XTerm"));
    EXPECT_EQ(record->window, std::optional<QString>("Behind the settings"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo(report).size() > 0; }));
    QFile r(report);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(r.readAll()).trimmed(), "XTerm|Behind the settings");
    if (QWidget* w = MainWindowController::current()) w->close();
}

TEST(CaptureCoordinatorX11, TextCaptureRecognisesTheFrozenArea) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    QImage frozen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    frozen.fill(Qt::white);
    {
        QPainter p(&frozen);
        QFont font("DejaVu Sans");
        font.setPixelSize(48);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(60, 120), "Framelux reads");
    }
    ScriptedSelection selection;
    selection.outcome = CaptureCoordinator::SelectionOutcome::selected(QRectF(40, 50, 600, 120), primaryTarget(frozen));
    ASSERT_TRUE(runCapture([] { coordinator().captureText(); }, 30000));
    ASSERT_EQ(selection.requests.size(), 1u);
    EXPECT_TRUE(selection.requests[0].freeze) << "text capture always freezes";
    EXPECT_EQ(selection.requests[0].hint, "Select text to copy. Esc cancels");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Framelux reads");
    EXPECT_EQ(toastText(), "Copied 14 characters of text");
    EXPECT_TRUE(historyFiles().isEmpty());
}

TEST(CaptureCoordinatorX11, WindowCaptureWithShadowAndProject) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Clients clients;
    auto logo = clients.xlogo("Window app", "240x160+300+300");
    ASSERT_TRUE(logo);
    Defaults::shared().set("filenameTemplate", "Window");
    Defaults::shared().set("windowShadow", true);
    const quint32 id = logo->id;
    coordinator().setWindowPickerRunner([id](CancellationToken) -> QCoro::Task<std::optional<CaptureCoordinator::PickedWindow>> {
        co_return CaptureCoordinator::PickedWindow{id, QGuiApplication::primaryScreen()};
    });
    std::vector<std::pair<CaptureCoordinator::WindowProject, QString>> projects;
    coordinator().setProjectSaver([&](CaptureCoordinator::WindowProject p, QString f) -> QCoro::Task<> {
        projects.emplace_back(p, f);
        co_return;
    });

    ASSERT_TRUE(runCapture([] { coordinator().captureWindow(); }));
    coordinator().setWindowPickerRunner({});
    coordinator().setProjectSaver({});
    const QString file = HistoryManager::shared().directory() + "/Window.png";
    ASSERT_TRUE(QFileInfo::exists(file));
    const QSize frame = logo->frame.size().toSize();
    EXPECT_EQ(identifySize(file), QString("%1x%2").arg(frame.width() + 96).arg(frame.height() + 96));
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].second, file);
    EXPECT_EQ(projects[0].first.padding, 48);
    EXPECT_EQ(projects[0].first.cornerRadius, 0);
    EXPECT_EQ(projects[0].first.background, "none");
    EXPECT_EQ(projects[0].first.sourceFileName, "Window.png");
    EXPECT_EQ(QImage::fromData(projects[0].first.imagePNG).size(), frame);
}

TEST(CaptureCoordinatorX11, FailedCaptureShowsItsToast) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    FakeScreenSource fake;
    QScreen* screen = QGuiApplication::primaryScreen();
    fake.list.push_back({Displays::idOf(screen), screen->name(), screen->geometry(), screen->geometry(), 1, true});
    fake.failingAreaGrabs << Displays::idOf(screen);
    ScreenSource::setCurrent(&fake);
    const bool done = runCapture([] { coordinator().captureFullscreen(); });
    ScreenSource::setCurrent(nullptr);
    ASSERT_TRUE(done);
    EXPECT_TRUE(toastText().startsWith("Capture failed: ")) << toastText().toStdString();
    EXPECT_TRUE(historyFiles().isEmpty());
}

TEST(CaptureCoordinatorX11, AllInOneCopyAndScrollingWithoutAccessibility) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Defaults::shared().set("filenameTemplate", "Copy {counter}");
    Defaults::shared().set("captureCounter", 2);
    Prefs::setLastArea(std::nullopt);
    ScriptedSelection selection;
    selection.outcome.kind = CaptureCoordinator::SelectionOutcome::Kind::action;
    selection.outcome.action = CaptureCoordinator::SelectionAction::copy;
    selection.outcome.rect = QRectF(0, 0, 64, 48);
    selection.outcome.target = primaryTarget();

    ASSERT_TRUE(runCapture([] { coordinator().captureAllInOne(); }));
    ASSERT_EQ(selection.requests.size(), 1u);
    EXPECT_TRUE(selection.requests[0].showActions);
    EXPECT_EQ(selection.requests[0].hint, "Drag to select, then choose an action. Esc cancels");
    EXPECT_EQ(toastText(), "Copied to clipboard");
    EXPECT_EQ(historyFiles(), QStringList{"Copy 2.png"});
    EXPECT_EQ(Defaults::shared().integer("captureCounter"), 2);
    ASSERT_TRUE(Prefs::lastArea()) << "a copy stores the previous area too";
    EXPECT_EQ(Prefs::lastArea()->rect, QRectF(0, 0, 64, 48));

    FakePermissionProbe probe;
    probe.ax = false;
    PermissionProbe::setCurrent(&probe);
    coordinator().scrollingCapture();
    PermissionProbe::setCurrent(nullptr);
    EXPECT_TRUE(toastText().startsWith("Scrolling capture needs Accessibility access (")) << toastText().toStdString();
    EXPECT_EQ(selection.requests.size(), 1u) << "no overlay without Accessibility";
}

TEST(CaptureCoordinatorX11, TimedAreaCancelledAtTheCountdownLeavesNoTrace) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    Prefs::setLastArea(std::nullopt);
    ScriptedSelection selection;
    selection.outcome = CaptureCoordinator::SelectionOutcome::selected(QRectF(10, 10, 50, 50), primaryTarget());
    QSignalSpy finished(&coordinator(), &CaptureCoordinator::captureFinished);
    coordinator().timedArea(3);
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QWidget* p = CountdownController::currentPanel();
        return p && p->isVisible();
    }));
    ASSERT_EQ(selection.requests.size(), 1u);
    EXPECT_EQ(selection.requests[0].hint, "Select an area. The capture fires 3s after you release");
    EXPECT_FALSE(selection.requests[0].freeze);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(CountdownController::currentPanel(), &esc);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 1000));
    EXPECT_TRUE(historyFiles().isEmpty());
    EXPECT_FALSE(Prefs::lastArea());
}

TEST(CaptureCoordinatorX11, EscTypedIntoAnotherAppCallsOffTheCountdown) {
    REQUIRE_X_SERVER();
    freshCaptureSettings();
    // The countdown never takes the keyboard: the key goes to the app the
    // user works in, and the countdown sees it on the way.
    Clients clients;
    clients.start("xterm", {"-T", "Typing here", "-geometry", "40x10+300+300"});
    const auto xterm = waitForWindow("Typing here");
    ASSERT_TRUE(xterm);
    run("xdotool", {"search", "--name", "^Typing here$", "windowactivate", "--sync"});
    QSignalSpy finished(&coordinator(), &CaptureCoordinator::captureFinished);
    coordinator().timedFullscreen(10);
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QWidget* p = CountdownController::currentPanel();
        return p && p->isVisible();
    }));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return finished.count() > 0; }, 1500));
    EXPECT_FALSE(CountdownController::currentPanel() && CountdownController::currentPanel()->isVisible());
    TestSupport::spin(300);
    EXPECT_TRUE(historyFiles().isEmpty());

    // Other keys pass by and leave the countdown running.
    QSignalSpy second(&coordinator(), &CaptureCoordinator::captureFinished);
    coordinator().timedFullscreen(2);
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QWidget* p = CountdownController::currentPanel();
        return p && p->isVisible();
    }));
    run("xdotool", {"key", "a", "Return"});
    TestSupport::spin(500);
    EXPECT_EQ(second.count(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return second.count() > 0; }, 5000));
    EXPECT_EQ(historyFiles().size(), 1);
}

} // namespace inCaptureCoordinatorX11Test

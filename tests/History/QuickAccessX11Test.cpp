// The Quick Access stack on a real X server: frames read back with
// xwininfo, keys typed with XTest into no window of ours, the X clipboard.

#include "History/QAItemView.h"
#include "History/QuickAccess.h"
#include "History/QuickAccessManager.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "Main/MainWindowController.h"
#include "Main/Settings/SettingInfo.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/ItemServices.h"
#include "Shell/Toast.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <QDrag>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QWheelEvent>
#include "Platform/X11Clients.h"

#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <iostream>

namespace inQuickAccessX11Test {

namespace {

// The window's rectangle as the X server reports it.
QRect xFrame(QWidget* w) { return X11Clients::xwininfoRect(quint32(w->winId())); }

QString xprop(QWidget* w, const QString& property) {
    QProcess p;
    p.start("xprop", {"-id", QString::number(w->winId()), property});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool rootSupports(const QString& atom) {
    QProcess p;
    p.start("xprop", {"-root", "_NET_SUPPORTED"});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).contains(atom);
}

// What another X client sees offered on the clipboard (our loop keeps
// running meanwhile, so we can answer it).
QString outsideClipboardTargets() {
    QProcess p;
    p.start("python3", {"-c", "import tkinter; r = tkinter.Tk(); r.withdraw(); "
                              "print(r.clipboard_get(type='TARGETS'))"});
    TestSupport::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void run(const QString& program, const QStringList& args) { ASSERT_EQ(QProcess::execute(program, args), 0); }

QString captureFile(const QString& name, QSize size = {2560, 1600}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 120, 200));
    const QString path = TestSupport::home() + "/" + name;
    image.save(path);
    return path;
}

QAItem imageItem(const QString& name, QSize size = {2560, 1600}) {
    const QString path = captureFile(name, size);
    QImage image(path);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return QAItem::makeImage(image, 1, path);
}

QRect visibleFrame() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Where the panel at index i from the newest sits when all are 280 x 175.
QPoint expectedSlot(int fromNewest, int height = 175) {
    const QRect f = visibleFrame();
    return {f.x() + 20, f.y() + f.height() - 20 - height - fromNewest * (height + 12)};
}

// Whether a panel is at its slot for the X server and for Qt alike. On a
// loaded machine Qt hears of the panel's moves late, and a pointer placed
// from Qt's older idea of its place would miss the panel.
bool atSlot(QAPanel* panel, int fromNewest) {
    const QPoint slot = expectedSlot(fromNewest);
    return panel->pos() == slot && xFrame(panel).topLeft() == slot;
}

bool settledAt(const QList<QAPanel*>& panels) {
    for (int i = 0; i < panels.size(); ++i)
        if (!atSlot(panels[i], int(panels.size()) - 1 - i)) return false;
    return true;
}

void wheel(QWidget* target, QPoint pixels, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWheelEvent e(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), pixels, pixels * 8,
                  Qt::NoButton, Qt::NoModifier, phase, false);
    QCoreApplication::sendEvent(target, &e);
}

class QuickAccessX11Test : public ::testing::Test {
protected:
    void SetUp() override { QCursor::setPos(QGuiApplication::primaryScreen()->geometry().topRight() - QPoint(300, -300)); }
    QuickAccessManager& qa = QuickAccessManager::shared();
};

} // namespace

TEST_F(QuickAccessX11Test, FourCapturesStackFromTheBottomLeftCorner) {
    REQUIRE_X_SERVER();
    for (int i = 0; i < 4; ++i) qa.add(imageItem(QString("shot%1.png").arg(i)));
    const auto panels = qa.panels();
    ASSERT_EQ(panels.size(), 4);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(panels); }));
    EXPECT_EQ(xFrame(panels.last()).size(), QSize(280, 175));
    for (QAPanel* p : panels) EXPECT_EQ(p->itemView()->hasAccent(), p == panels.last());

    // Above other windows, on every desktop, and never focused.
    const QString state = xprop(panels.last(), "_NET_WM_STATE");
    EXPECT_TRUE(state.contains("_NET_WM_STATE_ABOVE")) << state.toStdString();
    if (rootSupports("_NET_WM_STATE_STICKY")) // openbox knows only the desktop "all"
        EXPECT_TRUE(TestSupport::waitUntil([&] { return xprop(panels.last(), "_NET_WM_STATE").contains("STICKY"); }));
    EXPECT_TRUE(xprop(panels.last(), "_NET_WM_DESKTOP").contains("4294967295"));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT")) run("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});

    // Closing the newest hands the accent to the one before and closes the gap.
    panels.last()->dismiss();
    const auto rest = qa.panels();
    ASSERT_EQ(rest.size(), 3);
    EXPECT_TRUE(rest.last()->itemView()->hasAccent());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return settledAt(rest); }));
    EXPECT_EQ(qa.recentlyClosed().front().fileURL, panels.last()->item().fileURL);
}

TEST_F(QuickAccessX11Test, RestoresTheLastTenClosedNewestFirst) {
    REQUIRE_X_SERVER();
    // Wide, flat captures: ten of their 70-point panels fit on the screen.
    for (int i = 0; i < 12; ++i) {
        qa.add(imageItem(QString("c%1.png").arg(i), {400, 10}));
        qa.panels().last()->dismiss();
    }
    EXPECT_EQ(QuickAccess::recentlyClosedCount(), 10);
    for (int i = 11; i >= 2; --i) {
        QuickAccess::restoreLastClosed();
        EXPECT_TRUE(qa.panels().last()->item().fileURL.endsWith(QString("c%1.png").arg(i)));
        EXPECT_TRUE(qa.panels().last()->itemView()->hasAccent());
    }
    EXPECT_EQ(qa.panels().size(), 10);
    QuickAccess::restoreLastClosed();
    EXPECT_EQ(qa.panels().size(), 10);
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Nothing to restore");
}

TEST_F(QuickAccessX11Test, AutoDismissWaitsWhileHoveredAndRestartsOnLeaving) {
    REQUIRE_X_SERVER();
    ManualClock clock;
    Clock::setCurrent(&clock);
    Defaults::shared().set("qaoAutoDismiss", 3);
    qa.add(imageItem("a.png"));
    QPointer<QAPanel> first = qa.panels().last();
    clock.advance(2999);
    EXPECT_EQ(qa.panels().size(), 1);
    clock.advance(1);
    EXPECT_TRUE(qa.panels().isEmpty());

    qa.add(imageItem("b.png"));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); }));
    clock.advance(2000);
    run("xdotool", {"mousemove", QString::number(panel->x() + 50), QString::number(panel->y() + 30)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));
    EXPECT_FALSE(panel->autoDismissPending());
    clock.advance(10000);
    EXPECT_EQ(qa.panels().size(), 1);
    run("xdotool", {"mousemove", "900", "300"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->autoDismissPending(); }));
    clock.advance(2999);
    EXPECT_EQ(qa.panels().size(), 1);
    clock.advance(1);
    EXPECT_TRUE(qa.panels().isEmpty());

    // Zero means never.
    Defaults::shared().set("qaoAutoDismiss", 0);
    qa.add(imageItem("c.png"));
    clock.advance(1'000'000);
    EXPECT_EQ(qa.panels().size(), 1);
    Clock::setCurrent(nullptr);
}

TEST_F(QuickAccessX11Test, HoverShowsTheBarAndCtrlKeysTypedElsewhereAct) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("keys.png", {400, 250}));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return atSlot(panel, 0); }));
    EXPECT_FALSE(panel->itemView()->buttonBarVisible());
    EXPECT_EQ(panel->itemView()->buttons().size(), 7);
    run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));
    EXPECT_TRUE(panel->itemView()->keyMonitorInstalled());

    // Without Ctrl, nothing; Ctrl+Shift+C copies like Ctrl+C.
    QGuiApplication::clipboard()->clear();
    run("xdotool", {"key", "c"});
    TestSupport::spin(200);
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    run("xdotool", {"key", "ctrl+shift+c"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(400, 250));
    // The toast shows for 2.2 s: read it before starting another program.
    EXPECT_TRUE(TestSupport::waitUntil([] { return Toast::panel() && Toast::panel()->accessibleName() == "Copied"; }))
        << (Toast::panel() ? Toast::panel()->accessibleName().toStdString() : "no toast");
    if (QProcess::execute("python3", {"-c", "import tkinter"}) == 0)
        EXPECT_TRUE(outsideClipboardTargets().contains("image/png"));
    else
        std::cerr << "python3-tk missing: the clipboard is not read from another client\n";

    // Ctrl+W closes the panel, also while a Framelux window whose menu has
    // Ctrl+W for Close Window holds the keyboard; the monitors go with it.
    MainWindowController::show(MainSection::home);
    QWidget* main = MainWindowController::current();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->move(visibleFrame().right() - main->width() - 40, visibleFrame().top() + 40);
    run("xdotool", {"windowactivate", "--sync", QString::number(main->winId())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return main->isActiveWindow(); }));
    run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->keyMonitorInstalled(); }));
    run("xdotool", {"key", "ctrl+w"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return qa.panels().isEmpty(); }));
    EXPECT_TRUE(main->isVisible()) << "Ctrl+W over a thumbnail closed the window that had the keyboard";
    main->close();

    // Keys typed after leaving a panel do nothing.
    qa.add(imageItem("left.png", {400, 250}));
    QAPanel* second = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return atSlot(second, 0); }));
    run("xdotool", {"mousemove", QString::number(second->x() + 60), QString::number(second->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return second->itemView()->keyMonitorInstalled(); }));
    run("xdotool", {"mousemove", "900", "300"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !second->itemView()->keyMonitorInstalled(); }));
    run("xdotool", {"key", "ctrl+w"});
    TestSupport::spin(200);
    EXPECT_EQ(qa.panels().size(), 1);
}

TEST_F(QuickAccessX11Test, ButtonsActOnceAndAClickOnTheImageOpensIt) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("click.png", {400, 250}));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return atSlot(panel, 0); }));
    run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));
    TestSupport::spin(200); // the fade-in ends
    if (qEnvironmentVariableIsSet("FRAMELUX_SHOT")) run("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});
    QToolButton* copy = panel->itemView()->buttons().at(3);
    EXPECT_EQ(copy->accessibleName(), "Copy");
    QGuiApplication::clipboard()->clear();
    const QPoint at = copy->mapToGlobal(copy->rect().center());
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    TestSupport::spin(100);
    EXPECT_EQ(qa.panels().size(), 1); // copying leaves the panel, opening would not

    run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40), "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return qa.panels().isEmpty(); }));
}

// A double click on a thumbnail acts once: the first click opens it and
// takes its panel away, and the panel above does not slide under the pointer
// before the second click, which would open it too, or press its Save.
TEST_F(QuickAccessX11Test, ADoubleClickOpensOneThumbnailAndNothingElse) {
    REQUIRE_X_SERVER();
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    // Time enough on a loaded machine for the second click of the stepped
    // row to come before the double click's time is over.
    const int interval = 1500;
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval);
    struct Row {
        const char* what;
        bool stepped; // the second click waits for the stack to settle (at most half the interval)
    };
    for (const Row row : {Row{"xdotool click --repeat 2", false}, Row{"a second click after the slide", true}}) {
        qa.add(imageItem("older.png", {400, 250}));
        qa.add(imageItem("newer.png", {400, 250}));
        QPointer<QAPanel> older = qa.panels().first();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); })) << row.what;
        // On the newer one's picture, above its bar; the pointer rests there.
        const QPoint at = expectedSlot(0) + QPoint(60, 40);
        const QStringList to{"mousemove", QString::number(at.x()), QString::number(at.y())};
        run("xdotool", to);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return qa.panels().last()->itemView()->buttonBarVisible(); }));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        if (!row.stepped) {
            run("xdotool", {"click", "--repeat", "2", "--delay", "100", "1"});
        } else {
            run("xdotool", {"click", "1"});
            ASSERT_TRUE(TestSupport::waitUntil([&] { return qa.panels().size() == 1; })) << row.what;
            // Without a hold the older panel lands under the pointer within
            // its slide (0.18 s).
            TestSupport::waitUntil([&] { return atSlot(older, 0); }, interval / 2);
            ASSERT_LT(sinceFirst.elapsed(), interval) << "the second click would not be part of a double click";
            EXPECT_TRUE(atSlot(older, 1)) << row.what << ": the stack moved under the pointer within a double click";
            if (qEnvironmentVariableIsSet("FRAMELUX_SHOT"))
                run("import", {"-window", "root", qEnvironmentVariable("FRAMELUX_SHOT")});
            run("xdotool", {"click", "1"});
        }
        ASSERT_TRUE(TestSupport::waitUntil([] { return EditorWindowController::windows().size() >= 1; })) << row.what;
        // Once the double click's time is over, the older panel takes the
        // newer one's place, and nothing more opened meanwhile.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return older && atSlot(older, 0); }, interval + 5000)) << row.what;
        TestSupport::spin(300);
        EXPECT_EQ(EditorWindowController::windows().size(), 1) << row.what;
        EXPECT_TRUE(dialogs.asked.empty()) << row.what << ": a Save dialog opened";
        ASSERT_EQ(qa.panels().size(), 1) << row.what;
        EXPECT_EQ(qa.panels().first(), older.data()) << row.what;
        EditorWindowController::closeAll();
        while (!qa.panels().isEmpty()) qa.close(qa.panels().last());
        dialogs.asked.clear();
        run("xdotool", {"mousemove", "900", "300"});
    }
    FileDialogPresenter::setCurrent(nullptr);
}

// A double click on a movie's thumbnail opens one video editor. The panel of
// a movie stays when its first click opens the editor, so the second click
// lands on it again; as one gesture it opens nothing more.
TEST_F(QuickAccessX11Test, ADoubleClickOnAMovieOpensOneEditor) {
    REQUIRE_X_SERVER();
    const int interval = 1500; // the second click belongs to the double click on a loaded machine too
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval);
    const QString movie = TestSupport::home() + "/double.mp4";
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=320x240:d=0.5",
                                           "-pix_fmt", "yuv420p", movie}), 0);
    qa.addMedia(movie, false);
    QPointer<QAPanel> panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xFrame(panel).topLeft() == expectedSlot(0, panel->height()); }));
    const QPoint at = expectedSlot(0, panel->height()) + QPoint(60, 40);
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));

    run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([] { return !VideoEditorWindowController::windows().isEmpty(); }, 20000));
    // A second editor would come as soon as the first did: it reads the
    // same small movie.
    EXPECT_FALSE(TestSupport::waitUntil([] { return VideoEditorWindowController::windows().size() > 1; }, 2000))
        << VideoEditorWindowController::windows().size() << " editors for one double click";
    EXPECT_TRUE(panel && qa.panels().contains(panel.data())) << "the movie's thumbnail stays";
    VideoEditorWindowController::closeAll();
}

TEST_F(QuickAccessX11Test, HorizontalSwipePastSixtyPointsDismisses) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("swipe.png"));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->pos() == expectedSlot(0); }));
    QAItemView* view = panel->itemView();

    // Mostly vertical scrolling does nothing.
    wheel(view, {10, 40});
    EXPECT_EQ(panel->pos(), expectedSlot(0));
    // 50 points, then the gesture ends: the panel follows, then goes back.
    wheel(view, {50, 0}, Qt::ScrollUpdate);
    EXPECT_EQ(panel->x(), expectedSlot(0).x() + 50);
    wheel(view, {0, 0}, Qt::ScrollEnd);
    EXPECT_EQ(qa.panels().size(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return panel->pos() == expectedSlot(0); }));

    // 61 points to the left: it slides out that way and closes.
    wheel(view, {-30, 0}, Qt::ScrollUpdate);
    wheel(view, {-31, 0}, Qt::ScrollUpdate);
    QPointer<QAPanel> weak = panel;
    TestSupport::waitUntil([&] { return !weak || weak->x() < expectedSlot(0).x() - 200; }, 1000);
    if (weak) EXPECT_LT(weak->x(), expectedSlot(0).x() - 200);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return qa.panels().isEmpty(); }));
}

// Captures made while the user works in the main window pile up behind it,
// never over it; back in another application the stack floats above that
// again. The settings row says how a mouse dismisses a panel, and that way
// works.
TEST_F(QuickAccessX11Test, TheStackGoesBehindTheFrameluxWindowInUseAndAboveOthers) {
    REQUIRE_X_SERVER();
    const auto focused = [] { return TestSupport::output("xdotool", {"getwindowfocus"}).trimmed().toUInt(); };
    // The main window, over the corner where the stack grows.
    MainWindowController::show(MainSection::home);
    QWidget* main = MainWindowController::current();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->move(visibleFrame().topLeft());
    const quint32 mainId = quint32(main->winId());
    run("xdotool", {"windowactivate", "--sync", QString::number(mainId)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == mainId; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return qa.behind() == main; }));

    for (const char* name : {"behind-1.png", "behind-2.png", "behind-3.png"}) qa.add(imageItem(name, {400, 250}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); }, 5000));
    const auto allBehind = [&](quint32 over) {
        for (QAPanel* p : qa.panels())
            if (!X11Clients::inFrontOf(over, quint32(p->winId()))) return false;
        return true;
    };
    const auto allInFront = [&](quint32 under) {
        for (QAPanel* p : qa.panels())
            if (!X11Clients::inFrontOf(quint32(p->winId()), under)) return false;
        return true;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return allBehind(mainId); })) << "a panel covers the main window";
    // Another application comes forward: the stack floats above it.
    X11Clients::Clients clients;
    const std::optional<WindowInfo> other = clients.xlogo("Another app", "900x700+0+0");
    ASSERT_TRUE(other);
    run("xdotool", {"windowactivate", "--sync", QString::number(other->id)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == other->id; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return allInFront(other->id); })) << "the stack stays behind";
    EXPECT_EQ(qa.behind(), nullptr);

    // Back to the main window: behind it again, the new panel too.
    run("xdotool", {"windowactivate", "--sync", QString::number(mainId)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == mainId; }));
    qa.add(imageItem("behind-4.png", {400, 250}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return allBehind(mainId); }, 5000)) << "a panel covers the main window";

    // The mouse's way to dismiss, as the settings row tells it.
    // The main window closed, the stack floats above the app left in front.
    main->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); }, 5000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return allInFront(other->id); })) << "the stack stays behind";
    const QString how = SettingInfo::named("thumbnailDismiss").detail;
    EXPECT_TRUE(how.contains(QStringLiteral("click \u2715"))) << how.toStdString();
    while (!qa.panels().isEmpty()) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); }, 5000)); // the stack closed up
        QAPanel* panel = qa.panels().last();
        run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));
        QToolButton* close = panel->itemView()->buttons().last();
        ASSERT_EQ(close->accessibleName(), "Close");
        const QPoint at = close->mapToGlobal(close->rect().center());
        const int before = int(qa.panels().size());
        run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return int(qa.panels().size()) == before - 1; }));
    }
}

// Another program's window over the corner where the stack grows (a real
// xterm, the user working in it): a capture's thumbnail comes up above it,
// stays above when the user clicks into the xterm, and its hover buttons
// take a real pointer's click. While a Framelux editor over the same corner
// is the window in use, the thumbnail is behind that editor only, still
// above the xterm; back in the xterm, it floats above everything again.
TEST_F(QuickAccessX11Test, ThumbnailsStayAboveOtherProgramsAndGoBehindOnlyTheFrameluxWindowInUse) {
    REQUIRE_X_SERVER();
    for (const char* tool : {"xterm", "xdotool", "xwininfo"})
        ASSERT_FALSE(TestSupport::output("which", {tool}).isEmpty()) << tool << " is needed";
    const auto focused = [] { return TestSupport::output("xdotool", {"getwindowfocus"}).trimmed().toUInt(); };
    const QRect f = visibleFrame();
    // The xterm covers the bottom-left corner.
    X11Clients::Clients clients;
    clients.start("xterm", {"-T", "The user's terminal", "-geometry", QString("100x30+%1+%2").arg(f.x()).arg(f.bottom() - 500),
                            "-e", "sh", "-c", "sleep 600"});
    const std::optional<WindowInfo> term = X11Clients::waitForWindow("The user's terminal", 15000);
    ASSERT_TRUE(term);
    const quint32 termId = term->id;
    run("xdotool", {"windowactivate", "--sync", QString::number(termId)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == termId; }));

    // A capture.
    qa.add(imageItem("over-terminal.png", {400, 250}));
    QAPanel* panel = qa.panels().last();
    const quint32 panelId = quint32(panel->winId());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(qa.panels()); }, 5000));
    ASSERT_TRUE(xFrame(panel).intersects(X11Clients::xwininfoRect(termId))) << "the xterm is not where the thumbnail is";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return X11Clients::inFrontOf(panelId, termId); }))
        << "the xterm covers the new thumbnail";

    // The user clicks into the xterm, beside the thumbnail: it stays above.
    const QRect termFrame = X11Clients::xwininfoRect(termId);
    const QPoint inTerm(termFrame.right() - 40, termFrame.top() + 60);
    ASSERT_FALSE(xFrame(panel).contains(inTerm));
    run("xdotool", {"mousemove", "--sync", QString::number(inTerm.x()), QString::number(inTerm.y()), "click", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == termId; }));
    TestSupport::spin(300);
    EXPECT_TRUE(X11Clients::inFrontOf(panelId, termId)) << "a click into the xterm puts it over the thumbnail";

    // Its hover buttons take a real click: Copy.
    run("xdotool", {"mousemove", "--sync", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); })) << "no hover buttons";
    QToolButton* copy = panel->itemView()->buttons().at(3);
    ASSERT_EQ(copy->accessibleName(), "Copy");
    QGuiApplication::clipboard()->clear();
    const QPoint at = copy->mapToGlobal(copy->rect().center());
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }))
        << "the Copy button under the pointer did not copy";

    // A Framelux editor over the corner, in use: the thumbnail is behind it,
    // and above the xterm still.
    QImage picture(900, 600, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(230, 230, 230));
    EditorWindowController::present(std::make_shared<EditorModel>(picture, 1.0));
    EditorWindow* editor = EditorWindowController::windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    editor->move(f.x(), f.bottom() - editor->frameGeometry().height());
    const quint32 editorId = quint32(editor->winId());
    run("xdotool", {"windowactivate", "--sync", QString::number(editorId)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == editorId; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return xFrame(editor).intersects(xFrame(panel)); }))
        << "the editor is not where the thumbnail is";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return X11Clients::inFrontOf(editorId, panelId); }))
        << "the thumbnail covers the editor in use";
    EXPECT_TRUE(X11Clients::inFrontOf(panelId, termId)) << "the thumbnail went behind the xterm as well";

    // Back in the xterm: above everything again.
    run("xdotool", {"mousemove", "--sync", QString::number(inTerm.x()), QString::number(inTerm.y())});
    run("xdotool", {"windowactivate", "--sync", QString::number(termId)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == termId; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return X11Clients::inFrontOf(panelId, termId) && X11Clients::inFrontOf(panelId, editorId);
    })) << "the thumbnail stays behind";
    EditorWindowController::closeAll();
    while (!qa.panels().isEmpty()) qa.close(qa.panels().last());
}

TEST_F(QuickAccessX11Test, SaveAsReplacesOnlyWithACompleteCopyAndNeverOverTheCapture) {
    REQUIRE_X_SERVER();
    ScriptedFileDialogPresenter dialogs;
    FileDialogPresenter::setCurrent(&dialogs);
    qa.add(imageItem("save.png", {64, 48}));
    QAItemView* view = qa.panels().last()->itemView();
    const QString source = qa.panels().last()->item().fileURL;
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();

    // Saving onto the capture itself leaves it whole.
    dialogs.answers.push_back({source});
    view->saveItem();
    TestSupport::spin(50);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked[0].suggestedName.endsWith(".png"));
    QFile again(source);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), original);

    // An existing other file is replaced by the copy.
    const QString other = TestSupport::home() + "/other.png";
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("old contents that are longer than nothing");
    o.close();
    dialogs.answers.push_back({other});
    view->saveItem();
    TestSupport::spin(50);
    QFile copied(other);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), original);
    EXPECT_EQ(QDir(TestSupport::home()).entryList({".*other*", "*.tmp*"}, QDir::Files | QDir::Hidden).size(), 0);
    FileDialogPresenter::setCurrent(nullptr);
}

TEST_F(QuickAccessX11Test, MoviesGetAFrameLaterAndGifsShowTheirOwnImage) {
    REQUIRE_X_SERVER();
    const QString movie = TestSupport::home() + "/rec.mp4";
    const QString gif = TestSupport::home() + "/anim.gif";
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=320x240:d=0.5",
                                           "-pix_fmt", "yuv420p", movie}), 0);
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=green:s=100x10:d=0.3", gif}), 0);

    qa.addMedia(movie, false);
    QAPanel* video = qa.panels().last();
    EXPECT_EQ(video->size(), QSize(280, 162)); // 161.5 points: no thumbnail sizes a movie panel
    EXPECT_EQ(video->itemView()->buttons().size(), 5);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !video->itemView()->image().isNull(); }));
    const QColor frame = video->itemView()->image().pixelColor(160, 120);
    EXPECT_GT(frame.red(), 200);
    EXPECT_LT(frame.green(), 60);

    qa.addMedia(gif, true);
    QAPanel* anim = qa.panels().last();
    EXPECT_EQ(anim->size(), QSize(280, 70));
    EXPECT_EQ(anim->itemView()->buttons().size(), 4);
    EXPECT_FALSE(anim->itemView()->image().isNull());

    // Copying a movie puts its file on the clipboard.
    QGuiApplication::clipboard()->clear();
    video->itemView()->copyItem();
    ASSERT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().front().toLocalFile(), movie);

    // A restored movie makes its frame again.
    video->dismiss();
    QuickAccess::restoreLastClosed();
    QAPanel* again = qa.panels().last();
    EXPECT_EQ(again->item().fileURL, movie);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !again->itemView()->image().isNull(); }));
}

TEST_F(QuickAccessX11Test, DraggingOutOffersTheFileAndDoesNotOpenTheItem) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("drag.png", {400, 250}));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return atSlot(panel, 0); }));
    Defaults::shared().set("shareStats", true); // so the drag is counted where we can see it
    auto drags = [] { return Defaults::shared().object("usageCounts").toMap().value("quick.drag").toInt(); };
    QString offered;
    QTimer watch; // looks at the drag while it runs
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* drag = panel->findChild<QDrag*>()) {
            offered = drag->mimeData()->urls().value(0).toLocalFile();
            QDrag::cancel();
        }
    });
    watch.start(5);
    const int x = panel->x() + 100, y = panel->y() + 60;
    run("xdotool", {"mousemove", QString::number(x), QString::number(y), "mousedown", "1", "sleep", "0.1", "mousemove",
                    QString::number(x + 3), QString::number(y + 3), "sleep", "0.1", "mousemove", QString::number(x + 30),
                    QString::number(y + 20), "sleep", "0.3", "mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return drags() == 1; }));
    watch.stop();
    if (!offered.isEmpty()) EXPECT_EQ(offered, panel->item().fileURL);
    TestSupport::spin(200);
    EXPECT_EQ(qa.panels().size(), 1); // a drag never opens the item

    // A move of 5 points or less is still a click: the image opens.
    run("xdotool", {"mousemove", QString::number(x), QString::number(y), "mousedown", "1", "mousemove",
                    QString::number(x + 3), QString::number(y + 4), "mouseup", "1"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return qa.panels().isEmpty(); }));
}

TEST_F(QuickAccessX11Test, ContextMenusFollowTheKindOfItem) {
    REQUIRE_X_SERVER();
    auto titles = [](QAItemView* view) {
        std::unique_ptr<QMenu> menu(view->buildMenu());
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QString("-") : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
        return out.join(" | ");
    };
    qa.add(imageItem("menu.png", {40, 30}));
    EXPECT_EQ(titles(qa.panels().last()->itemView()),
              "Annotate Ctrl+E | Beautify | - | Copy Image Ctrl+C | Copy Text Ctrl+T | Extract Text… | - | "
              "Share… | Save As… Ctrl+S | Show in Files | - | Close Ctrl+W")
        << "no nearby sharing without KDE Connect";
    QAItem gif;
    gif.kind = QAItem::Kind::gif;
    gif.fileURL = captureFile("g.gif", {10, 10});
    qa.add(gif);
    EXPECT_TRUE(titles(qa.panels().last()->itemView()).startsWith("Copy Ctrl+C | - | Share…"));
}

TEST_F(QuickAccessX11Test, ItemsHoldAThumbnailAndActionsReadTheFile) {
    REQUIRE_X_SERVER();
    // A 4K capture: the item keeps a panel-sized picture, never the capture.
    qa.add(imageItem("big.png", {3840, 2160}));
    QAPanel* panel = qa.panels().last();
    const QImage& thumb = panel->item().thumbnail;
    EXPECT_LE(thumb.width(), QAItem::maxThumbnailPixels.width());
    EXPECT_LE(thumb.height(), QAItem::maxThumbnailPixels.height());
    EXPECT_EQ(panel->item().pixelSize, QSize(3840, 2160));
    EXPECT_EQ(panel->size(), QSize(280, 158)); // 280 x 157.5 from the thumbnail's shape
    EXPECT_LE(panel->itemView()->image().width(), QAItem::maxThumbnailPixels.width());

    // Copy reads the full capture back from its file.
    QGuiApplication::clipboard()->clear();
    panel->itemView()->copyItem();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(3840, 2160));

    // The restore list holds the same small item.
    panel->dismiss();
    ASSERT_FALSE(qa.recentlyClosed().isEmpty());
    EXPECT_LE(qa.recentlyClosed().front().thumbnail.width(), QAItem::maxThumbnailPixels.width());

    // A file that is gone: the action says so and leaves the clipboard alone.
    QuickAccess::restoreLastClosed();
    QFile::remove(qa.panels().last()->item().fileURL);
    QGuiApplication::clipboard()->setText("kept");
    qa.panels().last()->itemView()->copyItem();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(Toast::panel()->accessibleName(), "The capture's file could not be read");
}

TEST_F(QuickAccessX11Test, TheStackNeverLeavesTheScreen) {
    REQUIRE_X_SERVER();
    // 280 x 175 panels: five fit above one another on a 1080-pixel screen.
    const QRect f = visibleFrame();
    const int fit = (f.height() - 20 + 12) / (175 + 12);
    for (int i = 0; i < 9; ++i) qa.add(imageItem(QString("s%1.png").arg(i)));
    const auto panels = qa.panels();
    ASSERT_EQ(panels.size(), fit);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settledAt(panels); }));
    for (QAPanel* p : panels) EXPECT_TRUE(f.contains(xFrame(p))) << xFrame(p).y();
    // The oldest left as if closed: newest first in the restore list.
    ASSERT_EQ(qa.recentlyClosed().size(), 9 - fit);
    EXPECT_TRUE(qa.recentlyClosed().front().fileURL.endsWith(QString("s%1.png").arg(9 - fit - 1)));
    EXPECT_TRUE(panels.first()->item().fileURL.endsWith(QString("s%1.png").arg(9 - fit)));
    EXPECT_TRUE(panels.last()->itemView()->hasAccent());
}

TEST_F(QuickAccessX11Test, ButtonsShowTheirToolTipsWhileTheAppIsInactive) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("tips.png", {400, 250}));
    QAPanel* panel = qa.panels().last();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return atSlot(panel, 0); }));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    run("xdotool", {"mousemove", QString::number(panel->x() + 60), QString::number(panel->y() + 40)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return panel->itemView()->buttonBarVisible(); }));
    TestSupport::spin(200);
    QToolButton* save = panel->itemView()->buttons().at(4);
    const QPoint at = save->mapToGlobal(save->rect().center());
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
    run("xdotool", {"mousemove", QString::number(at.x() + 2), QString::number(at.y())});
    EXPECT_TRUE(TestSupport::waitUntil([] { return QToolTip::isVisible(); }, 4000));
    EXPECT_EQ(QToolTip::text(), "Save");
}

TEST_F(QuickAccessX11Test, APanelClosedFromOutsideLetsTheCloseGoOn) {
    REQUIRE_X_SERVER();
    // The application's quit closes every window and stops at the first
    // that refuses; a panel never refuses.
    qa.add(imageItem("q1.png", {400, 250}));
    qa.add(imageItem("q2.png", {400, 250}));
    QPointer<QAPanel> first = qa.panels().first();
    EXPECT_TRUE(first->close());
    EXPECT_EQ(qa.panels().size(), 1);
    EXPECT_TRUE(qa.recentlyClosed().front().fileURL.endsWith("q1.png"));
    EXPECT_TRUE(qa.panels().last()->close());
    EXPECT_TRUE(qa.panels().isEmpty());
}

// Beautify needs nothing installed at launch: the item comes back on the
// active preset's background, larger, as a new capture in the stack.
TEST_F(QuickAccessX11Test, BeautifyAddsTheStyledCaptureWithoutLaunchWiring) {
    REQUIRE_X_SERVER();
    qa.add(imageItem("plain.png", {400, 250}));
    QPointer<QAPanel> plain = qa.panels().last();
    plain->itemView()->beautifyItem();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !qa.panels().isEmpty() && qa.panels().last() != plain; }));
    const QAItem styled = qa.panels().last()->item();
    EXPECT_NE(styled.fileURL, plain ? plain->item().fileURL : QString());
    const QImage file(styled.fileURL);
    ASSERT_FALSE(file.isNull()) << styled.fileURL.toStdString();
    EXPECT_GT(file.width(), 400);
    EXPECT_GT(file.height(), 250);
    for (QAPanel* panel : qa.panels()) panel->dismiss();
}

TEST_F(QuickAccessX11Test, TheWorkingNoteGoesWhenTheExtractedTextArrives) {
    REQUIRE_X_SERVER();
    auto& hooks = ItemServices::hooks();
    const auto savedRecognize = hooks.recognize;
    const auto savedShow = hooks.showText;
    QString shown;
    hooks.recognize = [](QImage, std::function<void(ItemServices::RecognizedText)> done) {
        QTimer::singleShot(100, [done] { done({QStringLiteral("Read it"), {}}); });
    };
    hooks.showText = [&](QString text, QStringList) { shown = text; };
    qa.add(imageItem("text.png", {400, 250}));
    qa.panels().last()->itemView()->extractText();
    ASSERT_TRUE(Toast::panel());
    EXPECT_EQ(Toast::panel()->accessibleName(), "Extracting text…");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shown.isEmpty(); }));
    TestSupport::spin(50);
    EXPECT_TRUE(!Toast::panel() || !Toast::panel()->isVisible());
    // Another toast shown meanwhile stays.
    shown.clear();
    qa.panels().last()->itemView()->extractText();
    Toast::show("Copied", 2.2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shown.isEmpty(); }));
    ASSERT_TRUE(Toast::panel());
    EXPECT_TRUE(Toast::panel()->isVisible());
    hooks.recognize = savedRecognize;
    hooks.showText = savedShow;
}

} // namespace inQuickAccessX11Test

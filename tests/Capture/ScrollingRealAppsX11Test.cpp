// Scrolling capture of real applications on the X server: a GTK text view
// (zenity) and a Qt one (featherpad) holding numbered lines, found through
// their accessibility trees on a private session bus, scrolled with wheel
// clicks and read back by the text engine.

#include "Capture/ScreenCaptureService.h"
#include "Capture/ScrollingCaptureController.h"
#include "Platform/Displays.h"
#include "Platform/SyntheticScroll.h"
#include "Platform/TextEngine.h"
#include "Platform/X11Clients.h"
#include "RealApps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <glib.h>
#include <set>
#include <functional>
#include <sys/stat.h>

namespace inScrollingRealAppsX11Test {

using namespace RealApps;

namespace {

QCoro::Task<> runInto(ScrollingCaptureController* controller, std::optional<std::optional<QImage>>* out) {
    auto running = controller->run();
    std::optional<QImage> image = co_await std::move(running);
    *out = std::move(image);
}

std::optional<QImage> captureArea(const QRectF& area, ScrollingCaptureController::Ending* ending = nullptr) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<DisplayInfo> display = ScreenCaptureService::shared().display(Displays::idOf(screen));
    if (!display) return std::nullopt;
    ScrollingCaptureController controller(area.translated(-display->frame.topLeft()), {screen, *display, std::nullopt},
                                          ScrollAxis::vertical);
    std::optional<std::optional<QImage>> result;
    QCoro::Task<> task = runInto(&controller, &result);
    TestSupport::waitUntil([&] { return result.has_value(); }, 120000);
    if (ending) *ending = controller.ending();
    return result ? *result : std::nullopt;
}

// What the screen shows in the area now.
QImage areaShot(const QRectF& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, int(area.x()), int(area.y()), int(area.width()), int(area.height()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A terminal sent back to the top of its scrollback with Shift+PageUp
// (keys go to the focused window), once it is still: what the area shows
// then; a null image when it did not come to rest.
QImage terminalAtItsTop(quint32 window, const QRectF& area, int pages) {
    QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window)});
    for (int i = 0; i < pages; ++i) QProcess::execute("xdotool", {"key", "shift+Prior"});
    QImage top = areaShot(area);
    const bool rested = TestSupport::waitUntil([&] {
        const QImage now = areaShot(area);
        return std::exchange(top, now) == now;
    });
    return rested ? top : QImage();
}

// Whether the image reads as kFirst, kFirst + 1, ... up to the last number,
// one line each; else what went wrong.
::testing::AssertionResult readsInOrder(const QImage& image, int count) {
    std::vector<QString> lines;
    for (const RecognizedTextLine& line : TextEngine::recognize(image, {TextRecognitionLevel::accurate, false}))
        lines.push_back(line.text.trimmed());
    QStringList faults;
    for (std::size_t i = 0; i < std::max<std::size_t>(lines.size(), std::size_t(count)); ++i) {
        const QString want = i < std::size_t(count) ? QString::number(kFirst + int(i)) : QStringLiteral("(nothing)");
        const QString got = i < lines.size() ? lines[i] : QStringLiteral("(nothing)");
        if (got != want && faults.size() < 8) faults << QStringLiteral("line %1: %2, not %3").arg(i + 1).arg(got, want);
    }
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    image.save(TestSupport::home() + "/../scrolling-real-app.png");
    return ::testing::AssertionFailure() << lines.size() << " lines read for " << count << ": "
                                         << faults.join("; ").toStdString();
}

// Whether a strongly red bar lies across the bottom of the area.
bool redAtTheBottom(const QRectF& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage rows = screen->grabWindow(0, int(area.x()), int(area.bottom()) - 24, int(area.width()), 20).toImage();
    int red = 0;
    for (int y = 0; y < rows.height(); ++y)
        for (int x = 0; x < rows.width(); ++x) {
            const QColor c = rows.pixelColor(x, y);
            red += c.red() > 120 && c.green() < 90 && c.blue() < 90;
        }
    return red > rows.width() * rows.height() / 2;
}

// Whether the view has come to rest: two looks at it a moment apart are
// the same, below its first line (where a text cursor may blink).
bool still(const QRectF& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto look = [&] {
        return screen->grabWindow(0, int(area.x()), int(area.y()) + 40, int(area.width()), int(area.height()) - 40).toImage();
    };
    const QImage before = look();
    TestSupport::spin(150);
    return look() == before;
}

// Run as root, featherpad slides a warning bar over the bottom of its view
// until the view is first scrolled: one click down and back up clears it,
// once the bar is all in. The capture starts once the view is at rest.
void clearRootWarning(const QRectF& area) {
    EXPECT_TRUE(TestSupport::waitUntil([&] { return still(area); }, 10000)) << "the view did not come to rest";
    if (!redAtTheBottom(area)) return;
    SyntheticScroll& scroll = SyntheticScroll::current();
    scroll.movePointer(area.center());
    scroll.scroll(1, false);
    TestSupport::waitUntil([&] { return !redAtTheBottom(area); }, 10000);
    scroll.scroll(-1, false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return still(area); }, 10000)) << "the view did not come to rest";
}

// The sockets the GUI thread's event loop watches (the process's default
// GLib context, which Qt's loop on that thread runs).
std::set<int> socketsTheGuiLoopWatches() {
    GMainContext* context = g_main_context_default();
    std::set<int> sockets;
    if (!g_main_context_acquire(context)) return sockets;
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(512);
    gint timeout = 0;
    const int n = g_main_context_query(context, G_MAXINT, &timeout, fds.data(), int(fds.size()));
    for (int i = 0; i < std::min<int>(n, int(fds.size())); ++i) {
        struct stat st {};
        if (::fstat(fds[std::size_t(i)].fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets.insert(fds[std::size_t(i)].fd);
        fds[std::size_t(i)].revents = 0;
    }
    g_main_context_check(context, G_MAXINT, fds.data(), std::min<int>(n, int(fds.size())));
    g_main_context_release(context);
    return sockets;
}

} // namespace

TEST(ScrollingRealAppsX11, NoBusGivesNothingAtOnce) {
    REQUIRE_X_SERVER();
    // Each test runs in a process of its own: without the address, neither
    // this process nor the app it starts finds the display's session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(installedApp("zenity"));
    RealApp app;
    ASSERT_TRUE(app.start(gtkApp(numberedFile(50)))) << "zenity did not show a window";
    QElapsedTimer clock;
    clock.start();
    const QPointF centre = app.window.frame.center();
    // Not through our process: it has no session bus to ask on.
    EXPECT_FALSE(OcrTest::await(ScrollAreaFinder::scrollArea(app.window.id, app.window.frame)));
    EXPECT_FALSE(OcrTest::await(ScrollAreaFinder::scrollBar(centre, true)));
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(ScrollingRealAppsX11, FindsScrollAreasAndBarsOfGtkAndQtViews) {
    REQUIRE_X_SERVER();
    REQUIRE_ACCESSIBILITY_BUS();
    const QString file = numberedFile(300);
    const std::set<int> watchedBefore = socketsTheGuiLoopWatches();
    for (const AppCase& c : {gtkApp(file), qtApp(file)}) {
        SCOPED_TRACE(c.name);
        const ::testing::AssertionResult present = installedApp(c.program);
        EXPECT_TRUE(present);
        if (!present) continue;
        RealApp app;
        ASSERT_TRUE(app.start(c)) << "no window";
        const std::optional<QRectF> area = app.scrollArea(20000);
        ASSERT_TRUE(area) << "no accessible scroll area";
        // The text view: well inside the window, most of it.
        const QRectF frame = app.window.frame;
        EXPECT_TRUE(frame.contains(*area));
        EXPECT_GT(area->width(), frame.width() * 0.6);
        EXPECT_GT(area->height(), frame.height() * 0.4);
        EXPECT_LT(area->height(), frame.height() - 20);

        // Its vertical bar along the right edge, the whole height of the
        // view; no horizontal one (the lines are short).
        const std::optional<ScrollAreaFinder::ScrollBar> bar =
            OcrTest::await(ScrollAreaFinder::scrollBar(area->center(), true));
        ASSERT_TRUE(bar);
        EXPECT_GT(bar->frame.left(), area->right() - 24);
        EXPECT_LE(bar->frame.right(), area->right() + 1);
        EXPECT_GT(bar->frame.width(), 0);
        EXPECT_GE(bar->frame.height(), area->height() - 4);
        EXPECT_FALSE(OcrTest::await(ScrollAreaFinder::scrollBar(area->center(), false)));
        std::printf("%s: window %.0f,%.0f %.0fx%.0f, area %.0f,%.0f %.0fx%.0f, bar at x %.0f, %.0f wide, %s\n", c.name,
                    frame.x(), frame.y(), frame.width(), frame.height(), area->x(), area->y(), area->width(),
                    area->height(), bar->frame.x(), bar->frame.width(),
                    !bar->overlaysContent ? "over content unknown" : *bar->overlaysContent ? "over content" : "beside content");

        // A hung application: nothing, in the time a few requests may wait.
        ::kill(pid_t(app.process.processId()), SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(OcrTest::await(ScrollAreaFinder::scrollArea(app.window.id, app.window.frame)));
        EXPECT_FALSE(OcrTest::await(ScrollAreaFinder::scrollBar(area->center(), true)));
        const qint64 hung = clock.elapsed();
        std::printf("%s: hung, nothing after %lld ms\n", c.name, hung);
        EXPECT_LT(hung, 8000);
        ::kill(pid_t(app.process.processId()), SIGCONT);
    }
    // The lookups ran on a thread of their own: the accessibility bus and
    // the applications must not be served by the GUI thread's loop as well,
    // where handlers would run beside the lookups over the same state.
    std::set<int> added;
    for (int fd : socketsTheGuiLoopWatches())
        if (!watchedBefore.count(fd)) added.insert(fd);
    EXPECT_TRUE(added.empty()) << added.size() << " sockets more watched by the GUI thread's loop";
}

TEST(ScrollingRealAppsX11, NumberedLinesComeOnceInOrder) {
    REQUIRE_X_SERVER();
    REQUIRE_ACCESSIBILITY_BUS();
    constexpr int kLines = 150;
    // A blank first line for the editor's text cursor to blink on.
    const QString file = numberedFile(kLines, true);
    for (const AppCase& c : {gtkApp(file), qtApp(file)}) {
        SCOPED_TRACE(c.name);
        const ::testing::AssertionResult present = installedApp(c.program);
        EXPECT_TRUE(present);
        if (!present) continue;
        RealApp app;
        ASSERT_TRUE(app.start(c)) << "no window";
        const std::optional<QRectF> area = app.scrollArea(20000);
        ASSERT_TRUE(area) << "no accessible scroll area";
        clearRootWarning(*area);
        const std::optional<QImage> image = captureArea(*area);
        ASSERT_TRUE(image);
        EXPECT_GT(image->height(), area->height() * 2);
        EXPECT_TRUE(readsInOrder(*image, kLines));
    }
}

// Wheel clicks as the system posts them, with the application that takes
// them held (stopped) for a second from the first one on, as a busy
// machine holds it: its view moves well after the step's wait.
class LateFirstAnswer final : public SyntheticScroll {
public:
    explicit LateFirstAnswer(qint64 pid) : m_pid(pid) {}
    ~LateFirstAnswer() override { ::kill(pid_t(m_pid), SIGCONT); }
    void movePointer(QPointF global) override { systemSyntheticScroll().movePointer(global); }
    bool scroll(int clicks, bool sideways) override {
        if (!m_held) {
            m_held = true;
            ::kill(pid_t(m_pid), SIGSTOP);
            QTimer::singleShot(1000, [pid = m_pid] { ::kill(pid_t(pid), SIGCONT); });
        }
        return systemSyntheticScroll().scroll(clicks, sideways);
    }
    bool overlayScrollers() override { return systemSyntheticScroll().overlayScrollers(); }

private:
    qint64 m_pid;
    bool m_held = false;
};

// A terminal without accessibility, scrolled back to its top and slow to
// answer the first wheel click: every line comes once, from the first to
// the last.
TEST(ScrollingRealAppsX11, TerminalScrolledBackToItsTop) {
    REQUIRE_X_SERVER();
    ASSERT_TRUE(installedApp("xterm"));
    constexpr int kLines = 300, kRows = 40;
    X11Clients::Clients clients;
    const QProcess* xterm =
        clients.start("xterm", {"-geometry", QStringLiteral("60x%1+200+100").arg(kRows), "-sl", "1000", "-title",
                                "Scrolled back", "-e", "sh", "-c",
                                QStringLiteral("seq %1 %2; exec sleep 600").arg(kFirst).arg(kFirst + kLines - 1)});
    const std::optional<WindowInfo> window = X11Clients::waitForWindow("Scrolled back");
    ASSERT_TRUE(window);
    // The whole text (a border of 2 pixels around the rows); the numbers
    // sit in its left columns.
    const QRect client = X11Clients::xwininfoRect(window->id);
    const int rowHeight = (client.height() - 4) / kRows;
    const QRectF area(client.x(), client.y(), 150, client.height());
    const auto shot = [&] { return areaShot(area); };
    const QImage top = terminalAtItsTop(window->id, area, 20);
    ASSERT_FALSE(top.isNull()) << "the terminal did not come to rest";
    LateFirstAnswer scroll(xterm->processId());
    SyntheticScroll::setCurrent(&scroll);
    const std::optional<QImage> image = captureArea(area);
    SyntheticScroll::setCurrent(nullptr);
    ASSERT_TRUE(image);
    // The 301st line holds the shell's cursor.
    EXPECT_EQ(image->height(), client.height() + (kLines + 1 - kRows) * rowHeight);
    const QImage stitched = image->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stitched.copy(0, 0, top.width(), top.height()), top);
    const QImage bottom = shot();
    EXPECT_EQ(stitched.copy(0, stitched.height() - bottom.height(), bottom.width(), bottom.height()), bottom);
}

// The terminal as users set it up (an outline font, a 1000-line
// scrollback, 300 lines), scrolled back to its top with Shift+PageUp, and
// an area in the middle of its text: the numbers end left of the area, so
// the area shows nothing moving until a long line passes through it. The
// window beside the area tells how far each click went; every long line
// comes once, in order, and the image is as long as the scrollback.
TEST(ScrollingRealAppsX11, TerminalAreaRightOfItsShortLines) {
    REQUIRE_X_SERVER();
    ASSERT_TRUE(installedApp("xterm"));
    constexpr int kLines = 300, kRows = 30, kEvery = 25;
    X11Clients::Clients clients;
    // Each 25th line is long: its mark lies inside the area.
    const QString print = QStringLiteral("i=") + QString::number(kFirst) + QStringLiteral("; while [ $i -lt ") +
                          QString::number(kFirst + kLines) + QStringLiteral(" ]; do if [ $((i % ") +
                          QString::number(kEvery) +
                          QStringLiteral(")) -eq 0 ]; then printf '%d%40s\\n' $i \"mark $i\"; else echo $i; fi; "
                                         "i=$((i+1)); done; exec sleep 600");
    clients.start("xterm", {"-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", QStringLiteral("60x%1+100+100").arg(kRows),
                            "-sl", "1000", "-title", "Short lines", "-e", "sh", "-c", print});
    const std::optional<WindowInfo> window = X11Clients::waitForWindow("Short lines");
    ASSERT_TRUE(window);
    const QRect client = X11Clients::xwininfoRect(window->id);
    const int rowHeight = (client.height() - 4) / kRows;
    // 408 × 408 in the middle of the text.
    const QRectF area(client.x() + (client.width() - 408) / 2, client.y() + (client.height() - 408) / 2, 408, 408);
    const auto shot = [&] { return areaShot(area); };
    const QImage top = terminalAtItsTop(window->id, area, 20);
    ASSERT_FALSE(top.isNull()) << "the terminal did not come to rest";
    const std::optional<QImage> image = captureArea(area);
    ASSERT_TRUE(image);
    // The 301st line holds the shell's cursor.
    EXPECT_EQ(image->height(), int(area.height()) + (kLines + 1 - kRows) * rowHeight);
    const QImage stitched = image->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stitched.copy(0, 0, top.width(), top.height()), top);
    const QImage bottom = shot();
    EXPECT_EQ(stitched.copy(0, stitched.height() - bottom.height(), bottom.width(), bottom.height()), bottom);
    // The long lines that pass through the area: each once, in order.
    QStringList marks, want;
    for (const RecognizedTextLine& line : TextEngine::recognize(stitched, {TextRecognitionLevel::accurate, false}))
        if (line.text.contains(QStringLiteral("mark"))) marks << line.text.trimmed();
    for (int n = kFirst + kEvery; n < kFirst + kLines; n += kEvery) want << QStringLiteral("mark %1").arg(n);
    EXPECT_EQ(marks, want);
}

namespace {

// Presses a real Esc, once, as the capture reports the step given (the
// next step's scroll is then out and its frame not yet grabbed), and runs
// `alongside` at the same moment.
struct EscAtStep {
    static inline int step = 0;
    static inline std::function<void()> alongside;
    static inline QtMessageHandler previous = nullptr;
    EscAtStep(int at, std::function<void()> also) {
        step = at;
        alongside = std::move(also);
        previous = qInstallMessageHandler(handle);
    }
    ~EscAtStep() {
        qInstallMessageHandler(previous);
        alongside = nullptr;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (step > 0 && message.startsWith(QStringLiteral("Framelux: scrolling step %1:").arg(step))) {
            step = 0;
            QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            if (alongside) alongside();
        }
        if (previous) previous(type, context, message);
    }
};

} // namespace

// Esc, as the capture's message asks, pressed while a step waits for the
// terminal to answer its scroll, the terminal focused. Esc is the
// capture's alone: the terminal's program, reading every key as it comes,
// gets none. At that moment the terminal prints a line, which sends it to
// the end of its scrollback, as a terminal that took the key would jump.
// The capture ends with the rows it took before the key and nothing after:
// the image reads from the first row on, each row once, in order, and
// stops well short of the end.
TEST(ScrollingRealAppsX11, EscMidStepKeepsTheRowsBeforeIt) {
    REQUIRE_X_SERVER();
    ASSERT_TRUE(installedApp("xterm"));
    ASSERT_TRUE(installed("xdotool")) << "xdotool is needed";
    constexpr int kLines = 400, kRows = 30;
    const QString fifo = TestSupport::home() + "/print-at-esc", keys = TestSupport::home() + "/keys-typed";
    QFile::remove(fifo);
    QFile::remove(keys);
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The numbers, then whatever comes through the pipe printed from
    // behind, while the keys typed are kept byte by byte.
    const QString script = QStringLiteral("seq %1 %2; (exec cat '%3') & stty -icanon -echo min 1; exec cat > '%4'")
                               .arg(kFirst)
                               .arg(kFirst + kLines - 1)
                               .arg(fifo, keys);
    X11Clients::Clients clients;
    clients.start("xterm", {"-fa", "DejaVu Sans Mono", "-fs", "13", "-sl", "2000", "-geometry",
                            QStringLiteral("60x%1+700+80").arg(kRows), "-title", "Esc mid-step", "-e", "sh", "-c", script});
    const std::optional<WindowInfo> window = X11Clients::waitForWindow("Esc mid-step");
    ASSERT_TRUE(window);
    // The script is past starting the pipe's reader once the keys' file
    // is there; the pipe opens as soon as that reader has it open.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(keys); }, 10000));
    QFile printer(fifo);
    ASSERT_TRUE(printer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QRect client = X11Clients::xwininfoRect(window->id);
    const int rowHeight = (client.height() - 4) / kRows;
    const QRectF area(client.x(), client.y(), std::min(300, client.width()), client.height());
    const auto shot = [&] { return areaShot(area); };
    const QImage top = terminalAtItsTop(window->id, area, 30);
    ASSERT_FALSE(top.isNull()) << "the terminal did not come to rest";
    ScrollingCaptureController::Ending ending{};
    std::optional<QImage> image;
    {
        EscAtStep esc(3, [&] { printer.write("the end\n"); });
        image = captureArea(area, &ending);
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(ending, ScrollingCaptureController::Ending::stopped);
    const QImage stitched = image->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stitched.copy(0, 0, top.width(), top.height()), top);
    // Whole rows, more than the first frame's, far fewer than the page's.
    const int added = stitched.height() - int(area.height());
    EXPECT_EQ(added % rowHeight, 0) << added;
    const int rows = kRows + added / rowHeight;
    EXPECT_GT(rows, kRows);
    EXPECT_LT(rows, kLines / 2);
    EXPECT_TRUE(readsInOrder(stitched, rows));
    // The terminal jumped to its end, and no key reached it.
    QString seen;
    for (const RecognizedTextLine& line : TextEngine::recognize(shot(), {TextRecognitionLevel::accurate, false}))
        seen += line.text + "\n";
    EXPECT_TRUE(seen.contains("the end")) << seen.toStdString();
    QFile typed(keys);
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), QByteArray());
}

} // namespace inScrollingRealAppsX11Test

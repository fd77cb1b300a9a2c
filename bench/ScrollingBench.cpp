// Speed, memory and smoothness of a scrolling capture of a long page.
//
//   ScrollingBench [--runs N] [--length PX] [--area WxH] [--px-per-click N]
//   ScrollingBench --xterm
//
// Needs an X display (bench/scrolling.sh gives it a 1920 x 1080 Xvfb one;
// QT_SCALE_FACTOR=2 runs the 2x case). Starts the test page window
// (framelux_scroll_page) with a page of PX pixels (20,000) in an area of
// W x H pixels (1200 x 900), scrolls it to the end with a real
// ScrollingCaptureController and reports, per run:
//   - steps per second between the first and the last step, against the
//     limit the wait after each step sets (1 / 0.65 s);
//   - the time to the stitched image;
//   - peak memory above the resident size at the start, against the budget
//     of every frame and the output held at once in ARGB32;
//   - the longest stall of the GUI thread (a 4 ms timer's longest late tick),
//     beside the same timer's on an idle thread (what the machine's load
//     alone does to a thread);
//   - pixels that differ from the page's own full rendering.
// The process first does what the app does once at launch
// (ScrollingCaptureController::prepare). SCROLLING_BENCH_SAMPLE=1 prints,
// per run, the longest stalls with the GUI thread's stacks during them
// (StallSampler.h); SCROLLING_BENCH_STEPS=1 prints each step.
// Nothing to alternate with: no other tool does this on Linux, so the
// figures stand against these physical limits.
// --xterm scrolls a real xterm holding 3,000 numbered lines from the top of
// its scrollback (bar on the right), reads the stitched image back with the
// text engine and says whether every number it holds comes once, in order.

#include "BenchSupport.h"
#include "StallSampler.h"
#include "Capture/ScreenCaptureService.h"
#include "Capture/ScrollingCaptureController.h"
#include "Platform/Displays.h"
#include "Platform/MemoryPolicy.h"
#include "Platform/TextEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

namespace {

// Resident and peak resident size of this process, in MB.
double statusMB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Starts the peak resident size over from the current size.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The controller says one line per accepted step; their times give the rate.
std::vector<qint64> g_stepTimes;
QElapsedTimer g_clock;
QtMessageHandler g_previous = nullptr;

void countSteps(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Framelux: scrolling step"))) {
        g_stepTimes.push_back(g_clock.nsecsElapsed());
        if (qEnvironmentVariableIsSet("SCROLLING_BENCH_STEPS"))
            std::fprintf(stderr, "%8.0f ms %s\n", g_stepTimes.back() / 1e6, qPrintable(message));
        return;
    }
    if (g_previous) g_previous(type, context, message);
}

qint64 differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) n += p[c] != q[c];
    }
    return n;
}

QCoro::Task<> runInto(ScrollingCaptureController* controller, std::optional<std::optional<QImage>>* out) {
    auto running = controller->run();
    std::optional<QImage> image = co_await std::move(running);
    *out = std::move(image);
}

// How late a 4 ms timer ticks on the thread the meter lives on.
class StallMeter final : public QObject {
public:
    qint64 longest = 0, stalls = 0; // nanoseconds; ticks later than 16 ms

    void start() {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(4);
        connect(m_timer, &QTimer::timeout, this, [this] {
            const qint64 late = m_since.nsecsElapsed() - 4'000'000;
            longest = std::max(longest, late);
            stalls += late > 16'000'000;
            m_since.restart();
        });
        m_since.start();
        m_timer->start();
    }
    void stop() {
        delete m_timer;
        m_timer = nullptr;
    }

private:
    QTimer* m_timer = nullptr;
    QElapsedTimer m_since;
};

struct Run {
    int steps = 0;
    double stepsPerSecond = 0, totalMs = 0, peakAboveMB = 0, budgetMB = 0, stallMs = 0, idleStallMs = 0;
    qint64 stalls = 0, idleStalls = 0, differ = -1;
    QSize output;
};

// A real xterm: 3,000 numbered lines scrolled back to the top; the stitched
// image must read as 100, 101, 102, ... with nothing repeated or left out
// (numbers of three digits: the text engine reads lone digits poorly).
constexpr int kFirstLine = 100;
int xtermCase(QApplication& app) {
    QProcess term;
    const QString title = QStringLiteral("scrolling-bench-xterm");
    term.start("xterm", {"-T", title, "-geometry", "70x45+40+30", "-fa", "DejaVu Sans Mono", "-fs", "11", "-sb",
                         "-rightbar", "-sl", "5000", "-e", "sh", "-c", QStringLiteral("seq %1 %2; exec sleep 600").arg(kFirstLine).arg(kFirstLine + 2999)});
    if (!term.waitForStarted(5000)) return 1;
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QString id;
    for (int i = 0; i < 100 && id.isEmpty(); ++i) {
        id = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).section('\n', 0, 0);
        if (id.isEmpty()) BenchSupport::spin(100);
    }
    if (id.isEmpty()) return 1;
    BenchSupport::spin(800);
    // xwininfo: xdotool's position of a framed window is off by the frame.
    const QString geometry = run("xwininfo", {"-id", id});
    const auto value = [&](const char* key) {
        return QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(key)).match(geometry).captured(1).toInt();
    };
    const QRect window(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    // Back to the top of the scrollback.
    run("xdotool", {"mousemove", QString::number(window.center().x()), QString::number(window.center().y())});
    run("xdotool", {"click", "--repeat", "700", "--delay", "1", "4"});
    BenchSupport::spin(800);
    QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<DisplayInfo> display = ScreenCaptureService::shared().display(Displays::idOf(screen));
    if (!display) return 1;
    const double scale = screen->devicePixelRatio();
    ScrollingCaptureController controller(QRectF(window.topLeft() / scale, window.size() / scale)
                                              .translated(-display->frame.topLeft()),
                                          {screen, *display, std::nullopt}, ScrollAxis::vertical);
    std::optional<std::optional<QImage>> result;
    QCoro::Task<> task = runInto(&controller, &result);
    while (!result) app.processEvents(QEventLoop::WaitForMoreEvents);
    term.kill();
    term.waitForFinished(3000);
    if (!*result) {
        std::printf("xterm: no image\n");
        return 1;
    }
    std::printf("xterm: %zu steps, ending %d (0 none, 1 Esc, 2 still view, 3 moved, 4 limit, 5 capture failed)\n",
                g_stepTimes.size(), int(controller.ending()));
    const QImage image = **result;
    image.save(QDir::tempPath() + "/scrolling-bench-xterm.png");
    const auto read = [](const QImage& part) {
        std::vector<int> numbers;
        for (const RecognizedTextLine& line : TextEngine::recognize(part, {TextRecognitionLevel::accurate, false})) {
            bool ok = false;
            const int n = line.text.trimmed().toInt(&ok);
            numbers.push_back(ok ? n : -1);
        }
        return numbers;
    };
    std::vector<int> numbers = read(image);
    // Each line must read one more than the line before it, from the first.
    int wrong = 0, shown = 0;
    std::string faults;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const int before = i == 0 ? kFirstLine - 1 : numbers[i - 1];
        const bool ok = numbers[i] == before + 1;
        if (ok) continue;
        ++wrong;
        if (shown++ < 8) faults += (faults.empty() ? "" : ", ") + std::to_string(before) + " then " + std::to_string(numbers[i]);
    }
    std::printf("xterm: image %dx%d, %zu lines read, %s to %d, %d out of sequence%s%s%s\n", image.width(), image.height(),
                numbers.size(), numbers.empty() ? "nothing" : std::to_string(numbers.front()).c_str(),
                numbers.empty() ? 0 : numbers.back(), wrong, faults.empty() ? "" : " (", faults.c_str(),
                faults.empty() ? "" : ")");
    return wrong == 0 && !numbers.empty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    // Large blocks go back to the system when freed, as in the app.
    MemoryPolicy::returnLargeBlocksWhenFreed();
    QApplication app(argc, argv);
    if (!BenchSupport::needsDisplay("ScrollingBench")) return 1;
    const QStringList args = app.arguments();
    if (args.contains("--xterm")) {
        g_previous = qInstallMessageHandler(countSteps);
        g_clock.start();
        return xtermCase(app);
    }
    const auto option = [&](const char* name, const QString& fallback) {
        const int i = int(args.indexOf(QLatin1String(name)));
        return i > 0 ? args.value(i + 1) : fallback;
    };
    const int runs = option("--runs", "3").toInt();
    const int lengthPx = option("--length", "20000").toInt();
    const QStringList area = option("--area", "1200x900").split('x');
    const int pxPerClick = option("--px-per-click", "47").toInt();
    QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen->devicePixelRatio();
    // The page's own units are points: header 24, footer 16, rows 20.
    const int width = int(area.value(0).toInt() / scale), height = int(area.value(1).toInt() / scale);
    const int rows = int(lengthPx / scale / 20);
    const QStringList pageOptions{"--width", QString::number(width), "--view", QString::number(height - 40),
                                  "--rows", QString::number(rows), "--px-per-click", QString::number(pxPerClick)};
    // The page has no bar; a desktop with classic bars waits for none to fade.
    qputenv("FRAMELUX_OVERLAY_SCROLLERS", "0");
    const QString program = QCoreApplication::applicationDirPath() + "/framelux_scroll_page";
    QTemporaryDir dir;
    QImage expected;
    if (QProcess::execute(program, QStringList(pageOptions) << "--dump" << dir.path() + "/page.png") == 0)
        expected.load(dir.path() + "/page.png");
    if (scale != 1 && !expected.isNull())
        expected = expected.scaled(expected.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    std::printf("scale %.0fx, area %dx%d px, page %d px, %d px per click (points), %d runs\n", scale,
                int(width * scale), int(height * scale), int(rows * 20 * scale), pxPerClick, runs);
    // What the app does once at launch, long before any capture.
    ScrollingCaptureController::prepare();
    QThreadPool::globalInstance()->waitForDone();
    BenchSupport::spin(300);
    g_previous = qInstallMessageHandler(countSteps);
    g_clock.start();
    std::vector<Run> results;
    for (int run = 0; run < runs; ++run) {
        QProcess page;
        page.start(program, pageOptions);
        page.waitForStarted(5000);
        QElapsedTimer waiting;
        waiting.start();
        while (!page.canReadLine() && waiting.elapsed() < 15000) page.waitForReadyRead(200);
        const QStringList words = QString::fromUtf8(page.readLine()).split(' ', Qt::SkipEmptyParts);
        if (words.size() != 5) {
            std::fprintf(stderr, "the page window did not come up\n");
            return 1;
        }
        const QRect rect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        BenchSupport::spin(500);

        const std::optional<DisplayInfo> display = ScreenCaptureService::shared().display(Displays::idOf(screen));
        if (!display) return 1;
        ScrollingCaptureController::Target target{screen, *display, std::nullopt};
        ScrollingCaptureController controller(QRectF(rect).translated(-display->frame.topLeft()), target,
                                              ScrollAxis::vertical);
        // The GUI thread's stalls: how late a 4 ms timer ticks; the same
        // timer on a thread that does nothing else gives the machine's floor.
        StallMeter gui;
        QThread idleThread;
        idleThread.start();
        StallMeter idle;
        idle.moveToThread(&idleThread);

        g_stepTimes.clear();
        const double idleMB = statusMB("VmRSS:");
        resetPeak();
        std::optional<std::optional<QImage>> result;
        QElapsedTimer total;
        total.start();
        const bool sampling = qEnvironmentVariableIsSet("SCROLLING_BENCH_SAMPLE");
        const qint64 sampleStart = StallSampler::nowNs();
        if (sampling) StallSampler::start();
        gui.start();
        QMetaObject::invokeMethod(&idle, &StallMeter::start, Qt::BlockingQueuedConnection);
        QCoro::Task<> task = runInto(&controller, &result);
        while (!result) app.processEvents(QEventLoop::WaitForMoreEvents);
        // The run's helpers go while the image is still held, as in the app
        // (which hands it on): the last copy is freed after the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Run r;
        r.totalMs = total.nsecsElapsed() / 1e6;
        gui.stop();
        if (sampling) StallSampler::report(sampleStart);
        QMetaObject::invokeMethod(&idle, &StallMeter::stop, Qt::BlockingQueuedConnection);
        idleThread.quit();
        idleThread.wait();
        r.peakAboveMB = statusMB("VmHWM:") - idleMB;
        r.stallMs = gui.longest / 1e6;
        r.stalls = gui.stalls;
        r.idleStallMs = idle.longest / 1e6;
        r.idleStalls = idle.stalls;
        r.steps = int(g_stepTimes.size());
        if (r.steps > 1)
            r.stepsPerSecond = (r.steps - 1) / ((g_stepTimes.back() - g_stepTimes.front()) / 1e9);
        if (*result) {
            const QImage& image = **result;
            r.output = image.size();
            r.differ = differing(image, expected);
            const double frame = double(rect.width()) * rect.height() * scale * scale * 4;
            r.budgetMB = ((r.steps + 1) * frame + double(image.width()) * image.height() * 4) / (1024 * 1024);
        }
        std::printf("run %d: %d steps, %.2f steps/s (%.0f %% of %.2f), %.1f s to the image %dx%d, "
                    "peak +%.0f MB against %.0f MB (%.0f %%), longest GUI stall %.1f ms (%lld over 16 ms; "
                    "idle thread %.1f ms, %lld over 16 ms), "
                    "%lld pixels differ from the page\n",
                    run + 1, r.steps, r.stepsPerSecond, 100 * r.stepsPerSecond * 0.65, 1 / 0.65, r.totalMs / 1000,
                    r.output.width(), r.output.height(), r.peakAboveMB, r.budgetMB,
                    r.budgetMB > 0 ? 100 * r.peakAboveMB / r.budgetMB : 0.0, r.stallMs, r.stalls, r.idleStallMs,
                    r.idleStalls, r.differ);
        std::fflush(stdout);
        results.push_back(r);
        page.kill();
        page.waitForFinished(3000);
    }
    std::vector<double> rate, peak, stall, idleStall;
    for (const Run& r : results) {
        rate.push_back(r.stepsPerSecond * 0.65 * 100);
        peak.push_back(r.budgetMB > 0 ? 100 * r.peakAboveMB / r.budgetMB : 0);
        stall.push_back(r.stallMs);
        idleStall.push_back(r.idleStallMs);
    }
    const auto line = [](const char* what, std::vector<double> v, const char* aim) {
        const BenchSupport::Summary s = BenchSupport::summarize(v);
        std::printf("%-34s median %7.1f [%.1f-%.1f]  aim %s\n", what, s.median, s.low, s.high, aim);
    };
    line("steps/s, % of 1/0.65 s", rate, ">= 90");
    line("peak memory, % of the budget", peak, "<= 110");
    line("longest GUI stall, ms", stall, "<= 16");
    line("  idle thread's (the floor), ms", idleStall, "-");
    return 0;
}

// GIF recording of an 800 x 600 area for 8 s against ffmpeg's x11grab with
// palettegen + paletteuse (its documented way to a good GIF), alternating
// (ours, theirs, ...). A second process of this program shows a known
// animation in that area at 30 frames a second, each picture carrying its
// number in a strip of black and white cells. The calm scene is a desk:
// typing, a window dragged, scrolling, a photo-like patch, most of the area
// still between pictures. The busy scene changes the whole area in every
// picture: a photo-like texture that pans, 60 coloured squares that move and
// text that scrolls without pause. The squares scene is the busy scene's
// squares alone on black, flat colours (the picture of
// bench/moving-pattern.py). Prints for each recorder the bytes of the
// GIF, its SSIM against the pictures that were on screen (every GIF frame is
// matched by its number to the picture drawn afresh, and weighted by how
// long it shows), the processor time of the recorder plus the X server from
// the start until the GIF is complete, and the time from the stop (for
// ffmpeg: the end of its input) to the complete file; then ours / theirs.
// Run through bench/gif-record.sh, which provides the display.
//   GifRecordBench [runs] [seconds] [quality: small|balanced|sharp] [scene: calm|busy|squares]

#include "BenchSupport.h"
#include "Platform/Defaults.h"
#include "Platform/ScreenSource.h"
#include "Recording/RecorderFeatures.h"
#include "Recording/RecordingOptions.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QSize kArea(800, 600);
constexpr int kSceneFps = 30;
constexpr int kCells = 16;    // bits of the picture number
constexpr int kCell = 8;      // pixels a side
constexpr int kStrip = kCell; // the bottom rows hold the cells

// A photo-like patch: smooth colour with fine grain.
QImage photoPatch() {
    QImage image(220, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int((x * 7919 + y * 104729) % 23) - 11;
            const int r = 90 + x / 2 + grain, g = 120 + y / 2 + grain, b = 160 + (x + y) / 6 - grain;
            image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    return image;
}

enum class Scene { calm, busy, squares };
Scene g_scene = Scene::calm; // set once from the command line

std::optional<Scene> sceneNamed(const QByteArray& name) {
    if (name == "calm") return Scene::calm;
    if (name == "busy") return Scene::busy;
    if (name == "squares") return Scene::squares;
    return std::nullopt;
}

// The busy scene's ground: smooth colour with grain, larger than the area so
// that it can pan.
const QImage& busyGround() {
    static const QImage image = [] {
        QImage ground(1400, 1100, QImage::Format_RGB32);
        for (int y = 0; y < ground.height(); ++y)
            for (int x = 0; x < ground.width(); ++x) {
                const int grain = int((x * 7919 + y * 104729) % 29) - 14;
                const int r = 60 + (x * 150) / ground.width() + grain;
                const int g = 50 + (y * 160) / ground.height() + grain;
                const int b = 200 - ((x + y) * 120) / (ground.width() + ground.height()) - grain;
                ground.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
            }
        return ground;
    }();
    return image;
}

// Picture `i` of the busy scene, above the strip; `squares` alone draws
// only the squares on black (flat colours, as bench/moving-pattern.py).
void paintBusy(QPainter& p, int i, bool squares) {
    if (squares) {
        p.fillRect(QRect(QPoint(0, 0), kArea), Qt::black);
    } else {
        const QImage& ground = busyGround();
        const int panX = (i * 7) % (ground.width() - kArea.width());
        const int panY = (i * 4) % (ground.height() - kArea.height());
        p.drawImage(QPoint(0, 0), ground, QRect(QPoint(panX, panY), kArea));
    }
    // 60 squares of fixed colours on paths of their own.
    quint32 seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 60; ++k) {
        const QColor colour = QColor::fromRgb(QRgb(0xFF000000u | (next() >> 8)));
        const int x = (i * (3 + k % 7) * 4 + k * 97) % kArea.width() - 40;
        const int y = (k * 53 + i * (k % 5 + 1) * 2) % kArea.height() - 40;
        p.setBrush(colour);
        p.drawRect(x, y, 80, 80);
    }
    if (squares) return;
    // Text scrolling up a line every few pictures, in a band across the area.
    const QRect band(60, 140, 680, 300);
    p.fillRect(band, QColor(250, 250, 248, 220));
    p.setClipRect(band);
    p.setPen(QColor(30, 30, 30));
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(13);
    p.setFont(font);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog; a screen recorded as a GIF. ");
    const int scroll = i * 3;
    for (int line = scroll / 17; line < scroll / 17 + 20; ++line)
        p.drawText(band.left() + 8, band.top() + 16 + line * 17 - scroll,
                   QStringLiteral("%1  ").arg(line + 1, 4) + text.mid((line * 7) % 20, 70));
    p.setClipping(false);
}

// Picture number `i` of the animation (its number in the cells included).
QImage scene(int i, const QImage& photo) {
    QImage image(kArea, QImage::Format_RGB32);
    QPainter p(&image);
    if (g_scene != Scene::calm) {
        paintBusy(p, i, g_scene == Scene::squares);
        p.fillRect(QRect(0, kArea.height() - kStrip, kArea.width(), kStrip), Qt::gray);
        for (int b = 0; b < kCells; ++b)
            p.fillRect(QRect(b * kCell, kArea.height() - kStrip, kCell, kCell), (i >> b) & 1 ? Qt::white : Qt::black);
        return image;
    }
    QLinearGradient desk(0, 0, 0, kArea.height());
    desk.setColorAt(0, QColor(40, 70, 110));
    desk.setColorAt(1, QColor(20, 30, 50));
    p.fillRect(image.rect(), desk);
    p.drawImage(560, 400, photo);
    const int t = i % 300;
    // An editor window: typed into, dragged between pictures 100 and 160,
    // scrolled between 160 and 240.
    const int dx = std::clamp(t - 100, 0, 60) * 3;
    const QRect win(40 + dx, 40 + dx / 3, 480, 380);
    p.fillRect(win.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 80));
    p.fillRect(win, QColor(250, 250, 248));
    p.fillRect(QRect(win.topLeft(), QSize(win.width(), 26)), QColor(225, 225, 230));
    p.setPen(QColor(60, 60, 60));
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(win.topLeft() + QPoint(10, 18), QStringLiteral("notes.txt — Editor"));
    const int scroll = std::clamp(t - 160, 0, 80) * 5;
    p.setClipRect(win.adjusted(0, 28, 0, 0));
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog; a screen recorded as a GIF. ");
    const int typed = std::min(t, 100) * 3;
    int shown = 0;
    for (int line = 0; line < 50; ++line) {
        const int y = win.top() + 46 + line * 17 - scroll;
        QString row = QStringLiteral("%1  ").arg(line + 1, 3) + text.mid((line * 7) % 20, 48);
        if (line >= 4) {
            const int left = std::max(0, typed - shown);
            shown += int(row.size());
            row = row.left(left);
        }
        p.drawText(win.left() + 10, y, row);
    }
    p.setClipping(false);
    // A pointer that wanders.
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    const QPoint pointer(300 + int(200 * std::sin(t / 20.0)), 300 + int(120 * std::cos(t / 27.0)));
    p.drawPolygon(QPolygon({pointer, pointer + QPoint(0, 16), pointer + QPoint(11, 11)}));
    // The number.
    p.fillRect(QRect(0, kArea.height() - kStrip, kArea.width(), kStrip), Qt::gray);
    for (int b = 0; b < kCells; ++b)
        p.fillRect(QRect(b * kCell, kArea.height() - kStrip, kCell, kCell), (i >> b) & 1 ? Qt::white : Qt::black);
    return image;
}

// The number a recorded picture carries; -1 when a cell is unclear.
int numberOf(const QImage& frame) {
    if (frame.size() != kArea) return -1;
    int n = 0;
    for (int b = 0; b < kCells; ++b) {
        const QRgb c = frame.pixel(b * kCell + kCell / 2, kArea.height() - kStrip + kCell / 2);
        const int v = qGray(c);
        if (v > 160) n |= 1 << b;
        else if (v > 90) return -1;
    }
    return n;
}

// The luma SSIM of two pictures above the strip: 8 x 8 windows every 4
// pixels, the usual constants.
double ssim(const QImage& a, const QImage& b) {
    const int w = kArea.width(), h = kArea.height() - kStrip;
    std::vector<double> ya(size_t(w) * h), yb(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            ya[size_t(y) * w + x] = 0.299 * qRed(pa[x]) + 0.587 * qGreen(pa[x]) + 0.114 * qBlue(pa[x]);
            yb[size_t(y) * w + x] = 0.299 * qRed(pb[x]) + 0.587 * qGreen(pb[x]) + 0.114 * qBlue(pb[x]);
        }
    }
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    for (int y0 = 0; y0 + 8 <= h; y0 += 4)
        for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const double va = ya[size_t(y) * w + x], vb = yb[size_t(y) * w + x];
                    sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                }
            const double n = 64, ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows ? sum / windows : 0;
}

struct Fidelity {
    double ssim = -1;
    int frames = 0, unreadable = 0;
};

// Every frame of the GIF against the picture whose number it shows,
// weighted by its delay.
Fidelity fidelity(const QString& gif, const QImage& photo) {
    QImageReader reader(gif, "gif");
    Fidelity f;
    double weighted = 0, total = 0;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        const int delay = std::max(reader.nextImageDelay(), 10);
        frame = frame.convertToFormat(QImage::Format_RGB32);
        ++f.frames;
        const int n = numberOf(frame);
        if (n < 0) {
            ++f.unreadable;
            continue;
        }
        weighted += ssim(frame, scene(n, photo)) * delay;
        total += delay;
    }
    if (total > 0) f.ssim = weighted / total;
    return f;
}

double processCpu(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double cpuOf(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

qint64 xServerPid() {
    if (const qint64 pid = qEnvironmentVariableIntValue("FRAMELUX_XSERVER_PID")) return pid;
    QProcess p;
    p.start("pgrep", {"-n", "Xvfb"});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toLongLong();
}

// The animation, in a window of its own at the top left of the screen.
int showScene(int argc, char** argv) {
    g_scene = argc > 2 ? sceneNamed(argv[2]).value_or(Scene::calm) : Scene::calm;
    QApplication app(argc, argv);
    const QImage photo = photoPatch();
    QWidget w(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    w.setGeometry(QRect(QPoint(0, 0), kArea));
    w.setAttribute(Qt::WA_OpaquePaintEvent);
    QElapsedTimer clock;
    clock.start();
    struct Painter : QObject {
        QWidget* w;
        QElapsedTimer* clock;
        const QImage* photo;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::Paint) return false;
            QPainter p(w);
            p.drawImage(0, 0, scene(int(clock->elapsed() * kSceneFps / 1000), *photo));
            return true;
        }
    } painter;
    painter.w = &w;
    painter.clock = &clock;
    painter.photo = &photo;
    w.installEventFilter(&painter);
    // A line on standard input starts the animation over: each recording
    // then sees the same pictures from its start.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &w, [&clock] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
        clock.restart();
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &w, [&w] { w.repaint(); });
    tick.start(1000 / kSceneFps);
    w.show();
    return app.exec();
}

// GIFs go into $BENCH_KEEP when it is set, else away.
void keepOrRemove(const QString& gif, const QString& name) {
    const QString keep = qEnvironmentVariable("BENCH_KEEP");
    if (!keep.isEmpty() && QFile::rename(gif, keep + "/" + name)) return;
    QFile::remove(gif);
}

// The frame rate of a GIF recording (the user's setting; 10 unless changed).
int gifFps() { return RecordingOptions::fromPreferences().gifFPS; }

struct Run {
    qint64 bytes = 0;
    double cpu = 0;
    double seconds = 0; // from the stop to the GIF complete
    Fidelity fidelity;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--scene") return showScene(argc, argv);
    if (!BenchSupport::needsDisplay("GifRecordBench")) return 1;
    QTemporaryDir home;
    BenchSupport::useTemporaryHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const QString qualityName = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("balanced");
    const QString sceneName = argc > 4 ? QString::fromLatin1(argv[4]) : QStringLiteral("calm");
    const std::optional<Scene> named = sceneNamed(sceneName.toLatin1());
    if (!named) {
        std::fprintf(stderr, "the scene is calm, busy or squares\n");
        return 1;
    }
    g_scene = *named;
    Prefs::registerDefaults();
    RecorderFeatures::install();
    for (const char* key : {"captureSound", "showQuickAccess", "copyToClipboard"}) Defaults::shared().set(key, false);
    Defaults::shared().set("gifQuality", qualityName);
    const QImage photo = photoPatch();

    QProcess sceneProcess;
    sceneProcess.start(QCoreApplication::applicationFilePath(), {"--scene", sceneName});
    sceneProcess.waitForStarted();
    BenchSupport::spin(2000);

    const DisplayInfo display = ScreenSource::current().displays().front();
    const qint64 xPid = xServerPid();
    std::vector<Run> ours, theirs;
    std::vector<QString> loads;
    for (int run = 0; run < runs; ++run) {
        loads.push_back(BenchSupport::loadAverage());
        {
            sceneProcess.write("\n");
            sceneProcess.waitForBytesWritten();
            ScreenRecorder recorder;
            RecordingOptions o = RecordingOptions::fromPreferences();
            const double x0 = processCpu(xPid), c0 = cpuOf(RUSAGE_SELF);
            bool started = false;
            auto start = [&]() -> QCoro::Task<> {
                try {
                    co_await recorder.start(ScreenRecorder::Source::ofDisplay(display, QRectF(QPointF(0, 0), kArea)), true,
                                            {}, o);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "our recording did not start: %s\n", e.what());
                    std::exit(1);
                }
                started = true;
            };
            auto starting = start();
            while (!started) BenchSupport::spin(5); // sleeps: a busy wait would bill its time to ours
            BenchSupport::spin(seconds * 1000);
            std::optional<QString> gif;
            bool done = false;
            QElapsedTimer finishing;
            finishing.start();
            auto stop = [&]() -> QCoro::Task<> {
                gif = co_await recorder.stopAndWait();
                done = true;
            };
            auto stopping = stop();
            while (!done) BenchSupport::spin(5);
            Run r;
            r.seconds = finishing.elapsed() / 1000.0;
            r.cpu = cpuOf(RUSAGE_SELF) - c0 + processCpu(xPid) - x0;
            if (gif) {
                r.bytes = QFileInfo(*gif).size();
                r.fidelity = fidelity(*gif, photo);
                keepOrRemove(*gif, QString("ours-%1.gif").arg(run + 1));
            }
            ours.push_back(r);
        }
        {
            const QString out = home.path() + "/peer.gif";
            const double x0 = processCpu(xPid), c0 = cpuOf(RUSAGE_CHILDREN);
            sceneProcess.write("\n");
            sceneProcess.waitForBytesWritten();
            QProcess ffmpeg;
            QElapsedTimer whole;
            whole.start();
            // The length is the input's: palettegen gives its palette only
            // at the input's end, so until then nothing reaches the output.
            ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-framerate", QString::number(gifFps()),
                                    "-video_size", QString("%1x%2").arg(kArea.width()).arg(kArea.height()), "-t",
                                    QString::number(seconds), "-i", qEnvironmentVariable("DISPLAY") + "+0,0", "-vf",
                                    "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0", out});
            ffmpeg.waitForFinished(seconds * 1000 + 600000);
            Run r;
            r.seconds = std::max(0.0, whole.elapsed() / 1000.0 - seconds);
            r.cpu = cpuOf(RUSAGE_CHILDREN) - c0 + processCpu(xPid) - x0;
            r.bytes = QFileInfo(out).size();
            if (r.bytes > 0) r.fidelity = fidelity(out, photo);
            keepOrRemove(out, QString("theirs-%1.gif").arg(run + 1));
            theirs.push_back(r);
        }
        const Run& a = ours.back();
        const Run& b = theirs.back();
        std::printf("run %d: ours %lld bytes, SSIM %.4f (%d frames, %d unreadable), %.2f CPU s, GIF %.2f s after the "
                    "stop; ffmpeg %lld bytes, SSIM %.4f (%d frames, %d unreadable), %.2f CPU s, GIF %.2f s after its input's "
                    "end; load %s\n",
                    run + 1, static_cast<long long>(a.bytes), a.fidelity.ssim, a.fidelity.frames, a.fidelity.unreadable,
                    a.cpu, a.seconds, static_cast<long long>(b.bytes), b.fidelity.ssim, b.fidelity.frames,
                    b.fidelity.unreadable, b.cpu, b.seconds, qPrintable(loads.back()));
        std::fflush(stdout);
    }
    sceneProcess.kill();
    sceneProcess.waitForFinished();
    auto column = [](const std::vector<Run>& v, auto get) {
        std::vector<double> out;
        for (const Run& r : v) out.push_back(get(r));
        return out;
    };
    auto line = [&](const char* what, auto get) {
        const BenchSupport::Summary o = BenchSupport::summarize(column(ours, get)),
                                    t = BenchSupport::summarize(column(theirs, get));
        std::printf("%-22s ours %10.4g [%.4g-%.4g]  ffmpeg %10.4g [%.4g-%.4g]  ours/theirs %.3f\n", what, o.median, o.low,
                    o.high, t.median, t.low, t.high, t.median > 0 ? o.median / t.median : 0.0);
    };
    std::printf("%dx%d %s scene for %d s at %d fps, our quality %s, %d runs each\n", kArea.width(), kArea.height(),
                qPrintable(sceneName), seconds, gifFps(), qPrintable(qualityName), runs);
    line("bytes", [](const Run& r) { return double(r.bytes); });
    line("SSIM", [](const Run& r) { return r.fidelity.ssim; });
    line("CPU s (app + X)", [](const Run& r) { return r.cpu; });
    line("s from stop to GIF", [](const Run& r) { return r.seconds; });
    std::printf("aim: bytes <= 1x at SSIM >= 1x, CPU <= 1.5x\n");
    return 0;
}

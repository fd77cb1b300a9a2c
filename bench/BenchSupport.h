#pragma once
// Helpers shared by the benchmarks.

#include <QByteArray>
#include <QCoroTask>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace BenchSupport {

// Whether an X display is set; says so on stderr when not.
inline bool needsDisplay(const char* bench) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return true;
    std::fprintf(stderr, "%s needs DISPLAY (run it through scripts/with-display)\n", bench);
    return false;
}

// Points HOME and the XDG folders of this process (and of the programs it
// starts) into `home`: config, data and a private runtime folder.
inline void usePrivateHome(const QString& home) {
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
}

// Writes `bytes` to `path`, making its folder first (a settings file in a
// private home, a fixture).
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// Runs the event loop for ms milliseconds, sleeping while nothing happens
// (a loop of processEvents calls would keep a core busy and bill that time
// to whatever the bench measures in this process).
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest gap between the ticks of a 5 ms timer, less the 5 ms.
inline double longestStall(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last) worst = std::max(worst, (now - last) / 1e6 - 5);
        last = now;
    });
    tick.start(5);
    spin(ms);
    return worst;
}

// Windows, text, gradients and a photograph-like area: what a full-screen
// capture of a working desktop looks like to the encoder.
inline QImage busyScreenshot() {
    QImage img(3840, 2160, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient bg(0, 0, 3840, 2160);
    bg.setColorAt(0, QColor(30, 60, 110));
    bg.setColorAt(1, QColor(140, 60, 120));
    p.fillRect(img.rect(), bg);
    QRandomGenerator rng(42);
    // A photo-like region: smooth colour with grain.
    for (int y = 1200; y < 2100; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 2000; x < 3700; ++x) {
            const int n = int(rng.bounded(24));
            row[x] = qRgb((x / 8 + n) & 255, (y / 6 + n) & 255, ((x + y) / 12 + n) & 255);
        }
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    p.setFont(font);
    const QRect windows[] = {{80, 80, 1800, 1900}, {1950, 80, 1800, 1050}};
    for (const QRect& w : windows) {
        p.fillRect(w, QColor(250, 250, 252));
        p.fillRect(w.x(), w.y(), w.width(), 44, QColor(228, 228, 232));
        for (int y = w.y() + 70; y < w.bottom() - 30; y += 30) {
            p.setPen(QColor(int(rng.bounded(90)), int(rng.bounded(90)), int(rng.bounded(160))));
            QString line;
            const int words = 8 + int(rng.bounded(10));
            for (int i = 0; i < words; ++i) {
                const int len = 2 + int(rng.bounded(9));
                for (int c = 0; c < len; ++c) line += QChar('a' + int(rng.bounded(26)));
                line += ' ';
            }
            p.drawText(w.x() + 24, y, line);
        }
    }
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect(int(rng.bounded(3700)), int(rng.bounded(2000)), 60, 60),
                   QColor::fromHsv(int(rng.bounded(360)), 180, 230));
    p.end();
    return img;
}
// Points HOME and its usual data and config folders into `home`, before
// the application object exists.
inline void useTemporaryHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
}

// The best of several runs, in milliseconds.
template <typename Fn>
double bestOf(int runs, Fn fn) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The wall time of `run` in milliseconds; -1 when it reports a failure.
inline double timed(const std::function<bool()>& run) {
    QElapsedTimer t;
    t.start();
    return run() ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// Runs a task to its end on this thread's event loop and gives its value.
template <typename T> T runTask(QCoro::Task<T> task) {
    std::optional<T> out;
    auto runner = [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> { o = co_await std::move(t); };
    QCoro::Task<> running = runner(std::move(task), out);
    while (!out) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return std::move(*out);
}

// Median and spread of a set of timings.
struct Summary {
    double median = 0, low = 0, high = 0;   // low/high: the 25th and 75th percentiles
};

inline Summary summarize(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.25), at(0.75)};
}

// Runs ours and theirs in turn (ours, theirs, ours, ...) `runs` times each,
// so both meet the same machine state; each returns its time in ms, or a
// negative number when it failed (the run is dropped).
struct SideBySide {
    std::vector<double> ours, theirs;
};
inline SideBySide alternate(int runs, const std::function<double()>& ours, const std::function<double()>& theirs) {
    SideBySide result;
    for (int i = 0; i < runs; ++i) {
        if (const double ms = ours(); ms >= 0) result.ours.push_back(ms);
        if (const double ms = theirs(); ms >= 0) result.theirs.push_back(ms);
    }
    return result;
}

// Prints both medians with their spread and ours / theirs (lower is better).
inline void printComparison(const char* what, const char* peer, const SideBySide& r) {
    const Summary o = summarize(r.ours), t = summarize(r.theirs);
    std::printf("%-40s ours %8.1f ms [%.1f-%.1f]  %s %8.1f ms [%.1f-%.1f]  ours/theirs %.2f  (n=%zu/%zu)\n", what,
                o.median, o.low, o.high, peer, t.median, t.low, t.high, t.median > 0 ? o.median / t.median : 0.0,
                r.ours.size(), r.theirs.size());
}

// A screen full of detail (gradient and scattered text, and with grain a
// noisy photo-like corner): photographs compress poorly, and so does this.
inline QImage busyPicture(const QSize& size, bool grain = false) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(220, 120, 40));
    p.fillRect(image.rect(), g);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 4000; ++i) {
        p.setPen(QColor::fromRgb(rng->generate()));
        p.drawText(rng->bounded(size.width()), rng->bounded(size.height()), QStringLiteral("Framelux %1").arg(i));
    }
    p.end();
    if (grain)
        for (int y = 0; y < size.height() / 2; ++y)
            for (int x = 0; x < size.width() / 3; ++x)
                image.setPixel(x, y, 0xff000000u | (rng->generate() & 0x3f3f3f) | image.pixel(x, y));
    return image;
}

// A movie's video frames, the ticks at `fps` its time stamps span (first
// to last, both counted) and its first and last time stamps, by ffprobe.
struct VideoSpan {
    qint64 frames = 0;
    qint64 ticks = 0;
    double first = 0, last = 0;
    std::vector<double> times; // every packet's time, in order
};
inline VideoSpan videoSpan(const QString& movie, int fps) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", movie});
    p.waitForFinished(600000);
    std::vector<double> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) times.push_back(line.trimmed().toDouble());
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    const double first = times.front(), last = times.back();
    return {qint64(times.size()), qint64(std::llround((last - first) * fps)) + 1, first, last, std::move(times)};
}

// The one-minute load average, to print beside each figure.
inline QString loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 0) : QString("?");
}

} // namespace BenchSupport

// Thumbnails of a history of captures at 640 px, beside the floor: reading
// each whole picture with QImageReader::read() and scaling it with
// QImage::scaled(..., SmoothTransformation) (a movie's frame at 0.3 s at
// full size for movies), on the same files, alternating ours and the floor.
// Also: memory and disk hits, the caps, and one backdrop frame beside one
// full-window drawImage.
//   ThumbnailBench [--count N] [--rounds R] [--backdrop (the backdrop frame only)]
//                  [--kinds (CPU per kind of capture, one thread, ours and the floor alternating)]
//   BACKDROP_FRAMES=N sets the backdrop frames timed (400), e.g. for a profiler.

#include "BenchSupport.h"
#include "Main/AuroraBackdrop.h"
#include "Main/ThumbnailStore.h"
#include "Platform/MediaProbe.h"
#include "History/HistoryRecord.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}
long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2; // of two rounds, their mean (not the larger)
}
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * v.size()))];
}
double spread(const std::vector<double>& v) {
    if (v.empty()) return 0;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

QImage floorThumbnail(const QString& path) {
    QImage full;
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) {
        full = MediaProbe::probe(path, 0.3).frame;
    } else {
        QImageReader reader(path);
        full = reader.read();
    }
    if (full.isNull()) return full;
    return full.scaled(640, 640, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs a task to its end on a local event loop.
QImage await(QCoro::Task<QImage> task) {
    QImage out;
    bool done = false;
    QEventLoop loop;
    auto runner = [&](QCoro::Task<QImage> t) -> QCoro::Task<> {
        out = co_await std::move(t);
        done = true;
        loop.quit();
    };
    auto r = runner(std::move(task));
    if (!done) loop.exec();
    return out;
}

QStringList makeHistory(const QString& dir, int count) {
    QDir().mkpath(dir);
    // A few distinct captures of each kind, copied under many names.
    QStringList originals;
    for (int i = 0; i < 3; ++i) {
        const QImage shot = BenchSupport::busyPicture(QSize(2880, 1800), i == 0);
        shot.save(QStringLiteral("%1/shot%2.png").arg(dir).arg(i));
        shot.save(QStringLiteral("%1/shot%2.jpg").arg(dir).arg(i), "jpg", 90);
        originals << QStringLiteral("%1/shot%2.png").arg(dir).arg(i) << QStringLiteral("%1/shot%2.jpg").arg(dir).arg(i);
    }
    BenchSupport::busyPicture(QSize(1200, 20000)).save(dir + "/scroll.png");
    QProcess::execute("convert", {"-size", "800x500", "plasma:", "-delay", "10", "-size", "800x500", "xc:red", dir + "/anim.gif"});
    QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30",
                                 "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", dir + "/clip.mp4"});
    QStringList files;
    for (int i = 0; i < count; ++i) {
        QString src;
        const int k = i % 20;
        if (k < 11) src = originals[(i / 20) % 3 * 2];          // PNG screenshots
        else if (k < 16) src = originals[(i / 20) % 3 * 2 + 1]; // JPEG
        else if (k == 16 && i % 100 == 16) src = dir + "/scroll.png"; // a few tall scrolling captures
        else if (k < 18) src = dir + "/anim.gif";
        else src = dir + "/clip.mp4";
        if (src.isEmpty()) src = originals[0];
        const QString name = QStringLiteral("%1/h%2.%3").arg(dir).arg(i, 5, 10, QChar('0')).arg(QFileInfo(src).suffix());
        QFile::copy(src, name);
        files << name;
    }
    return files;
}

// CPU per kind of capture on this thread alone, ours (ThumbnailStore::make)
// and the floor alternating, so each format's share is seen on its own.
void perKind(const QString& dir) {
    makeHistory(dir, 1);
    const struct {
        const char* what;
        QString file;
        int repeats;
    } kinds[] = {
        {"PNG 2880x1800", dir + "/shot1.png", 9},
        {"PNG 2880x1800 grainy", dir + "/shot0.png", 9},
        {"JPEG 2880x1800", dir + "/shot1.jpg", 9},
        {"PNG 1200x20000 scrolling", dir + "/scroll.png", 3},
        {"GIF 800x500", dir + "/anim.gif", 15},
        {"MP4 1920x1080", dir + "/clip.mp4", 9},
    };
    std::printf("\nCPU per file, one thread (median of alternating runs):\n");
    for (const auto& k : kinds) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < 2 * k.repeats; ++i) {
            const double c = processCpuSeconds();
            const QImage image = i % 2 ? floorThumbnail(k.file) : ThumbnailStore::make(k.file, 640);
            (i % 2 ? theirs : ours).push_back((processCpuSeconds() - c) * 1e3);
            if (image.isNull()) std::printf("  %s: no image\n", k.what);
        }
        std::printf("  %-26s ours %7.2f ms, floor %7.2f ms, ratio %.3f\n", k.what, median(ours), median(theirs),
                    median(ours) / median(theirs));
    }
}

// One backdrop frame at 1600 x 1000 beside one full-window drawImage,
// alternating: wall time and the process's CPU time (all threads).
void backdropFrames() {
    QImage target(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    QImage picture = BenchSupport::busyPicture(QSize(1600, 1000)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    AuroraBackdrop::Renderer renderer;
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    double t = 0;
    {
        QPainter warm(&target); // the disc profile is worked out once, on the first frame
        renderer.paint(warm, QRectF(0, 0, 1600, 1000), true, 1.0, t);
    }
    const int frames = qEnvironmentVariableIntValue("BACKDROP_FRAMES") > 0 ? qEnvironmentVariableIntValue("BACKDROP_FRAMES") : 400;
    for (int i = 0; i < frames; ++i) {
        QPainter p(&target);
        const double cpu = processCpuSeconds();
        QElapsedTimer e;
        e.start();
        if (i % 2 == 0) {
            renderer.paint(p, QRectF(0, 0, 1600, 1000), true, 1.0, t += 1.0 / 30);
            ours.push_back(e.nsecsElapsed() / 1e3);
            oursCpu.push_back((processCpuSeconds() - cpu) * 1e6);
        } else {
            p.drawImage(0, 0, picture);
            theirs.push_back(e.nsecsElapsed() / 1e3);
            theirsCpu.push_back((processCpuSeconds() - cpu) * 1e6);
        }
    }
    std::printf("\nbackdrop frame 1600x1000: ours median %.0f us, drawImage median %.0f us, ratio %.2f "
                "(p10-p90 spread ours %.0f us, drawImage %.0f us) (aim <= 2)\n",
                median(ours), median(theirs), median(ours) / median(theirs), percentile(ours, 0.9) - percentile(ours, 0.1),
                percentile(theirs, 0.9) - percentile(theirs, 0.1));
    std::printf("  CPU per frame (all threads): ours median %.0f us, drawImage median %.0f us\n", median(oursCpu),
                median(theirsCpu));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000, rounds = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--count") count = args[i + 1].toInt();
        if (args[i] == "--rounds") rounds = args[i + 1].toInt();
    }
    if (args.contains("--backdrop")) {
        backdropFrames();
        return 0;
    }
    QTemporaryDir temp;
    if (args.contains("--kinds")) {
        perKind(temp.path() + "/History");
        return 0;
    }
    std::printf("making %d captures...\n", count);
    const QStringList files = makeHistory(temp.path() + "/History", count);
    const int cores = QThread::idealThreadCount();

    // 1. Cold, alternating ours and the floor.
    std::vector<double> oursCpu, oursWall, floorCpu, floorWall;
    std::vector<double> floorPerFileMs;
    qint64 peakMemoryBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        {
            ThumbnailStore store({}); // memory only: cold every round
            const double c0 = cpuSeconds();
            QElapsedTimer t;
            t.start();
            std::vector<QCoro::Task<QImage>> tasks;
            tasks.reserve(files.size());
            for (const QString& f : files) tasks.push_back(store.thumbnail(f, 640));
            int ok = 0;
            for (auto& task : tasks) ok += !await(std::move(task)).isNull();
            oursWall.push_back(t.nsecsElapsed() / 1e9);
            oursCpu.push_back(cpuSeconds() - c0);
            peakMemoryBytes = std::max(peakMemoryBytes, store.memoryBytes());
            if (store.memoryBytes() > store.memoryLimit()) std::printf("MEMORY CAP EXCEEDED\n");
            std::printf("ours  round %d: %.2f s wall, %.2f s CPU, %d thumbnails\n", r + 1, oursWall.back(),
                        oursCpu.back(), ok);
        }
        {
            const double c0 = cpuSeconds();
            QElapsedTimer t;
            t.start();
            int ok = 0;
            for (const QString& f : files) {
                QElapsedTimer one;
                one.start();
                ok += !floorThumbnail(f).isNull();
                floorPerFileMs.push_back(one.nsecsElapsed() / 1e6);
            }
            floorWall.push_back(t.nsecsElapsed() / 1e9);
            floorCpu.push_back(cpuSeconds() - c0);
            std::printf("floor round %d: %.2f s wall, %.2f s CPU, %d thumbnails\n", r + 1, floorWall.back(),
                        floorCpu.back(), ok);
        }
    }
    for (size_t r = 0; r < oursCpu.size(); ++r)
        std::printf("round %zu: CPU ours/floor %.3f, wall ours/floor %.3f\n", r + 1, oursCpu[r] / floorCpu[r],
                    oursWall[r] / floorWall[r]);
    std::printf("\ncold CPU per file: ours %.2f ms, floor %.2f ms, ours/floor median %.3f (spread %.3f)\n",
                median(oursCpu) * 1000 / count, median(floorCpu) * 1000 / count, median(oursCpu) / median(floorCpu),
                spread(oursCpu) / median(floorCpu));
    std::printf("cold wall: ours %.2f s, floor %.2f s, ours/floor %.3f (aim <= %.3f = 2/cores, %d cores)\n",
                median(oursWall), median(floorWall), median(oursWall) / median(floorWall), 2.0 / cores, cores);

    // 2. Disk: fill the cache once, then hits from a fresh store (memory empty).
    const QString cacheDir = temp.path() + "/cache";
    {
        ThumbnailStore filler(cacheDir);
        std::vector<QCoro::Task<QImage>> tasks;
        for (const QString& f : files) tasks.push_back(filler.thumbnail(f, 640));
        for (auto& task : tasks) await(std::move(task));
        filler.waitForIdle();
        std::printf("\ndisk cache: %.1f MB for %d files (limit %.0f MB)\n", filler.diskBytes() / 1e6, count,
                    filler.diskLimit() / 1e6);
    }
    ThumbnailStore store(cacheDir);
    store.waitForIdle();
    std::vector<double> diskMs;
    for (const QString& f : files) {
        QElapsedTimer t;
        t.start();
        await(store.thumbnail(f, 640));
        diskMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("disk hits: median %.2f ms, p99 %.2f ms; floor median %.2f ms; ratio %.3f (aim <= 0.1); %d hits\n",
                median(diskMs), percentile(diskMs, 0.99), median(floorPerFileMs), median(diskMs) / median(floorPerFileMs),
                store.stats().diskHits);

    // 3. Memory hits: what a view does when a card scrolls back.
    std::vector<double> hitUs;
    for (int pass = 0; pass < 5; ++pass)
        for (const QString& f : files) {
            QElapsedTimer t;
            t.start();
            const QImage img = store.cached(f, 640);
            hitUs.push_back(t.nsecsElapsed() / 1e3);
            if (img.isNull() && pass == 0 && store.memoryCount() == count) std::printf("miss %s\n", qPrintable(f));
        }
    std::printf("memory hits: median %.1f us, p99 %.1f us (aim <= 50 us); memory %.1f MB of %.0f MB, %d entries\n",
                median(hitUs), percentile(hitUs, 0.99), store.memoryBytes() / 1e6, store.memoryLimit() / 1e6,
                store.memoryCount());
    std::printf("peak memory of a cold round: %.1f MB (limit %.0f MB); peak RSS %.0f MB\n", peakMemoryBytes / 1e6,
                store.memoryLimit() / 1e6, peakRssKb() / 1024.0);

    backdropFrames();
    return 0;
}

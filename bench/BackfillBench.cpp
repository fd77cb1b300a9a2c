// The first capture after a launch that finds a large History without
// index records (after a crash, or with a damaged index): the launch
// backfill queues every such capture for text recognition, and this checks
// that the user's first capture does not wait for it. Side by side, in one
// run, alternating: the same History of N captures with no index (ours:
// the backfill runs) and with a complete index (peer: nothing to do). The
// clock runs from the capture command (the full-screen capture a hotkey
// runs, handed over as its link) until a complete, decodable PNG is in
// History. Prints median, spread and backfill / indexed (lower is better).
//
// usage: BackfillBench [--captures N] [--runs N]   (needs DISPLAY)

#include "BenchSupport.h"
#include "History/HistoryIndexFile.h"
#include "Platform/InstanceHandoff.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double idx = p * double(v.size() - 1);
    const size_t lo = size_t(idx);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (idx - double(lo));
}

QSet<QString> entries(const QString& folder) {
    const QStringList list = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    return QSet<QString>(list.begin(), list.end());
}

// A new capture that is complete: a PNG that decodes to the end.
QString completeNewFile(const QString& folder, const QSet<QString>& before) {
    for (const QString& name : entries(folder)) {
        if (before.contains(name) || !name.endsWith(".png")) continue;
        QImageReader reader(folder + "/" + name);
        if (!reader.read().isNull()) return name;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // the pictures draw text
    int captures = 2000, runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--captures") captures = args[++i].toInt();
        else if (args[i] == "--runs") runs = args[++i].toInt();
    }
    if (!BenchSupport::needsDisplay("BackfillBench")) return 2;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    const QString data = home.path() + "/data/Framelux";
    const QString history = data + "/History";
    QDir().mkpath(history);
    QDir().mkpath(home.path() + "/config/Framelux");
    // No prune (the limit is above the History's size), no window, no sound.
    BenchSupport::writeFile(home.path() + "/config/Framelux/Framelux.json",
              R"({"historyLimit":1000000,"onboarded":true,"showHomeAtLaunch":false,"captureSound":false,"showQuickAccess":false})");

    std::printf("making %d captures with text...\n", captures);
    std::fflush(stdout);
    std::vector<HistoryRecord> records;
    const QImage picture = BenchSupport::busyPicture(QSize(800, 500));
    for (int i = 0; i < captures; ++i) {
        const QString name = QString("Shot %1.png").arg(i, 5, 10, QChar('0'));
        picture.save(history + "/" + name, "PNG", 100); // fast compression
        HistoryRecord r = HistoryRecord::blank(history + "/" + name);
        r.width = 800;
        r.height = 500;
        r.text = QStringLiteral("Framelux %1").arg(i);
        records.push_back(r);
    }
    const QByteArray fullIndex = IndexFile::encode(records);
    const QSet<QString> initial = entries(history);

    const QString appPath = QCoreApplication::applicationDirPath() + "/framelux-app";
    const auto firstCapture = [&](bool indexed) -> double {
        if (indexed) BenchSupport::writeFile(data + "/index.json", fullIndex);
        else QFile::remove(data + "/index.json");
        QProcess running;
        running.setStandardOutputFile(QProcess::nullDevice());
        running.setStandardErrorFile(QProcess::nullDevice());
        running.start(appPath, {"--background"});
        QElapsedTimer wait;
        wait.start();
        while (InstanceHandoff::forward({}, 500).kind != InstanceHandoff::Outcome::forwarded) {
            if (wait.elapsed() > 30000) return -1;
            QThread::msleep(5);
        }
        InstanceHandoff::Request capture;
        capture.open = {"framelux://capture-fullscreen"};
        QElapsedTimer clock;
        clock.start();
        if (InstanceHandoff::forward(capture, 5000).kind != InstanceHandoff::Outcome::forwarded) return -1;
        QString made;
        while ((made = completeNewFile(history, initial)).isEmpty()) {
            if (clock.elapsed() > 30000) return -1;
            QThread::msleep(2);
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        running.terminate();
        running.waitForFinished(10000);
        for (const QString& name : entries(history))
            if (!initial.contains(name)) QFile::remove(history + "/" + name);
        return ms;
    };

    std::vector<double> backfill, indexed;
    for (int r = 0; r < runs + 1; ++r) {
        const double a = firstCapture(false);
        const double b = firstCapture(true);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a capture did not arrive (backfill %.1f, indexed %.1f)\n", a, b);
            return 1;
        }
        if (r == 0) continue; // warm-up
        backfill.push_back(a);
        indexed.push_back(b);
    }
    const auto row = [](const char* name, const std::vector<double>& t) {
        std::printf("%-46s median %8.1f ms   spread %8.1f - %8.1f ms   (%zu runs)\n", name, percentile(t, 0.5),
                    percentile(t, 0.1), percentile(t, 0.9), t.size());
    };
    std::printf("first full-screen capture after launch, command to complete PNG, %d captures in History\n", captures);
    row("ours: no index, backfill running", backfill);
    row("peer: complete index, nothing to backfill", indexed);
    std::printf("  backfill / indexed: %.3f (lower is better)\n", percentile(backfill, 0.5) / percentile(indexed, 0.5));
    return 0;
}

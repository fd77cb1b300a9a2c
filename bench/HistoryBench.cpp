// Large-history timings: listing the History folder, saving and loading
// the index, and searching it, with 20,000 captures of realistic text.
// Runs in a throw-away HOME. Usage: HistoryBench [captures]

#include "BenchSupport.h"
#include "History/HistoryIndex.h"
#include "History/HistoryIndexFile.h"
#include "History/HistoryManager.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* const kWords[] = {"invoice", "total",  "meeting", "project", "review", "deadline", "budget",
                              "design",  "report", "server",  "error",   "build",  "release",  "customer",
                              "order",   "ticket", "summary", "update",  "account", "payment", "schedule"};

// Recognised text: 20 to 120 words in lines of 12, with some numbers.
QString sampleText(QRandomGenerator& rng) {
    QString text;
    const int words = 20 + rng.bounded(100);
    for (int i = 0; i < words; ++i) {
        text += QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]);
        text += (i % 12 == 11) ? u'\n' : u' ';
        if (rng.bounded(8) == 0) text += QString::number(rng.bounded(100000)) + u' ';
    }
    return text;
}
} // namespace

using BenchSupport::bestOf;

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

    QRandomGenerator rng(42);
    std::vector<HistoryRecord> records;
    records.reserve(size_t(count));
    const QString dir = HistoryManager::shared().directory();
    for (int i = 0; i < count; ++i) {
        HistoryRecord r = HistoryRecord::blank(QString("Framelux 2026-03-01 at 09.%1.png").arg(i, 6, 10, QChar('0')));
        r.text = sampleText(rng);
        r.app = QStringLiteral("Mail");
        r.window = QStringLiteral("Inbox – %1 messages").arg(i);
        r.width = 1920;
        r.height = 1080;
        r.keep = i % 50 == 0;
        records.push_back(r);
        QFile f(dir + "/" + r.name);
        f.open(QIODevice::WriteOnly);
    }
    const QString indexPath = Paths::dataFolder() + "/index.json";

    const double list = bestOf(5, [&] { HistoryManager::shared().allItems(); });
    const double save = bestOf(5, [&] { IndexFile::write(indexPath, records); });
    const double fileMB = QFileInfo(indexPath).size() / 1e6;
    const double load = bestOf(5, [&] { IndexFile::load(indexPath, QDateTime::currentDateTimeUtc()); });
    QElapsedTimer t;
    t.start();
    HistoryIndex& index = HistoryIndex::shared(); // loads the file
    const double firstUse = t.nsecsElapsed() / 1e6;

    t.restart();
    index.search(QStringLiteral("warmup"));
    const double firstSearch = t.nsecsElapsed() / 1e6;
    qsizetype hits = 0;
    auto searchFor = [&](const char* query) {
        return bestOf(20, [&] { hits = index.search(QString::fromUtf8(query)).size(); });
    };
    std::printf("History benchmark: %d captures, index file %.1f MB\n", count, fileMB);
    std::printf("  list the History folder (allItems)     %7.1f ms\n", list);
    std::printf("  save the index (encode, atomic write)  %7.1f ms\n", save);
    std::printf("  load the index (read, decode)          %7.1f ms\n", load);
    std::printf("  first use of the shared index          %7.1f ms\n", firstUse);
    std::printf("  first search (prepares search text)    %7.1f ms\n", firstSearch);
    for (const char* q : {"invoice total", "99999 deadline", "Budget", "zzzz"}) {
        const double ms = searchFor(q);
        std::printf("  search %-18s %6lld hits    %7.1f ms\n", (QByteArray("\"") + q + "\"").constData(),
                    qlonglong(hits), ms);
    }
    const QStringList items = HistoryManager::shared().allItems();
    const double perItem = bestOf(5, [&] {
        hits = 0;
        for (const QString& path : items) hits += index.matches(path, QStringLiteral("invoice total"));
    });
    std::printf("  matches() on every capture, one by one %7.1f ms\n", perItem);
    const double snippets = bestOf(5, [&] {
        for (int i = 0; i < 100; ++i) index.snippet(items[i], QStringLiteral("budget"));
    });
    std::printf("  100 snippets                           %7.1f ms\n", snippets);
    return 0;
}

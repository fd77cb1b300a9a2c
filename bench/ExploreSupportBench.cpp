// The explore and support pages (run it under scripts/with-display --new):
// - a key typed into the explore page's search field to the grid repainted,
//   beside the filter alone over the catalogue (the floor), alternating;
// - the support page built over 1,000 messages and 500 ideas that the
//   service stub answers at once, from the click to its first paint;
// - "Open last screenshot" over a history of 20,000 captures: the longest
//   time the GUI thread does not answer a 1 ms timer.
// Usage: ExploreSupportBench [captures] [runs]

#include "../tests/History/LargeHistory.h"
#include "BenchSupport.h"
#include "Main/FeatureCatalog.h"
#include "Main/Pages/Explore/ExploreView.h"
#include "Main/Pages/Support/SupportView.h"
#include "WebService/SupportCenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void report(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s median %7.3f ms  p99 %7.3f ms  max %7.3f ms  (%zu runs)\n", what, percentile(ms, 0.5),
                percentile(ms, 0.99), percentile(ms, 1.0), ms.size());
}

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); }

// The service stub of the tests, answering the support page's two lists at once.
bool startStub(QProcess& stub, const QString& folder) {
    QJsonArray messages, ideas;
    for (int i = 1; i <= 1000; ++i)
        messages.append(QJsonObject{{"id", i}, {"sender", i % 3 ? "user" : "team"},
                                    {"body", QStringLiteral("Message %1 about the export of a long recording.").arg(i)},
                                    {"created_at", "2025-03-01T10:15:30.000Z"}});
    for (int i = 1; i <= 500; ++i)
        ideas.append(QJsonObject{{"id", i}, {"title", QStringLiteral("Idea %1").arg(i)},
                                 {"details", "Rulers along the editor's edges"}, {"status", "approved"}, {"votes", i}});
    const QJsonObject routes{
        {"/v1/messages", QJsonObject{{"status", 200}, {"body", QJsonObject{{"messages", messages}, {"can_send", true}}}}},
        {"/v1/requests", QJsonObject{{"status", 200}, {"body", QJsonObject{{"requests", ideas}}}}}};
    QFile f(folder + "/routes.json");
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QJsonDocument(routes).toJson());
    f.close();
    stub.start("python3", {QStringLiteral(FRAMELUX_STUB), folder + "/log.jsonl", folder + "/routes.json"});
    if (!stub.waitForStarted(5000) || !stub.waitForReadyRead(10000)) return false;
    qputenv("FRAMELUX_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(stub.readLine().trimmed().toInt()).toUtf8());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("ExploreSupportBench")) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;

    // 1. A key to the repainted grid, beside the filter alone.
    {
        ExploreView page;
        page.resize(1100, 800);
        page.show();
        BenchSupport::spin(300);
        const QStringList keys{"v", "vi", "vid", "v", "", "c", "ca", "capt", "", " "};
        std::vector<double> ours, floor;
        int kept = 0;
        for (int i = 0; i < runs; ++i) {
            const QString query = keys[i % keys.size()];
            for (bool side : {i % 2 == 0, i % 2 != 0}) {
                QElapsedTimer t;
                t.start();
                if (side) {
                    page.searchField()->setText(query);
                    page.repaint();
                } else {
                    for (const Feature& f : FeatureCatalog::all())
                        kept += ExploreFilter::matches(f, Feature::Category::all, query) ? 1 : 0;
                }
                (side ? ours : floor).push_back(double(t.nsecsElapsed()) / 1e6);
            }
            pump();
        }
        report("explore key -> repainted grid", ours);
        report("filter alone (floor)", floor);
        BenchSupport::printComparison("explore key -> repainted grid", "filter", {ours, floor});
        std::printf("(%d kept)  load %s\n", kept, qPrintable(BenchSupport::loadAverage()));
    }

    // 2. The support page over long lists: the click to its first paint.
    QProcess stub;
    if (!startStub(stub, home.path())) {
        std::fprintf(stderr, "the service stub did not start\n");
        return 1;
    }
    {
        SupportCenter center;
        center.refreshMessages(true);
        center.refreshIdeas();
        QElapsedTimer wait;
        wait.start();
        while ((center.messages().size() < 1000 || center.loading()) && wait.elapsed() < 20000) pump();
        std::vector<double> ms;
        for (int i = 0; i < std::min(runs, 50); ++i) {
            QElapsedTimer t;
            t.start();
            SupportView page(center);
            page.resize(1100, 760);
            page.show();
            page.repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (i % 2) page.setTab(SupportView::Tab::ideas);
            pump();
        }
        report("support page, 1000/500 -> paint", ms);
        std::printf("load %s\n", qPrintable(BenchSupport::loadAverage()));
    }
    stub.kill();
    stub.waitForFinished(3000);

    // 3. "Open last screenshot" over a large history: the longest stall.
    LargeHistory::make(count);
    {
        qint64 last = 0, longest = 0;
        QElapsedTimer t;
        t.start();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = t.nsecsElapsed();
            if (last) longest = std::max(longest, now - last);
            last = now;
        });
        beat.start();
        BenchSupport::spin(50);
        longest = 0;
        for (int i = 0; i < 5; ++i) {
            bool done = false;
            auto task = [](bool* done) -> QCoro::Task<> {
                QCoro::Task<std::optional<QString>> finding = FeatureCatalog::latest(HistoryRecord::Kind::image);
                co_await std::move(finding);
                *done = true;
            };
            QCoro::Task<> running = task(&done);
            QElapsedTimer wait;
            wait.start();
            while (!done && wait.elapsed() < 10000) pump();
        }
        std::printf("%-34s longest GUI stall %.3f ms (%d captures)  load %s\n", "open last screenshot (finding)",
                    double(longest) / 1e6, count, qPrintable(BenchSupport::loadAverage()));
    }
    return 0;
}

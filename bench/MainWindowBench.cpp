// The main window over a history of 20,000 captures (run it under
// scripts/with-display --new):
// - first show() in a fresh process to the first paint of the window,
//   beside a bare 1160 × 760 window holding only the backdrop (the floor),
//   alternating the two, each run a process of its own;
// - a sidebar click to the first paint of the new page, for every pair of
//   pages, beside a QStackedWidget flipping pre-built pages (the floor), and
//   the time of every frame of the switch that follows against 16.7 ms.
// Usage: MainWindowBench [captures] [runs]

#include "../tests/History/LargeHistory.h"
#include "BenchSupport.h"
#include "PaintWatch.h"
#include "History/HistoryIndex.h"
#include "Main/AuroraBackdrop.h"
#include "Main/MainNavigation.h"
#include "Main/MainPages.h"
#include "Main/MainRootView.h"
#include "Main/MainWindowController.h"
#include "Main/Sidebar.h"
#include "Main/SidebarRow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace {

// One side of the first-show measure, in this (fresh) process.
int firstShow(bool ours) {
    QElapsedTimer t0;
    t0.start();
    QWidget* top = nullptr;
    if (ours) {
        // As a run opens it, on home.
        MainWindowController::show();
        top = MainWindowController::current();
    } else {
        top = new QWidget;
        top->setWindowTitle("floor");
        auto* layout = new QVBoxLayout(top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AuroraBackdrop(1.0));
        top->resize(1160, 760);
        top->show();
    }
    top->winId();
    PaintWatch watch(top);
    const double ms = untilPainted(watch, t0);
    std::printf("%.3f\n", ms);
    return 0;
}

std::vector<MainSection> sections() { return allCases<MainSection>(); }

void settle(PageStage* stage) {
    QElapsedTimer t;
    t.start();
    while ((stage->isSwitching() || t.elapsed() < 50) && t.elapsed() < 5000) pump();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--first-show") {
        QApplication app(argc, argv);
        return firstShow(QByteArray(argv[2]) == "ours");
    }
    if (!BenchSupport::needsDisplay("MainWindowBench")) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 11;
    QElapsedTimer setup;
    setup.start();
    LargeHistory::make(count);
    std::printf("Main window benchmark: %d captures (made in %.1f s)\n", count, setup.elapsed() / 1000.0);

    // 1. First show to first paint, a fresh process per run, alternating.
    std::vector<double> ours, floor, ratios;
    for (int i = 0; i < runs; ++i) {
        for (bool side : {i % 2 == 0, i % 2 != 0}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--first-show", side ? "ours" : "floor"});
            child.waitForFinished(60000);
            const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split('\n').last().toDouble();
            (side ? ours : floor).push_back(ms);
        }
        ratios.push_back(ours.back() / floor.back());
    }
    std::printf("first show() to first paint: ours median %.1f ms (min %.1f, max %.1f); floor median %.1f ms "
                "(min %.1f, max %.1f)\n  ours / floor: median %.2f, spread %.2f to %.2f (goal: < 250 ms, <= 1.5x)\n",
                percentile(ours, 0.5), percentile(ours, 0), percentile(ours, 1), percentile(floor, 0.5),
                percentile(floor, 0), percentile(floor, 1), percentile(ratios, 0.5), percentile(ratios, 0),
                percentile(ratios, 1));

    // 2. Sidebar clicks over every pair of pages, then the switch's frames.
    // The app reads the history's index at launch, before any window shows.
    HistoryIndex::shared();
    MainWindowController::show(MainSection::home);
    QWidget* window = MainWindowController::current();
    window->winId();
    auto* sidebar = window->findChild<Sidebar*>();
    auto* stage = window->findChild<PageStage*>();
    BenchSupport::spin(1500); // shown, the history listed
    std::vector<double> clicks, switchFrames;
    std::vector<std::pair<double, QString>> slowest; // each click, with its pair of pages
    auto rowOf = [](MainSection s) { return toRaw(s); };
    for (int round = 0; round < 1; ++round)
        for (MainSection from : sections())
            for (MainSection to : sections()) {
                if (from == to) continue;
                MainNavigation::shared().setSection(from);
                settle(stage);
                PaintWatch watch(window);
                watch.clock.start();
                QElapsedTimer t0;
                t0.start();
                sidebar->row(rowOf(to))->click();
                clicks.push_back(untilPainted(watch, t0));
                slowest.emplace_back(clicks.back(), MainPages::title(from) + QStringLiteral(" → ") + MainPages::title(to));
                const size_t first = watch.frameMs.size();
                settle(stage);
                switchFrames.insert(switchFrames.end(), watch.frameMs.begin() + qsizetype(first), watch.frameMs.end());
            }
    delete window;

    // The floor: pre-built pages in a stacked widget, flipped.
    QWidget flat;
    flat.resize(1160, 760);
    auto* flatLayout = new QVBoxLayout(&flat);
    flatLayout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget;
    flatLayout->addWidget(stack);
    for (MainSection s : sections()) stack->addWidget(MainPages::create(s, nullptr));
    flat.show();
    flat.winId();
    BenchSupport::spin(1500);
    std::vector<double> flips;
    for (int round = 0; round < 1; ++round)
        for (int from = 0; from < stack->count(); ++from)
            for (int to = 0; to < stack->count(); ++to) {
                if (from == to) continue;
                stack->setCurrentIndex(from);
                BenchSupport::spin(30);
                PaintWatch watch(&flat);
                QElapsedTimer t0;
                t0.start();
                stack->setCurrentIndex(to);
                flips.push_back(untilPainted(watch, t0));
            }
    std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < std::min<size_t>(3, slowest.size()); ++i)
        std::printf("slow click: %s %.2f ms\n", qPrintable(slowest[i].second), slowest[i].first);
    const double over = double(std::count_if(switchFrames.begin(), switchFrames.end(), [](double ms) { return ms > 16.7; }));
    std::printf("sidebar click to first paint (%zu clicks): median %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 < 16.7 ms)\n"
                "stacked widget flip (floor, %zu flips): median %.2f ms, p99 %.2f ms\n"
                "  ours / floor: median %.2f, p99 %.2f\n"
                "switch frames: %zu, median %.2f ms, p99 %.2f ms, max %.2f ms, over 16.7 ms: %.0f\n",
                clicks.size(), percentile(clicks, 0.5), percentile(clicks, 0.99), percentile(clicks, 1), flips.size(),
                percentile(flips, 0.5), percentile(flips, 0.99), percentile(clicks, 0.5) / percentile(flips, 0.5),
                percentile(clicks, 0.99) / percentile(flips, 0.99), switchFrames.size(), percentile(switchFrames, 0.5),
                percentile(switchFrames, 0.99), percentile(switchFrames, 1), over);
    return 0;
}

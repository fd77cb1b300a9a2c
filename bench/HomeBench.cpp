// The home page over a history of 20,000 captures (run it under
// scripts/with-display --new), each figure beside its floor, alternating:
// - the page shown to its recent strip painted with every card's thumbnail
//   (from the thumbnail store), beside HistoryManager::allItems() alone;
// - HistoryEvents::post() to the strip repainted after the reload, beside
//   allItems() alone; and the longest time the GUI thread does not answer
//   a 1 ms timer during those reloads, with the backdrop gliding behind;
// - "Open" (CaptureOpener::open) of a 1200 x 20,000 PNG to its editor window
//   mapped, beside QImageReader::read of the file; and the longest stall.
// Usage: HomeBench [captures] [runs]

#include "../tests/History/LargeHistory.h"
#include "BenchSupport.h"
#include "PaintWatch.h"
#include "Editor/EditorWindow.h"
#include "Editor/EditorWindowController.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Main/AuroraBackdrop.h"
#include "Main/CaptureOpener.h"
#include "Main/Pages/Home/HomeView.h"
#include "Main/Pages/Home/RecentCard.h"
#include "Main/ThumbnailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Counts the longest gap between the beats of a 1 ms timer while it lives.
class StallWatch {
public:
    StallWatch() {
        m_clock.start();
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last) m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_beat.start(1);
    }
    void reset() { m_longest = 0, m_last = 0; }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_last = 0, m_longest = 0;
};

bool stripPainted(HomeView* page) {
    if (!page->hasLoaded()) return false;
    const QList<RecentCard*> cards = page->recentCards();
    if (cards.isEmpty()) return false;
    for (RecentCard* card : cards)
        for (QObject* child : card->children())
            if (auto* view = dynamic_cast<ThumbnailView*>(child); view && view->image().isNull()) return false;
    return true;
}

// Runs until `done` holds, then until the window paints once more; ms from t0.
double untilDoneAndPainted(QWidget* top, const QElapsedTimer& t0, const std::function<bool()>& done) {
    while (!done() && t0.elapsed() < 30000) pump();
    if (!done()) return -1;
    PaintWatch watch(top);
    top->update();
    return untilPainted(watch, t0);
}

double floorListing() {
    QElapsedTimer t;
    t.start();
    const QStringList items = HistoryManager::shared().allItems();
    return items.isEmpty() ? -1 : double(t.nsecsElapsed()) / 1e6;
}

void printStall(const char* what, double ms) {
    std::printf("%-40s longest GUI stall %.1f ms (goal <= 16.7 ms)  load %s\n", what, ms,
                qPrintable(BenchSupport::loadAverage()));
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("HomeBench")) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 11;
    QElapsedTimer setup;
    setup.start();
    LargeHistory::make(count);
    HistoryIndex::shared(); // read at launch, before any window
    std::printf("Home benchmark: %d captures (made in %.1f s), load %s\n", count, setup.elapsed() / 1000.0,
                qPrintable(BenchSupport::loadAverage()));

    // The page as the window holds it: over the gliding backdrop.
    QWidget window;
    window.resize(932, 760);
    auto* stack = new QStackedLayout(&window);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(new AuroraBackdrop(1.0));
    window.show();
    window.winId();
    BenchSupport::spin(300);

    // 1. Shown to the strip painted with its thumbnails.
    const BenchSupport::SideBySide shown = BenchSupport::alternate(
        runs,
        [&] {
            QElapsedTimer t0;
            t0.start();
            auto* page = new HomeView;
            stack->addWidget(page);
            stack->setCurrentWidget(page);
            page->show();
            page->raise();
            const double ms = untilDoneAndPainted(&window, t0, [&] { return stripPainted(page); });
            delete page;
            return ms;
        },
        floorListing);
    BenchSupport::printComparison("shown -> strip with thumbnails", "allItems()", shown);

    // 2. post() to the strip repainted, and the longest stall meanwhile.
    auto* page = new HomeView;
    stack->addWidget(page);
    stack->setCurrentWidget(page);
    page->show();
    page->raise();
    {
        QElapsedTimer t0;
        t0.start();
        untilDoneAndPainted(&window, t0, [&] { return stripPainted(page); });
    }
    StallWatch stall;
    stall.reset();
    const BenchSupport::SideBySide posted = BenchSupport::alternate(
        runs,
        [&] {
            int reloads = 0;
            const QMetaObject::Connection c = QObject::connect(page, &HomeView::reloaded, [&] { ++reloads; });
            QElapsedTimer t0;
            t0.start();
            HistoryEvents::shared().post();
            const double ms = untilDoneAndPainted(&window, t0, [&] { return reloads > 0 && stripPainted(page); });
            QObject::disconnect(c);
            return ms;
        },
        floorListing);
    BenchSupport::printComparison("post() -> strip repainted", "allItems()", posted);
    printStall("reloads, backdrop gliding", stall.longestMs());
    delete page;

    // 3. "Open" of a tall screenshot to its editor window mapped.
    const QString tall = home.path() + "/tall.png";
    {
        QImage image(1200, 20000, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        QPainter p(&image);
        for (int y = 0; y < 20000; y += 40) p.drawText(20, y + 30, QStringLiteral("Line %1 of a long page").arg(y / 40));
        p.end();
        image.save(tall, "PNG");
    }
    double openStall = 0;
    const BenchSupport::SideBySide opened = BenchSupport::alternate(
        std::max(3, runs / 2),
        [&] {
            EditorWindowController::closeAll();
            BenchSupport::spin(200);
            stall.reset();
            QElapsedTimer t0;
            t0.start();
            QCoro::Task<> opening = CaptureOpener::open(tall);
            while (t0.elapsed() < 30000) {
                const QList<EditorWindow*> windows = EditorWindowController::windows();
                if (!windows.isEmpty() && windows.front()->isVisible() && windows.front()->windowHandle() &&
                    windows.front()->windowHandle()->isExposed())
                    break;
                pump();
            }
            const double ms = EditorWindowController::windows().isEmpty() ? -1 : double(t0.nsecsElapsed()) / 1e6;
            openStall = std::max(openStall, stall.longestMs());
            return ms;
        },
        [&] {
            QElapsedTimer t;
            t.start();
            QImageReader reader(tall);
            const QImage image = reader.read();
            return image.isNull() ? -1 : double(t.nsecsElapsed()) / 1e6;
        });
    EditorWindowController::closeAll();
    BenchSupport::printComparison("open 1200x20000 PNG -> editor mapped", "QImageReader", opened);
    std::printf("  (goal: ours / theirs <= 1.2)\n");
    printStall("open 1200x20000 PNG", openStall);
    return 0;
}

#include "Shell/AppQuit.h"

#include "Capture/CaptureCoordinator.h"
#include "Capture/CapturesUnderWay.h"
#include "Platform/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <algorithm>

namespace AppQuit {

namespace {

int g_graceMs = kGraceMs;
bool g_requested = false;
bool g_ending = false; // the Quit event of our own end passes
std::function<void()> g_end;

void end() {
    g_ending = true;
    if (g_end)
        g_end();
    else
        QCoreApplication::quit();
}

// A recording under way stops at once; captures asked for before the quit
// and recordings being finished reach the History, all within one grace.
QCoro::Task<> quitWhenWorkIsSafe() {
    QElapsedTimer clock;
    clock.start();
    auto finishingRecordings = CaptureCoordinator::shared().recorder().finishForQuit(g_graceMs);
    if (const int underWay = CapturesUnderWay::count(); underWay > 0) {
        qInfo("Framelux: quitting once the %d capture(s) under way are kept", underWay);
        const bool kept = co_await CapturesUnderWay::finished(std::max(0, g_graceMs - int(clock.elapsed())));
        if (kept) qInfo("Framelux: the captures under way are kept");
        else qWarning("Framelux: %d capture(s) still under way after %d ms are not kept", CapturesUnderWay::count(), g_graceMs);
    }
    co_await std::move(finishingRecordings);
    end();
}

class QuitEvents final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || g_ending) return false;
        request();
        return true;
    }
};

} // namespace

void install() {
    static QuitEvents* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new QuitEvents;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void request() {
    if (g_requested) return;
    g_requested = true;
    qInfo("Framelux: quitting");
    detach(quitWhenWorkIsSafe());
}

bool requested() { return g_requested; }

void setEndForTesting(std::function<void()> end, int graceMs) {
    g_end = std::move(end);
    g_graceMs = graceMs;
    g_requested = false;
    g_ending = false;
}

} // namespace AppQuit

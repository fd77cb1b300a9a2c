#include "Shell/AppQuit.h"

#include "Capture/CaptureCoordinator.h"
#include "Platform/Task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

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

QCoro::Task<> quitWhenRecordingsAreSafe() {
    co_await CaptureCoordinator::shared().recorder().finishForQuit(g_graceMs);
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
    detach(quitWhenRecordingsAreSafe());
}

bool requested() { return g_requested; }

void setEndForTesting(std::function<void()> end, int graceMs) {
    g_end = std::move(end);
    g_graceMs = graceMs;
    g_requested = false;
    g_ending = false;
}

} // namespace AppQuit

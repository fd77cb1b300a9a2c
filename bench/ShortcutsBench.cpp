// The shortcut recorder on a real X server (run it under
// scripts/with-display --new):
// - a modifier pressed or let go while recording, from the key event to the
//   pill's key caps painted (p99 against a 16.7 ms frame);
// - an accepted shortcut, from the key event until all ten global
//   shortcuts are grabbed again, beside HotkeyManager::registerAll() alone
//   after a suspend (the floor), alternating the two (aim: at most 1.5×).
// Usage: ShortcutsBench [runs]

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/Settings/ShortcutRecorder.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// X key codes of the evdev keymap.
constexpr quint32 kControlL = 37;
constexpr quint32 kShiftL = 50;
constexpr quint32 kF5 = 71;
constexpr quint32 kF6 = 72;

void send(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan) {
    QKeyEvent e(type, key, mods, scan, 0, 0);
    QCoreApplication::sendEvent(to, &e);
}

bool startRecording(ShortcutRecorder* recorder) {
    recorder->click();
    QElapsedTimer t;
    t.start();
    while (!recorder->isRecording() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return recorder->isRecording();
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("ShortcutsBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    Prefs::registerDefaults();
    HotkeyManager::shared().registerAll();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* recorder = new ShortcutRecorder(HotkeyAction::captureArea);
    column->addWidget(recorder);
    window.resize(360, 80);
    window.show();
    window.activateWindow();
    BenchSupport::spin(500);
    PaintWatch watch(&window);

    // 1. Modifiers while recording: each press and release repaints the caps.
    if (!startRecording(recorder)) {
        std::fprintf(stderr, "the recorder did not take the keyboard\n");
        return 1;
    }
    std::vector<double> caps;
    for (int i = 0; i < 20 * runs; ++i) {
        const bool press = i % 2 == 0;
        QElapsedTimer t0;
        t0.start();
        send(recorder, press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
             press ? Qt::NoModifier : Qt::ControlModifier, kControlL);
        caps.push_back(untilPainted(watch, t0));
        BenchSupport::spin(20); // the caps' spring runs on; frames apart
    }
    recorder->click(); // cancels
    BenchSupport::spin(200);
    std::printf("key while recording to caps painted: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu keys "
                "(aim p99 <= 16.7) load %s\n",
                percentile(caps, 0.5), percentile(caps, 0.99), percentile(caps, 1), caps.size(),
                qPrintable(BenchSupport::loadAverage()));

    // 2. Accepted shortcut until the grabs are live again, against registerAll alone.
    int n = 0;
    const auto ours = [&]() -> double {
        if (!startRecording(recorder)) return -1;
        const quint32 scan = (n++ % 2) ? kF5 : kF6; // a new shortcut each time
        send(recorder, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, kShiftL);
        QElapsedTimer t;
        t.start();
        send(recorder, QEvent::KeyPress, scan == kF5 ? Qt::Key_F5 : Qt::Key_F6,
             Qt::ControlModifier | Qt::ShiftModifier, scan);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (recorder->isRecording() || HotkeyBindings::shared().recording()) return -1;
        BenchSupport::spin(50);
        return ms;
    };
    const auto floor = [&]() -> double {
        HotkeyManager::shared().suspend();
        QElapsedTimer t;
        t.start();
        HotkeyManager::shared().registerAll();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        BenchSupport::spin(50);
        return ms;
    };
    ours();
    floor(); // warmed
    const auto result = BenchSupport::alternate(runs, ours, floor);
    BenchSupport::printComparison("accepted shortcut to grabs live (aim <= 1.5x)", "registerAll alone", result);
    std::printf("load %s\n", qPrintable(BenchSupport::loadAverage()));
    HotkeyManager::shared().suspend();
    return 0;
}

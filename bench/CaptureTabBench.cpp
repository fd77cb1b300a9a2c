// The Capture settings tab (run it under scripts/with-display --new):
// - the tab chosen in the settings page until it has painted, p99 against
//   two 60 Hz frames (33 ms);
// - a 2 s padding drag, one step a frame: each step's repaint against a
//   frame (16.7 ms) and the writes of the settings file (one, at release),
//   beside saving on every step as the store did before (its GUI stalls);
// - a keystroke in the template field until the example has repainted.
// Usage: CaptureTabBench [runs] [tab|drag|key]  (all three without the second)
// With FRAMELUX_PERF_CTL=<control fifo>:<ack fifo> (perf record's
// --control=fifo:...), perf samples only from each click on the Capture tab
// to its painted frame.

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "Main/MainNavigation.h"
#include "Main/Settings/BeautifyCard.h"
#include "Main/Settings/CaptureTab.h"
#include "Main/Settings/FileNameCard.h"
#include "Main/Settings/SettingsView.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/PresetStore.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns perf's sampling on and off through its control fifo, waiting for
// its acknowledgement; nothing without FRAMELUX_PERF_CTL.
class PerfWindow {
public:
    PerfWindow() {
        const QList<QByteArray> fifos = qgetenv("FRAMELUX_PERF_CTL").split(':');
        if (fifos.size() != 2) return;
        m_ctl = ::open(fifos[0].constData(), O_WRONLY);
        m_ack = ::open(fifos[1].constData(), O_RDONLY);
    }
    ~PerfWindow() {
        if (m_ctl >= 0) ::close(m_ctl);
        if (m_ack >= 0) ::close(m_ack);
    }
    void enable() { send("enable"); }
    void disable() { send("disable"); }

private:
    void send(const char* command) {
        if (m_ctl < 0 || m_ack < 0) return;
        if (::write(m_ctl, command, std::strlen(command)) < 0) return;
        char ack[8];
        [[maybe_unused]] const ssize_t n = ::read(m_ack, ack, sizeof ack);
    }
    int m_ctl = -1;
    int m_ack = -1;
};

void settle(SettingsView& view) {
    BenchSupport::spin(50);
    while (view.isAnimating()) pump();
    BenchSupport::spin(50);
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("CaptureTabBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const auto wanted = [&part](const char* name) { return part.isEmpty() || part == name; };
    Prefs::registerDefaults();
    FakePermissionProbe probe;
    PermissionProbe::setCurrent(&probe);
    Defaults::shared().set(QStringLiteral("imageFormat"), QStringLiteral("jpg"));

    // 1. Tab chosen to painted.
    if (wanted("tab")) {
        MainNavigation& nav = MainNavigation::shared();
        nav.setSettingsTab(SettingsTab::general);
        SettingsView view(nav);
        view.resize(1000, 800);
        view.show();
        PaintWatch watch(&view);
        settle(view);
        PerfWindow perf;
        std::vector<double> ms, general, built, chosen, frame;
        for (int i = 0; i <= runs; ++i) {
            QElapsedTimer g0;
            g0.start();
            nav.setSettingsTab(SettingsTab::general);
            const double g = untilPainted(watch, g0);
            if (i > 0) general.push_back(g);
            settle(view);
            {
                QElapsedTimer b;
                b.start();
                CaptureSettingsTab alone;
                if (i > 0) built.push_back(b.nsecsElapsed() / 1e6);
            }
            if (i > 0) perf.enable();
            QElapsedTimer t0;
            t0.start();
            nav.setSettingsTab(SettingsTab::capture);
            const double returned = t0.nsecsElapsed() / 1e6;
            const double took = untilPainted(watch, t0);
            if (i > 0) perf.disable();
            if (i > 0) { // the first run warms fonts and symbols
                ms.push_back(took);
                chosen.push_back(returned);
                frame.push_back(watch.frameMs.back());
            }
            settle(view);
        }
        std::printf("capture tab chosen to painted: median %.2f ms, p99 %.2f ms [%.2f–%.2f] (budget p99 33.3)\n",
                    percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 0), percentile(ms, 1));
        std::printf("  of which building the tab: median %.2f ms; the General tab chosen to painted, same runs: "
                    "median %.2f ms, p99 %.2f ms\n",
                    percentile(built, 0.5), percentile(general, 0.5), percentile(general, 0.99));
        std::printf("  the choice itself (old tab gone, new one built and placed): median %.2f ms; "
                    "the painted frame's handling: median %.2f ms, p99 %.2f ms; load %s\n",
                    percentile(chosen, 0.5), percentile(frame, 0.5), percentile(frame, 0.99),
                    qPrintable(BenchSupport::loadAverage()));
    }
    if (!wanted("drag") && !wanted("key")) {
        PermissionProbe::setCurrent(nullptr);
        return 0;
    }

    CaptureSettingsTab tab;
    tab.resize(860, 1900);
    tab.show();
    PaintWatch watch(&tab);
    BenchSupport::spin(300);
    PresetStore& store = PresetStore::shared();
    int writes = 0;
    QObject::connect(&Defaults::shared(), &Defaults::changed, [&](const QString& key) {
        if (key.startsWith(QLatin1String("beautify"))) ++writes;
    });

    // 2. A 2 s drag of the padding slider, 120 steps of one frame each.
    if (wanted("drag")) {
        QSlider* slider = tab.beautifyCard()->paddingSlider()->slider();
        slider->setValue(0);
        BenchSupport::spin(100);
        writes = 0;
        std::vector<double> steps;
        slider->setSliderDown(true);
        for (int i = 1; i <= 120; ++i) {
            QElapsedTimer t0;
            t0.start();
            slider->setValue(i * 8);
            steps.push_back(untilPainted(watch, t0));
            while (t0.elapsed() < 16) pump();
        }
        const int during = writes;
        slider->setSliderDown(false);
        std::printf("padding drag, step to repainted: median %.2f ms, p99 %.2f ms, max %.2f ms (budget 16.7); "
                    "settings file writes: %d during the drag, %d at release\n",
                    percentile(steps, 0.5), percentile(steps, 0.99), percentile(steps, 1), during, writes - during);

        // Saving on every step, as before: the time each save holds the GUI thread.
        std::vector<double> stalls;
        writes = 0;
        for (int i = 1; i <= 120; ++i) {
            BeautifyPreset p = store.active();
            p.padding = i * 2;
            QElapsedTimer t;
            t.start();
            store.setPreset(store.activeIndex(), p);
            stalls.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("saving on every step instead: %d writes, GUI stall per step median %.2f ms, max %.2f ms\n",
                    writes, percentile(stalls, 0.5), percentile(stalls, 1));
    }

    // 3. A keystroke in the template field until the example has repainted,
    // alternating with the same keystroke written to the settings file
    // before the frame, as every keystroke was before (a handler of the
    // bench's own writes it at once).
    if (wanted("key")) {
        QLineEdit* field = tab.fileNameCard()->templateField();
        field->setFocus();
        BenchSupport::spin(100);
        bool writeFirst = false;
        QObject::connect(field, &QLineEdit::textEdited, field, [&writeFirst](const QString& text) {
            if (writeFirst) Defaults::shared().set(QStringLiteral("filenameTemplate"), text);
        });
        std::vector<double> ms, before;
        for (int i = 0; i < 2 * runs; ++i) {
            writeFirst = i % 2 == 1;
            const QString shown = tab.fileNameCard()->exampleView()->text();
            QElapsedTimer t0;
            t0.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(field, &release);
            const double took = untilPainted(watch, t0);
            if (tab.fileNameCard()->exampleView()->text() != shown) (writeFirst ? before : ms).push_back(took);
            BenchSupport::spin(20);
        }
        std::printf("template keystroke to example repainted: median %.2f ms, p99 %.2f ms [%.2f–%.2f] over %zu "
                    "(budget 16.7)\n",
                    percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 0), percentile(ms, 1), ms.size());
        std::printf("  written before the frame instead: median %.2f ms, p99 %.2f ms [%.2f–%.2f] over %zu\n",
                    percentile(before, 0.5), percentile(before, 0.99), percentile(before, 0), percentile(before, 1),
                    before.size());
    }
    PermissionProbe::setCurrent(nullptr);
    return 0;
}

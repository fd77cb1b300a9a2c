// The welcome tour on a real X server (run it under
// scripts/with-display --new):
// - the frames of four Continue and four Back transitions over the
//   backdrop: the time each painted frame took, p99 against 16.7 ms;
// - the permissions page reading a probe that takes 300 ms per answer:
//   the longest stall of the GUI thread over 4 s, against 16.7 ms;
// - show() to the tour's first painted frame, beside a bare 780×560 window
//   holding only the backdrop, alternating the two (aim: at most 250 ms
//   and at most 1.5×).
// Usage: TourBench [runs]

#include "BenchSupport.h"
#include "PaintWatch.h"
#include "SlowProbe.h"
#include "Main/AuroraBackdrop.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/Prefs.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void closeTour() {
    if (OnboardingWindow* w = OnboardingWindowController::current()) w->close();
    BenchSupport::spin(400); // the window and its continuation gone
}

void waitSwitched(OnboardingView* view) {
    QElapsedTimer t;
    t.start();
    while (view->isSwitching() && t.elapsed() < 5000) pump();
}

} // namespace

int main(int argc, char** argv) {
    if (!BenchSupport::needsDisplay("TourBench")) return 1;
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    Prefs::registerDefaults();
    FakePermissionProbe quick;
    PermissionProbe::setCurrent(&quick);

    // 1. Four pages on and four back, every painted frame timed.
    OnboardingWindowController::show();
    OnboardingWindow* tour = OnboardingWindowController::current();
    BenchSupport::spin(800);
    std::vector<double> frames;
    {
        PaintWatch watch(tour);
        for (int round = 0; round < std::max(1, runs / 3); ++round)
            for (int offset : {1, 1, 1, 1, -1, -1, -1, -1}) {
                tour->view()->go(offset);
                waitSwitched(tour->view());
                BenchSupport::spin(300); // the entrances settle
            }
        frames = watch.frameMs;
    }
    std::printf("tour transitions: %zu frames, p50 %.2f ms, p99 %.2f ms, max %.2f ms (aim p99 <= 16.7) load %s\n",
                frames.size(), percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1),
                qPrintable(BenchSupport::loadAverage()));
    closeTour();

    // 2. The permissions page on a probe that takes 300 ms per answer.
    {
        SlowProbe slow;
        PermissionProbe::setCurrent(&slow);
        OnboardingWindowController::show();
        tour = OnboardingWindowController::current();
        BenchSupport::spin(500);
        tour->view()->go(1);
        waitSwitched(tour->view());
        const double stall = BenchSupport::longestStall(4000);
        std::printf("permissions page on a 300 ms probe: longest GUI stall %.1f ms over 4 s (aim <= 16.7) load %s\n",
                    stall, qPrintable(BenchSupport::loadAverage()));
        closeTour();
        PermissionProbe::setCurrent(&quick);
    }

    // 3. show() to first paint, beside a bare window with only the backdrop.
    const auto tourFirstPaint = [&]() -> double {
        QElapsedTimer t0;
        t0.start();
        OnboardingWindowController::show();
        OnboardingWindow* w = OnboardingWindowController::current();
        PaintWatch watch(w);
        const double ms = untilPainted(watch, t0);
        closeTour();
        return ms;
    };
    const auto bareFirstPaint = [&]() -> double {
        QElapsedTimer t0;
        t0.start();
        QWidget bare;
        bare.setFixedSize(OnboardingWindow::kWidth, OnboardingWindow::kHeight);
        auto* column = new QVBoxLayout(&bare);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new AuroraBackdrop(0.9));
        bare.show();
        PaintWatch watch(&bare);
        const double ms = untilPainted(watch, t0);
        bare.close();
        BenchSupport::spin(400);
        return ms;
    };
    tourFirstPaint();
    bareFirstPaint(); // warmed
    const auto result = BenchSupport::alternate(runs, tourFirstPaint, bareFirstPaint);
    BenchSupport::printComparison("show() to first paint (aim <= 250 ms, 1.5x)", "bare backdrop window", result);
    std::printf("load %s\n", qPrintable(BenchSupport::loadAverage()));
    return 0;
}

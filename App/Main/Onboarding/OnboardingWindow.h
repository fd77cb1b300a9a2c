#pragma once
// The first-run welcome tour: one window at most, opened only through
// show(). However it is closed (the window manager, "Skip Tour", the last
// page's buttons) the tour counts as done: "onboarded" and "statsAsked"
// are stored, the usage counts are sent when due, and the next show()
// starts again on the first page in the centre of the screen.
//
// The desktop draws no transparent title bar: the window manager's frame
// (close button only) stands in, and dragging the tour's background moves
// the window.

#include "Main/BackgroundDrag.h"
#include "Main/Onboarding/OnboardingView.h"

#include <QWidget>
#include <functional>

class OnboardingWindow : public QWidget {
public:
    static constexpr int kWidth = 780, kHeight = 560;
    OnboardingWindow();
    OnboardingView* view() const { return m_view; }
    // Closes the window, then runs then (when given) 0.25 s later on the clock.
    void finish(std::function<void()> then);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OnboardingView* m_view;
    bool m_closed = false;
    BackgroundDrag m_drag;
};

namespace OnboardingWindowController {
// Counts "onboarding.open", then raises the open tour unchanged or opens a
// new one centred on the main screen.
void show();
// The open tour, or none.
OnboardingWindow* current();
} // namespace OnboardingWindowController

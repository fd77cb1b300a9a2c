#pragma once
// The tour's content: the backdrop, one page at a time and the footer with
// the progress dots and the buttons. A change of page slides the cached
// images of the old and the new page across and cross-fades them; the live
// page comes back once they stop. Nothing repaints while nothing moves (the
// backdrop stands still in the tour).

#include "Main/Motion.h"
#include "Main/Onboarding/OnboardingStep.h"

#include <QPixmap>
#include <QWidget>
#include <functional>

class AuroraBackdrop;
class QAbstractButton;
class TourFooter;
class PageSlide;

class OnboardingView : public QWidget {
public:
    // Ends the tour; runs the continuation, when given, once the window is gone.
    using Close = std::function<void(std::function<void()>)>;
    explicit OnboardingView(Close close, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingStep step() const { return m_step; }
    bool forward() const { return m_forward; }
    // Moves by offset pages (-1 back, +1 on); does nothing past either end.
    void go(int offset);
    bool isSwitching() const;
    // The live page (hidden while the pages slide).
    QWidget* page() const { return m_page; }
    // The footer's buttons: "Skip Tour" or "Back"; "Get Started", "Continue"
    // or none.
    QAbstractButton* leftButton() const;
    QAbstractButton* rightButton() const;
    // What Return presses: the footer's right button, or the ready page's
    // "Capture an Area".
    QAbstractButton* defaultButton() const;
    QWidget* dots() const;
    AuroraBackdrop* backdrop() const { return m_backdrop; }
    // Where the slide stands: the x offsets of the old and the new page's
    // images from their place, while the pages slide.
    std::pair<double, double> slideOffsets() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePage(OnboardingStep step);
    QRect pageRect() const;
    void placeChildren();
    void finishSlide();

    Close m_close;
    OnboardingStep m_step = OnboardingStep::welcome;
    bool m_forward = true;
    bool m_started = false;
    AuroraBackdrop* m_backdrop;
    QWidget* m_page = nullptr;
    PageSlide* m_slide;
    TourFooter* m_footer;
    SpringValue m_progress{Springs::page, 1};
    FrameTicker* m_ticker;
};

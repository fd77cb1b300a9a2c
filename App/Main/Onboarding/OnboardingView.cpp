#include "Main/Onboarding/OnboardingView.h"

#include "Main/AuroraBackdrop.h"
#include "Main/Brand.h"
#include "Main/Onboarding/PermissionsStep.h"
#include "Main/Onboarding/TourParts.h"
#include "Main/Onboarding/TourSteps.h"
#include "Main/Onboarding/WelcomeStep.h"
#include "Main/ThemeButtons.h"
#include "Main/ThemePaint.h"
#include "Platform/Appearance.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <array>

namespace {
constexpr int kDot = 7, kWideDot = 22, kDotGap = 7;
} // namespace

// The images of the leaving and the arriving page while they slide, over
// a still picture of the backdrop behind them. The slide covers its place
// whole, so its frames do not draw the backdrop again: the backdrop moves
// less than a colour level in the time a slide takes.
class PageSlide : public QWidget {
public:
    explicit PageSlide(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }
    void start(QPixmap from, QPixmap to, QRect pageRect, QPixmap behind) {
        m_from = std::move(from);
        m_to = std::move(to);
        m_behind = std::move(behind);
        m_pageRect = pageRect;
        show();
        raise();
    }
    void stop() {
        hide();
        m_from = m_to = m_behind = QPixmap();
    }
    // progress 0: the old page in place; 1: the new page in place.
    void setProgress(double progress, bool forward) {
        m_progress = progress;
        m_forward = forward;
        update();
    }
    std::pair<double, double> offsets() const {
        const double w = width(), p = m_progress, sign = m_forward ? 1 : -1;
        return {-sign * w * p, sign * w * (1 - p)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, m_behind);
        const auto [fromX, toX] = offsets();
        const QPointF at = m_pageRect.topLeft() - geometry().topLeft();
        p.setOpacity(std::clamp(1 - m_progress, 0.0, 1.0));
        p.drawPixmap(at + QPointF(fromX, 0), m_from);
        p.setOpacity(std::clamp(m_progress, 0.0, 1.0));
        p.drawPixmap(at + QPointF(toX, 0), m_to);
    }

private:
    QPixmap m_from, m_to, m_behind;
    QRect m_pageRect;
    double m_progress = 1;
    bool m_forward = true;
};

// The progress dots: one capsule per page, the current one wide and on the
// brand gradient. One element for accessibility: "Step N of 5".
class StepDots : public QWidget {
public:
    explicit StepDots(QWidget* parent) : QWidget(parent) {
        m_ticker = new FrameTicker(this, [this] { return moving(); }, [this] { update(); });
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int count = int(OnboardingSteps::all.size());
        setFixedSize(kWideDot + (count - 1) * kDot + (count - 1) * kDotGap, kDot);
        connect(&Appearance::notifier(), &AppearanceNotifier::changed, this, qOverload<>(&QWidget::update));
    }
    void setStep(OnboardingStep step, bool animate) {
        const int current = OnboardingSteps::raw(step);
        for (int i = 0; i < int(m_widths.size()); ++i) {
            const double target = i == current ? kWideDot : kDot;
            if (animate) m_widths[size_t(i)].setTarget(target);
            else m_widths[size_t(i)].jumpTo(target);
        }
        setAccessibleName(QStringLiteral("Step %1 of %2").arg(current + 1).arg(OnboardingSteps::all.size()));
        m_ticker->restart();
        update();
    }
    bool moving() const {
        return std::any_of(m_widths.begin(), m_widths.end(), [](const SpringValue& v) { return v.isMoving(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor rest = Brand::withOpacity(Brand::primary(Brand::isDark()), 0.18);
        double x = 0;
        for (const SpringValue& v : m_widths) {
            const double w = std::max(1.0, v.value());
            const QRectF r(x, 0, w, kDot);
            const QPainterPath shape = ThemePaint::capsule(r);
            // The wide dot is on the gradient; a dot on its way blends the two.
            const double wide = std::clamp((w - kDot) / (kWideDot - kDot), 0.0, 1.0);
            if (wide < 1) p.fillPath(shape, rest);
            if (wide > 0) {
                p.setOpacity(wide);
                p.fillPath(shape, Brand::gradient(r));
                p.setOpacity(1);
            }
            x += w + kDotGap;
        }
    }

private:
    std::array<SpringValue, OnboardingSteps::all.size()> m_widths{
        SpringValue(Springs::selection), SpringValue(Springs::selection), SpringValue(Springs::selection),
        SpringValue(Springs::selection), SpringValue(Springs::selection)};
    FrameTicker* m_ticker;
};

// The footer: the dots centred, the left button at the left end and the
// right button, when the page has one, at the right end.
class TourFooter : public QWidget {
public:
    TourFooter(std::function<void(int)> go, std::function<void()> skip, QWidget* parent) : QWidget(parent) {
        m_dots = new StepDots(this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_skip = new PlainTextButton(QStringLiteral("Skip Tour"));
        m_back = new SoftButton(QStringLiteral("Back"));
        m_start = new GlowButton(QStringLiteral("Get Started"), {Brand::blue(), Brand::sky()});
        m_continue = new GlowButton(QStringLiteral("Continue"), {Brand::blue(), Brand::sky()});
        for (QAbstractButton* b : {m_back, m_start, m_continue}) b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_skip, 0, Qt::AlignVCenter);
        row->addWidget(m_back, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(m_start, 0, Qt::AlignVCenter);
        row->addWidget(m_continue, 0, Qt::AlignVCenter);
        connect(m_skip, &QAbstractButton::clicked, this, [skip] { skip(); });
        connect(m_back, &QAbstractButton::clicked, this, [go] { go(-1); });
        connect(m_start, &QAbstractButton::clicked, this, [go] { go(1); });
        connect(m_continue, &QAbstractButton::clicked, this, [go] { go(1); });
    }
    void setStep(OnboardingStep step, bool animate) {
        const bool first = step == OnboardingStep::welcome, last = step == OnboardingStep::ready;
        m_skip->setVisible(first);
        m_back->setVisible(!first);
        m_start->setVisible(first);
        m_continue->setVisible(!first && !last);
        m_dots->setStep(step, animate);
    }
    QAbstractButton* left() const { return m_skip->isVisibleTo(this) ? m_skip : m_back; }
    QAbstractButton* right() const {
        if (m_start->isVisibleTo(this)) return m_start;
        return m_continue->isVisibleTo(this) ? m_continue : nullptr;
    }
    QWidget* dots() const { return m_dots; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_dots->move((width() - m_dots->width()) / 2, (height() - m_dots->height()) / 2);
        m_dots->raise();
    }

private:
    StepDots* m_dots;
    QAbstractButton *m_skip, *m_back, *m_start, *m_continue;
};

OnboardingView::OnboardingView(Close close, QWidget* parent) : QWidget(parent), m_close(std::move(close)) {
    m_backdrop = new AuroraBackdrop(0.9, this);
    m_footer = new TourFooter([this](int offset) { go(offset); }, [this] { m_close({}); }, this);
    m_footer->setStep(m_step, false);
    m_slide = new PageSlide(this);
    m_page = makePage(m_step);
    m_ticker = new FrameTicker(this, [this] { return m_progress.isMoving(); }, [this] {
        m_slide->setProgress(m_progress.value(), m_forward);
        if (!m_progress.isMoving()) finishSlide();
    });
    placeChildren();
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::makePage(OnboardingStep step) {
    QWidget* page = nullptr;
    switch (step) {
    case OnboardingStep::welcome: page = new WelcomeStep(this); break;
    case OnboardingStep::permissions: page = new PermissionsStep(this); break;
    case OnboardingStep::shortcuts: page = new ShortcutsStep(this); break;
    case OnboardingStep::privacy: page = new PrivacyStep(this); break;
    case OnboardingStep::ready: page = new ReadyStep(m_close, this); break;
    }
    page->setGeometry(pageRect());
    return page;
}

// The page ends 8 points above the footer's buttons. The footer is taller
// than its buttons by the room its glowing button leaves for the glow, and
// that room may lie under the page: the glow takes no place of its own.
QRect OnboardingView::pageRect() const {
    const int buttons = m_footer->sizeHint().height() - 2 * GlowButton::glowMargin;
    return QRect(56, 44, width() - 112, height() - 44 - (8 + GlowButton::glowMargin + buttons + 22));
}

void OnboardingView::placeChildren() {
    m_backdrop->setGeometry(rect());
    const int footer = m_footer->sizeHint().height();
    m_footer->setGeometry(28, height() - 22 - footer, width() - 56, footer);
    const QRect page = pageRect();
    m_page->setGeometry(page);
    m_slide->setGeometry(0, page.y(), width(), page.height());
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    startEntrances(m_page);
}

void OnboardingView::go(int offset) {
    const std::optional<OnboardingStep> next = OnboardingSteps::fromRaw(OnboardingSteps::raw(m_step) + offset);
    if (!next) return;
    m_forward = offset > 0;
    m_step = *next;
    qInfo("Framelux: tour shows page %d of %d", OnboardingSteps::raw(m_step) + 1, int(OnboardingSteps::all.size()));

    // The leaving page as it looks now (mid-slide, the page that was arriving).
    m_page->show();
    const QPixmap from = m_page->grab();
    m_page->hide();
    m_page->deleteLater();
    // The arriving page, laid out and drawn once; it goes live when the
    // slide ends, and its entrance plays then.
    m_page = makePage(m_step);
    m_page->show();
    // Wrapped texts ask for their height once they know their width.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap to = m_page->grab();
    m_page->hide();

    m_slide->start(from, to, pageRect(), m_backdrop->grab(m_slide->geometry()));
    m_progress.jumpTo(0);
    m_progress.setTarget(1);
    m_slide->setProgress(0, m_forward);
    m_footer->setStep(m_step, true);
    m_ticker->restart();
}

void OnboardingView::finishSlide() {
    m_slide->stop();
    m_page->show();
    startEntrances(m_page);
}

bool OnboardingView::isSwitching() const { return m_progress.isMoving(); }
QAbstractButton* OnboardingView::leftButton() const { return m_footer->left(); }
QAbstractButton* OnboardingView::rightButton() const { return m_footer->right(); }
QWidget* OnboardingView::dots() const { return m_footer->dots(); }

QAbstractButton* OnboardingView::defaultButton() const {
    if (auto* ready = dynamic_cast<ReadyStep*>(m_page)) return ready->defaultButton();
    return m_footer->right();
}

std::pair<double, double> OnboardingView::slideOffsets() const { return m_slide->offsets(); }

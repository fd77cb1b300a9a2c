#include "Main/Onboarding/OnboardingWindow.h"
#include "Main/MainMenu.h"

#include "AppInfo.h"
#include "Editor/EditorWindowController.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Shell/Permissions.h"
#include "WebService/Usage.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QPointer<OnboardingWindow>& currentTour() {
    static QPointer<OnboardingWindow> tour;
    return tour;
}
} // namespace

OnboardingWindow::OnboardingWindow() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Welcome to ") + AppInfo::name);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<OnboardingWindow> self = this;
    // The view does not keep the window alive: once it is gone, closing does nothing.
    m_view = new OnboardingView([self](std::function<void()> then) {
        if (self) self->finish(std::move(then));
    });
    layout->addWidget(m_view);
    MainMenu::attachKeys(this); // Ctrl+W closes the tour, Ctrl+, opens Settings, ...
}

void OnboardingWindow::finish(std::function<void()> then) {
    close();
    if (then) Clock::current().runLater(250, std::move(then));
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (m_closed) return;
    m_closed = true;
    Defaults& d = Defaults::shared();
    d.set(QStringLiteral("onboarded"), true);
    d.set(QStringLiteral("statsAsked"), true);
    Usage::sendIfDue();
    if (currentTour() == this) currentTour() = nullptr;
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (QAbstractButton* button = m_view->defaultButton(); button && button->isVisible()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event) {
    // Reaches the window only from its background (buttons take their own presses).
    if (!m_drag.press(event)) QWidget::mousePressEvent(event);
}

void OnboardingWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.move(this, event)) QWidget::mouseMoveEvent(event);
}

void OnboardingWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_drag.release(event)) QWidget::mouseReleaseEvent(event);
}

namespace OnboardingWindowController {

void show() {
    Usage::count(QStringLiteral("onboarding.open"));
    QPointer<OnboardingWindow>& tour = currentTour();
    if (!tour) {
        tour = new OnboardingWindow;
        if (QScreen* screen = EditorWindowController::mainScreen())
            tour->move(screen->availableGeometry().center() -
                       QPoint(OnboardingWindow::kWidth / 2, OnboardingWindow::kHeight / 2));
        qInfo("Framelux: welcome tour opened");
    }
    bringToFront(tour);
}

OnboardingWindow* current() { return currentTour(); }

} // namespace OnboardingWindowController

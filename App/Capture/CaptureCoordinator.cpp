#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionOutcomes.h"

#include "Capture/CapturesUnderWay.h"
#include "Capture/CountdownController.h"
#include "Capture/OutputPipeline.h"
#include "Capture/RecordCommands.h"
#include "Capture/ScreenCaptureService.h"
#include "Capture/ScrollingCaptureController.h"
#include "OCR/TextRecognizer.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/PermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "Base/Coords.h"
#include "Formats/ImageUtils.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QCoroTimer>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>

namespace {

constexpr int kLiveCaptureDelayMs = 80;

QString display(std::optional<quint32> id) { return id ? QString::number(*id) : QStringLiteral("none"); }
QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

void fail(const QString& prefix, const std::exception& e) { Toast::show(prefix + describeError(e), Toast::kSeconds); }

// An area selection or a window picker covers the screens. One at a time:
// two would fight over the keyboard, and Esc could end only one of them.
bool overlayShown(const CaptureCoordinator& c) { return c.selectionRunning() || c.windowPickerRunning(); }

double scaleOf(const QScreen* screen) { return screen ? screen->devicePixelRatio() : 1.0; }

// The screen with that display id, else the one under the pointer.
QScreen* screenFor(std::optional<quint32> displayID) {
    if (displayID)
        for (QScreen* s : QGuiApplication::screens())
            if (Coords::displayID(s) == *displayID) return s;
    return Coords::screenUnderMouse();
}

// Milliseconds a capture's grab waits before it starts:
// FRAMELUX_CAPTURE_DELAY_MS makes it as late as a busy machine makes it
// (for tests of what meets a capture under way). Zero unless set.
int grabDelayMs() {
    static const int delay = std::clamp(qEnvironmentVariableIntValue("FRAMELUX_CAPTURE_DELAY_MS"), 0, 10000);
    return delay;
}

// A live image of the screen's whole display: our windows left out, no pointer.
QCoro::Task<QImage> captureScreen(QPointer<QScreen> screen) {
    if (const int delay = grabDelayMs()) co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
    if (!screen) throw CaptureErrors::displayNotFound();
    const quint32 id = Coords::displayID(screen);
    auto capturing = ScreenCaptureService::shared().captureDisplay(id, true, false);
    ScreenCaptureService::DisplayCapture capture = co_await std::move(capturing);
    co_return capture.image;
}

} // namespace

// The waiting halves of the commands. They take their values by copy and
// reach the coordinator through shared(): it lives for the whole process.
class CaptureTasks {
public:
    using C = CaptureCoordinator;

    struct Finished {
        ~Finished() { emit C::shared().captureFinished(); }
    };

    static QCoro::Task<> deliver(const CapturesUnderWay::Hold& underWay, QImage image, double scale, bool copyOnly,
                                 CaptureContext context) {
        auto delivering = OutputPipeline::deliverImage(std::move(image), scale, copyOnly, false, std::move(context),
                                                       DeliveryOptions{});
        const CapturesUnderWay::CountedByDelivery counted(underWay);
        co_await std::move(delivering);
    }

    static QCoro::Task<> fullscreen(QPointer<QScreen> screen, CaptureContext context) {
        Finished finished;
        const CapturesUnderWay::Hold underWay;
        try {
            const double scale = scaleOf(screen);
            const std::optional<ImageUtils::ScreenInsets> insets = ImageUtils::insetsOf(screen);
            auto capturing = captureScreen(screen);
            const QImage image = ImageUtils::croppingNotch(co_await std::move(capturing), insets);
            auto delivering = deliver(underWay, image, scale, false, std::move(context));
            co_await std::move(delivering);
        } catch (const std::exception& e) {
            fail(QStringLiteral("Capture failed: "), e);
        }
    }

    static QCoro::Task<> previousArea(RememberedArea area, QPointer<QScreen> screen, CaptureContext context) {
        Finished finished;
        const CapturesUnderWay::Hold underWay;
        try {
            const double scale = scaleOf(screen);
            auto capturing = captureScreen(screen);
            const QImage whole = co_await std::move(capturing);
            auto delivering = deliver(underWay, C::cropped(whole, area.rect, scale), scale, false, std::move(context));
            co_await std::move(delivering);
        } catch (const std::exception& e) {
            fail(QStringLiteral("Capture failed: "), e);
        }
    }

    static QCoro::Task<> givenRect(QRectF rect, QPointer<QScreen> screen, bool copyOnly, CaptureContext context) {
        Finished finished;
        const CapturesUnderWay::Hold underWay;
        try {
            const double scale = scaleOf(screen);
            auto capturing = captureScreen(screen);
            const QImage whole = co_await std::move(capturing);
            const QRectF clipped = rect & QRectF(QPointF(0, 0), screen ? QSizeF(screen->geometry().size()) : QSizeF());
            if (clipped.width() < 1 || clipped.height() < 1) {
                Toast::show(QStringLiteral("That area is off screen"), Toast::kSeconds);
                co_return;
            }
            Prefs::setLastArea(RememberedArea{clipped, Coords::displayID(screen)});
            auto delivering = deliver(underWay, C::cropped(whole, clipped, scale), scale, copyOnly, std::move(context));
            co_await std::move(delivering);
        } catch (const std::exception& e) {
            fail(QStringLiteral("Capture failed: "), e);
        }
    }

    // The capture of a selected area: stores it as the previous area first.
    static QCoro::Task<> selectedArea(QRectF rect, C::SelectionTarget target, bool copyOnly) {
        Finished finished;
        const CapturesUnderWay::Hold underWay;
        Prefs::setLastArea(RememberedArea{rect, target.display.id});
        const CaptureContext context = C::shared().m_frontmostContext;
        try {
            auto imaging = C::image(rect, std::move(target));
            C::AreaImage area = co_await std::move(imaging);
            auto delivering = deliver(underWay, std::move(area.image), area.scale, copyOnly, context);
            co_await std::move(delivering);
        } catch (const std::exception& e) {
            fail(QStringLiteral("Capture failed: "), e);
        }
    }

    static QCoro::Task<> recognizeAndDeliver(QRectF rect, C::SelectionTarget target, bool quietOnFailure) {
        QString text;
        QStringList codes;
        try {
            auto imaging = C::image(rect, std::move(target));
            C::AreaImage area = co_await std::move(imaging);
            try {
                auto reading = TextRecognizer::recognize(area.image);
                text = co_await std::move(reading);
            } catch (const std::exception& e) {
                if (!quietOnFailure) throw;
            }
            auto detecting = TextRecognizer::barcodePayloads(area.image);
            codes = co_await std::move(detecting);
        } catch (const std::exception& e) {
            if (!quietOnFailure) fail(QStringLiteral("Text recognition failed: "), e);
            co_return;
        }
        OutputPipeline::deliverText(text, codes);
    }

    static QCoro::Task<> areaCapture(bool showActions, C::SelectionRequest request) {
        Finished finished;
        auto selecting = C::shared().runSelection(std::move(request));
        const C::SelectionOutcome outcome = co_await std::move(selecting);
        if (outcome.kind == C::SelectionOutcome::Kind::selected) {
            auto capturing = selectedArea(outcome.rect, outcome.target, false);
            co_await std::move(capturing);
        } else if (outcome.kind == C::SelectionOutcome::Kind::action && showActions) {
            auto acting = action(outcome.action, outcome.rect, outcome.target);
            co_await std::move(acting);
        }
    }

    // What an action-bar button does with the selected area.
    static QCoro::Task<> action(C::SelectionAction action, QRectF rect, C::SelectionTarget target) {
        C& c = C::shared();
        if (action == C::SelectionAction::capture || action == C::SelectionAction::copy) {
            auto capturing = selectedArea(rect, std::move(target), action == C::SelectionAction::copy);
            co_await std::move(capturing);
        } else if (action == C::SelectionAction::ocr) {
            auto reading = recognizeAndDeliver(rect, std::move(target), true);
            co_await std::move(reading);
        } else if (action == C::SelectionAction::scroll) {
            if (!PermissionProbe::current().accessibility()) {
                Toast::show(platformText(QStringLiteral("Scrolling capture needs Accessibility access")), Toast::kSeconds);
                co_return;
            }
            // Refused like every other second session: two scrolling
            // captures would scroll the same view against each other.
            if (c.m_scrollingRunning) co_return;
            auto scrolling = scroll(rect, std::move(target), c.m_frontmostContext);
            co_await std::move(scrolling);
        } else {
            // Recordings and pins from a selection go to their owners.
            c.note(QStringLiteral("selectionAction %1").arg(int(action)));
            SelectionOutcomes::handleAction(action, rect, target);
        }
    }

    static QCoro::Task<> scroll(QRectF rect, C::SelectionTarget target, CaptureContext context) {
        C& c = C::shared();
        const double scale = scaleOf(target.screen);
        auto scrolling = c.runScrollingCapture(rect, std::move(target), Prefs::scrollAxis());
        const std::optional<QImage> image = co_await std::move(scrolling);
        if (image && !image->isNull()) {
            const CapturesUnderWay::Hold underWay;
            auto delivering = deliver(underWay, *image, scale, false, std::move(context));
            co_await std::move(delivering);
        }
    }

    static QCoro::Task<> scrollingCapture(C::SelectionRequest request) {
        Finished finished;
        C& c = C::shared();
        auto selecting = c.runSelection(std::move(request));
        const C::SelectionOutcome outcome = co_await std::move(selecting);
        if (outcome.kind != C::SelectionOutcome::Kind::selected) co_return;
        auto scrolling = scroll(outcome.rect, outcome.target, c.m_frontmostContext);
        co_await std::move(scrolling);
    }

    static QCoro::Task<> textCapture(C::SelectionRequest request) {
        Finished finished;
        auto selecting = C::shared().runSelection(std::move(request));
        const C::SelectionOutcome outcome = co_await std::move(selecting);
        if (outcome.kind != C::SelectionOutcome::Kind::selected) co_return;
        auto reading = recognizeAndDeliver(outcome.rect, outcome.target, false);
        co_await std::move(reading);
    }

    static QCoro::Task<> timedFullscreen(int seconds, QPointer<QScreen> screen) {
        auto counting = CountdownController::run(seconds, screen);
        const bool completed = co_await std::move(counting);
        if (completed) C::shared().captureFullscreen();
        else emit C::shared().captureFinished();
    }

    static QCoro::Task<> timedArea(int seconds, C::SelectionRequest request) {
        Finished finished;
        auto selecting = C::shared().runSelection(std::move(request));
        const C::SelectionOutcome outcome = co_await std::move(selecting);
        if (outcome.kind != C::SelectionOutcome::Kind::selected) co_return;
        auto counting = CountdownController::run(seconds, outcome.target.screen);
        const bool completed = co_await std::move(counting);
        if (completed) {
            auto capturing = selectedArea(outcome.rect, outcome.target, false);
            co_await std::move(capturing);
        }
    }

    static QCoro::Task<> window() {
        Finished finished;
        C& c = C::shared();
        auto picking = c.runWindowPicker();
        const std::optional<C::PickedWindow> picked = co_await std::move(picking);
        if (!picked) co_return;
        const CapturesUnderWay::Hold underWay;
        const CaptureContext context = CaptureContext::forWindow(picked->windowID);
        try {
            Defaults& defaults = Defaults::shared();
            const bool saveProject = defaults.boolean(QStringLiteral("saveEditableProjects"));
            auto grabbing = ScreenCaptureService::shared().captureWindowWithBackdrop(picked->windowID, saveProject);
            ScreenCaptureService::WindowCapture capture = co_await std::move(grabbing);
            const double scale = scaleOf(picked->screen);
            const bool shadow = defaults.boolean(QStringLiteral("windowShadow"));
            capture.window.setDevicePixelRatio(scale);
            QImage delivered = shadow ? ImageUtils::withDropShadow(capture.window, scale) : capture.window;
            const bool beautify = defaults.boolean(QStringLiteral("autoBeautify")) &&
                                  !QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
            const BeautifyPreset preset = PresetStore::shared().active();

            auto delivering =
                OutputPipeline::deliverImage(std::move(delivered), scale, false, true, context, DeliveryOptions{});
            std::optional<QString> file;
            {
                const CapturesUnderWay::CountedByDelivery counted(underWay);
                file = co_await std::move(delivering);
            }
            if (!saveProject || !file || !c.m_projectSaver) co_return;

            C::WindowProject project;
            project.scale = scale;
            project.padding = beautify ? double(preset.padding) : shadow ? 48 : 0;
            project.cornerRadius = beautify ? double(preset.radius) : 0;
            project.background = beautify ? preset.style : QStringLiteral("none");
            project.sourceFileName = QFileInfo(*file).fileName();
            project.windowShadow = shadow;
            auto saving = C::saveWindowProject(std::move(project), capture.window, capture.backdrop, *file);
            co_await std::move(saving);
        } catch (const std::exception& e) {
            fail(QStringLiteral("Window capture failed: "), e);
        }
    }
};

CaptureCoordinator& CaptureCoordinator::shared() {
    static CaptureCoordinator* coordinator = new CaptureCoordinator();
    return *coordinator;
}

CaptureCoordinator::CaptureCoordinator() {
    // The control bar goes when the recording has ended. Observers hear of a
    // change later, from the event loop: by then a new recording may be on
    // its way with a bar of its own, which stays.
    m_recorder.stateObservers.push_back([](RecorderState state) { RecordCommands::recorderStateChanged(state); });
    Usage::setBusyCheck([this] {
        return m_selectionRunning || m_windowPickerRunning || m_scrollingRunning ||
               m_recorder.state() != RecorderState::idle;
    });
}

void CaptureCoordinator::note(const QString& command) {
    qInfo("Framelux: %s requested", qPrintable(command));
    m_requests << command;
    emit requested(command);
}

bool CaptureCoordinator::preamble(const char* usageKey, bool refused) {
    Usage::count(QString::fromLatin1(usageKey));
    if (refused) return false;
    return Permissions::ensureScreenCapture();
}

// --- Sessions -------------------------------------------------------------

QCoro::Task<CaptureCoordinator::SelectionOutcome> CaptureCoordinator::runSelection(SelectionRequest request) {
    const SelectionRunner runner = m_selectionRunner ? m_selectionRunner : SelectionRunner(&SelectionOutcomes::runSelection);
    m_selectionRunning = true;
    SelectionOutcome outcome;
    try {
        auto running = runner(std::move(request));
        outcome = co_await std::move(running);
    } catch (const std::exception& e) {
        m_selectionRunning = false;
        fail(QStringLiteral("Capture failed: "), e);
        co_return SelectionOutcome::cancelled();
    }
    m_selectionRunning = false;
    co_return outcome;
}

QCoro::Task<std::optional<CaptureCoordinator::PickedWindow>> CaptureCoordinator::runWindowPicker(
    CancellationToken cancellation) {
    const WindowPickerRunner runner =
        m_windowPickerRunner ? m_windowPickerRunner : WindowPickerRunner(&SelectionOutcomes::runWindowPicker);
    m_windowPickerRunning = true;
    std::optional<PickedWindow> picked;
    try {
        auto running = runner(std::move(cancellation));
        picked = co_await std::move(running);
    } catch (const std::exception& e) {
        qWarning("Framelux: the window picker failed: %s", qPrintable(describeError(e)));
    }
    m_windowPickerRunning = false;
    co_return picked;
}

QCoro::Task<std::optional<QImage>> CaptureCoordinator::runScrollingCapture(QRectF rect, SelectionTarget target,
                                                                           ScrollAxis axis) {
    // Two scrolling captures would scroll the same view against each other.
    if (m_scrollingRunning) co_return std::nullopt;
    const ScrollingRunner runner = m_scrollingRunner ? m_scrollingRunner : ScrollingRunner(&ScrollingCaptureController::capture);
    m_scrollingRunning = true;
    std::optional<QImage> image;
    try {
        auto running = runner(rect, std::move(target), axis);
        image = co_await std::move(running);
    } catch (const std::exception& e) {
        qWarning("Framelux: the scrolling capture failed: %s", qPrintable(describeError(e)));
    }
    m_scrollingRunning = false;
    co_return image;
}

QCoro::Task<> CaptureCoordinator::saveWindowProject(WindowProject project, QImage window,
                                                    std::optional<QImage> backdrop, QString captureFile) {
    struct Pngs {
        std::optional<QByteArray> window, backdrop;
    };
    auto encoding = runBlocking([window, backdrop] {
        return Pngs{ImageUtils::pngData(window), backdrop ? ImageUtils::pngData(*backdrop) : std::nullopt};
    });
    const Pngs pngs = co_await std::move(encoding);
    const ProjectSaver saver = shared().m_projectSaver;
    if (!pngs.window || !saver) co_return;
    project.imagePNG = *pngs.window;
    project.backdropPNG = pngs.backdrop;
    auto saving = saver(std::move(project), std::move(captureFile));
    co_await std::move(saving);
}

// --- Images ----------------------------------------------------------------

QImage CaptureCoordinator::cropped(const QImage& image, const QRectF& rect, double scale) {
    const QRect pixels = ScreenCaptureService::areaPixels(rect, scale, image.size());
    if (pixels.isEmpty()) return image;
    QImage cut = image.copy(pixels);
    cut.setDevicePixelRatio(scale);
    return cut;
}

QCoro::Task<CaptureCoordinator::AreaImage> CaptureCoordinator::image(QRectF rect, SelectionTarget target) {
    const double scale = target.screen ? scaleOf(target.screen) : target.display.scale;
    if (target.frozen) co_return AreaImage{cropped(*target.frozen, rect, scale), scale};
    // Lets the overlay that just closed leave the screen.
    co_await Clock::current().sleep(kLiveCaptureDelayMs);
    auto capturing = ScreenCaptureService::shared().captureDisplay(target.display, true, false);
    const QImage whole = co_await std::move(capturing);
    co_return AreaImage{cropped(whole, rect, scale), scale};
}

// --- Still captures ----------------------------------------------------------

void CaptureCoordinator::captureArea() {
    note(QStringLiteral("captureArea"));
    if (m_dryRun) return;
    if (!preamble("capture.area", overlayShown(*this))) return;
    m_frontmostContext = CaptureContext::frontmost();
    SelectionRequest request;
    request.freeze = Defaults::shared().boolean(QStringLiteral("freezeScreen"));
    request.hint = QStringLiteral("Drag to select an area. Esc cancels");
    detach(CaptureTasks::areaCapture(false, std::move(request)));
}

void CaptureCoordinator::captureAllInOne() {
    note(QStringLiteral("captureAllInOne"));
    if (m_dryRun) return;
    if (!preamble("capture.all_in_one", overlayShown(*this))) return;
    m_frontmostContext = CaptureContext::frontmost();
    SelectionRequest request;
    request.freeze = Defaults::shared().boolean(QStringLiteral("freezeScreen"));
    request.showActions = true;
    request.hint = QStringLiteral("Drag to select, then choose an action. Esc cancels");
    detach(CaptureTasks::areaCapture(true, std::move(request)));
}

void CaptureCoordinator::captureWindow() {
    note(QStringLiteral("captureWindow"));
    if (m_dryRun) return;
    if (!preamble("capture.window", overlayShown(*this))) return;
    detach(CaptureTasks::window());
}

void CaptureCoordinator::captureFullscreen() {
    note(QStringLiteral("captureFullscreen"));
    if (m_dryRun) return;
    if (!preamble("capture.fullscreen", false)) return;
    QPointer<QScreen> screen = Coords::screenUnderMouse();
    detach(CaptureTasks::fullscreen(screen, CaptureContext::frontmost()));
}

void CaptureCoordinator::capturePreviousArea() {
    note(QStringLiteral("capturePreviousArea"));
    if (m_dryRun) return;
    if (!preamble("capture.previous_area", false)) return;
    const std::optional<RememberedArea> area = Prefs::lastArea();
    if (!area) {
        Toast::show(QStringLiteral("No previous area yet. Capture an area first"), Toast::kSeconds);
        return;
    }
    QPointer<QScreen> screen = screenFor(area->displayID);
    detach(CaptureTasks::previousArea(*area, screen, CaptureContext::frontmost()));
}

void CaptureCoordinator::timedFullscreen(int seconds) {
    note(QStringLiteral("timedFullscreen %1").arg(seconds));
    if (m_dryRun) return;
    if (!preamble("capture.timed", false)) return;
    QPointer<QScreen> screen = Coords::screenUnderMouse();
    detach(CaptureTasks::timedFullscreen(seconds, screen));
}

void CaptureCoordinator::timedArea(int seconds) {
    note(QStringLiteral("timedArea %1").arg(seconds));
    if (m_dryRun) return;
    if (!preamble("capture.timed", overlayShown(*this))) return;
    m_frontmostContext = CaptureContext::frontmost();
    SelectionRequest request;
    request.hint = QStringLiteral("Select an area. The capture fires %1s after you release").arg(seconds);
    detach(CaptureTasks::timedArea(seconds, std::move(request)));
}

void CaptureCoordinator::captureText() {
    note(QStringLiteral("captureText"));
    if (m_dryRun) return;
    if (!preamble("capture.text", overlayShown(*this))) return;
    m_frontmostContext = CaptureContext::frontmost();
    SelectionRequest request;
    request.freeze = true;
    request.hint = QStringLiteral("Select text to copy. Esc cancels");
    detach(CaptureTasks::textCapture(std::move(request)));
}

void CaptureCoordinator::scrollingCapture() {
    note(QStringLiteral("scrollingCapture"));
    if (m_dryRun) return;
    if (!preamble("capture.scrolling", m_scrollingRunning)) return;
    if (!PermissionProbe::current().accessibility()) {
        Toast::show(platformText(QStringLiteral("Scrolling capture needs Accessibility access (System Settings → Privacy)")),
                    Toast::kSeconds);
        return;
    }
    if (overlayShown(*this) || !Permissions::ensureScreenCapture()) return;
    m_frontmostContext = CaptureContext::frontmost();
    SelectionRequest request;
    request.hint = QStringLiteral("Select the scrollable area. Esc cancels");
    detach(CaptureTasks::scrollingCapture(std::move(request)));
}

void CaptureCoordinator::captureRect(const QRectF& rect, std::optional<quint32> displayID, bool copyOnly) {
    note(QStringLiteral("captureRect %1 %2 %3 %4 display=%5 copyOnly=%6")
             .arg(rect.x())
             .arg(rect.y())
             .arg(rect.width())
             .arg(rect.height())
             .arg(display(displayID), flag(copyOnly)));
    if (m_dryRun) return;
    if (!Permissions::ensureScreenCapture()) return;
    QPointer<QScreen> screen = screenFor(displayID);
    m_frontmostContext = CaptureContext::frontmost();
    detach(CaptureTasks::givenRect(rect, screen, copyOnly, m_frontmostContext));
}

// --- Recordings ----------------------------------------------------------------

void CaptureCoordinator::toggleRecording(bool gif, const RecordMode& mode) {
    if (m_recorder.state() != RecorderState::idle) {
        stopRecording();
        return;
    }
    switch (mode.kind) {
    case RecordMode::Kind::area: recordArea(gif); break;
    case RecordMode::Kind::window: recordWindow(gif); break;
    case RecordMode::Kind::fullscreen: recordFullscreen(gif, mode.displayID); break;
    }
}

// recordArea, recordWindow, recordFullscreen and restartRecording live in
// RecordCommands.cpp.

void CaptureCoordinator::stopRecording() {
    note(QStringLiteral("stopRecording"));
    // Nothing records yet while the user still chooses the area or the
    // window: the stop ends that choice, and no recording starts.
    if (m_recorder.state() == RecorderState::idle) m_recordChoice.cancel();
    m_recorder.stop();
}
void CaptureCoordinator::pauseRecording() {
    note(QStringLiteral("pauseRecording"));
    m_recorder.pause();
}
void CaptureCoordinator::resumeRecording() {
    note(QStringLiteral("resumeRecording"));
    m_recorder.resume();
}
void CaptureCoordinator::cancelRecording(bool silent) {
    note(QStringLiteral("cancelRecording silent=%1").arg(flag(silent)));
    m_recorder.cancel(silent);
}

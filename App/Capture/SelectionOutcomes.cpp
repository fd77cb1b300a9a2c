#include "Capture/SelectionOutcomes.h"
#include "Capture/RecordCommands.h"
#include "Capture/WindowPickerController.h"
#include "Pin/PinController.h"
#include "Platform/Error.h"
#include "Shell/Permissions.h"
#include "Shell/Toast.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QScreen>
#include <memory>

namespace SelectionOutcomes {

namespace {

std::unique_ptr<AreaSelectionController> g_selection;
std::unique_ptr<WindowPickerController> g_picker;

// Wakes an awaiting task from a callback.
class Waiter : public QObject {
    Q_OBJECT
signals:
    void done();
};

// The overlay's objects end with the application's event loop, before the
// application object does: their windows and event filters are the
// application's, and the file-scope holders above would otherwise end them
// only after it is gone (a termination signal quits with an overlay open).
void endWithTheApplication() {
    static QPointer<QCoreApplication> hooked;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || hooked == app) return;
    hooked = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
        g_selection.reset();
        g_picker.reset();
    });
}

void release(std::unique_ptr<AreaSelectionController>& slot, AreaSelectionController* session) {
    if (slot.get() == session) slot.release()->deleteLater();
}

QCoro::Task<> pinArea(QRectF rect, Target target) {
    CaptureCoordinator::AreaImage area;
    try {
        auto imaging = CaptureCoordinator::image(rect, target);
        area = co_await std::move(imaging);
    } catch (const std::exception&) {
        co_return;
    }
    // The pin shows the area at the size it had on screen.
    area.image.setDevicePixelRatio(area.scale);
    PinController::show(area.image, pinFrame(rect, target));
}

} // namespace

Services& services() {
    static Services s{[](QRectF rect, Target target, bool gif) {
        detach(RecordCommands::startArea(rect, target.display, target.screen, gif));
    }};
    return s;
}

bool selectionRunning() { return g_selection != nullptr; }
AreaSelectionController* selection() { return g_selection.get(); }
bool windowPickerRunning() { return g_picker != nullptr; }
WindowPickerController* windowPicker() { return g_picker.get(); }

namespace {
// A selection whose failure the user is told about; none after a failure.
QCoro::Task<std::optional<Outcome>> runSelectionReportingFailure(Request request) {
    try {
        auto running = runSelection(std::move(request));
        Outcome outcome = co_await std::move(running);
        co_return outcome;
    } catch (const std::exception& e) {
        Toast::show(QStringLiteral("Capture failed: ") + describeError(e), 2.2);
    }
    co_return std::nullopt;
}
} // namespace

void beginAreaSelection(const Request& request, std::function<void(const Outcome&)> onComplete) {
    auto task = [](Request request, std::function<void(const Outcome&)> onComplete) -> QCoro::Task<> {
        auto running = runSelectionReportingFailure(std::move(request));
        const std::optional<Outcome> outcome = co_await std::move(running);
        if (onComplete) onComplete(outcome.value_or(Outcome{}));
    };
    detach(task(request, std::move(onComplete)));
}

QCoro::Task<Outcome> runSelection(Request request) {
    if (g_selection) co_return Outcome::cancelled();
    auto waiter = std::make_shared<Waiter>();
    auto result = std::make_shared<std::optional<Outcome>>();
    std::optional<AreaSelectionController::InitialSelection> initial;
    if (request.initialSelection)
        initial = AreaSelectionController::InitialSelection{request.initialSelection->rect,
                                                            request.initialSelection->displayID};
    auto* session = new AreaSelectionController(
        request.freeze, request.showActions, request.hint, initial.has_value(), request.allowWindowSwitch, initial,
        [waiter, result](const Outcome& outcome) {
            // Cleared before the outcome is handled, so it may start the next session.
            if (g_selection) g_selection.release()->deleteLater();
            *result = outcome;
            emit waiter->done();
        });
    g_selection.reset(session);
    endWithTheApplication();
    try {
        auto beginning = session->begin();
        co_await std::move(beginning);
    } catch (...) {
        release(g_selection, session);
        throw;
    }
    // A caller that gave up ends the overlay as Esc would.
    request.cancellation.onCancel([overlay = QPointer<AreaSelectionController>(session)] {
        QMetaObject::invokeMethod(qApp, [overlay] {
            if (overlay && !overlay->finished()) overlay->finish(Outcome::cancelled());
        }, Qt::QueuedConnection);
    });
    if (!result->has_value()) co_await qCoro(waiter.get(), &Waiter::done);
    co_return std::move(**result);
}

QCoro::Task<std::optional<PickedWindow>> runWindowPicker(CancellationToken cancellation) {
    if (g_picker) co_return std::nullopt;
    auto waiter = std::make_shared<Waiter>();
    auto result = std::make_shared<std::optional<std::optional<PickedWindow>>>();
    g_picker = std::make_unique<WindowPickerController>([waiter, result](std::optional<quint32> id, QScreen* screen) {
        if (g_picker) g_picker.release()->deleteLater();
        *result = id ? std::optional<PickedWindow>(PickedWindow{*id, screen}) : std::nullopt;
        emit waiter->done();
    });
    endWithTheApplication();
    g_picker->begin();
    cancellation.onCancel([picker = QPointer<WindowPickerController>(g_picker.get())] {
        QMetaObject::invokeMethod(qApp, [picker] {
            if (picker && !picker->finished()) picker->finish(std::nullopt);
        }, Qt::QueuedConnection);
    });
    if (!result->has_value()) co_await qCoro(waiter.get(), &Waiter::done);
    co_return std::move(**result);
}

void handleAction(SelectionAction action, const QRectF& rect, const Target& target) {
    Services& s = services();
    switch (action) {
    case SelectionAction::record:
    case SelectionAction::gif:
        if (s.startRecording)
            s.startRecording(rect, target, action == SelectionAction::gif);
        else
            qWarning("Framelux: no recorder takes a recording of a selection yet");
        return;
    case SelectionAction::pin: detach(pinArea(rect, target)); return;
    case SelectionAction::capture:
    case SelectionAction::copy:
    case SelectionAction::ocr:
    case SelectionAction::scroll: return; // the coordinator's own
    }
}

QRectF pinFrame(const QRectF& rect, const Target& target) {
    return rect.translated(target.display.frame.topLeft());
}

QCoro::Task<std::optional<std::pair<QRectF, Target>>> selectArea(QString hint, bool freeze) {
    if (g_selection || !Permissions::ensureScreenCapture()) co_return std::nullopt;
    Request request;
    request.hint = std::move(hint);
    request.freeze = freeze;
    auto running = runSelectionReportingFailure(std::move(request));
    const std::optional<Outcome> outcome = co_await std::move(running);
    if (!outcome || outcome->kind != Outcome::Kind::selected) co_return std::nullopt;
    co_return std::make_pair(outcome->rect, outcome->target);
}

QCoro::Task<std::optional<PickedWindow>> pickWindow() {
    if (g_picker || !Permissions::ensureScreenCapture()) co_return std::nullopt;
    auto picking = runWindowPicker({});
    co_return co_await std::move(picking);
}

} // namespace SelectionOutcomes

#include "SelectionOutcomes.moc"

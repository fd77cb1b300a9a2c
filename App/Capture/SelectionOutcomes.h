#pragma once
// The capture coordinator's side of a selection: runs the one area
// selection and the one window picker that may be up at a time (what the
// coordinator runs unless a test replaces them), gives agents a
// selection and a window pick of their own, and carries out the action-bar
// buttons whose owners live outside the coordinator (recordings and pins).
// Capture, Copy, OCR and Scroll are the coordinator's own.
//
// The recorder is reached through Services, which holds the real one from
// the start; tests put a fake in its place.

#include "Capture/AreaSelectionController.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/SelectionAction.h"
#include "Platform/Task.h"

#include <QImage>
#include <functional>
#include <optional>
#include <utility>

class WindowPickerController;

namespace SelectionOutcomes {

using Outcome = AreaSelectionController::Outcome;
using Target = AreaSelectionController::Target;

using Request = CaptureCoordinator::SelectionRequest;

struct Services {
    // Starts a recording of the area on the target's display.
    std::function<void(QRectF rect, Target target, bool gif)> startRecording;
};
Services& services();

// --- sessions ----------------------------------------------------------

bool selectionRunning();
AreaSelectionController* selection();
// Starts a selection; onComplete gets its outcome once. While one runs, or
// when the overlay cannot start ("Capture failed: " toast), onComplete
// gets `cancelled`.
void beginAreaSelection(const Request& request, std::function<void(const Outcome&)> onComplete);
// The same, awaited. Throws when the overlay cannot start. The request's
// cancellation ends the overlay as cancelled.
QCoro::Task<Outcome> runSelection(Request request);

bool windowPickerRunning();
WindowPickerController* windowPicker();
using PickedWindow = CaptureCoordinator::PickedWindow;
// Lets the user pick a window; none when cancelled (by the user, or through
// `cancellation`, which ends the picker) or while a picker runs.
QCoro::Task<std::optional<PickedWindow>> runWindowPicker(CancellationToken cancellation);

// --- action-bar buttons ------------------------------------------------

// Record, GIF and Pin; the coordinator carries out the other buttons.
void handleAction(SelectionAction action, const QRectF& rect, const Target& target);
// Where a pin of a selected area goes, in global points.
QRectF pinFrame(const QRectF& rect, const Target& target);

// For agents: one selection without action bar; the area and target of a
// `selected` outcome, none otherwise (also at once while one runs).
QCoro::Task<std::optional<std::pair<QRectF, Target>>> selectArea(QString hint, bool freeze);
// For agents: one window pick; none while a picker runs, without
// screen-capture access, or when the user cancels.
QCoro::Task<std::optional<PickedWindow>> pickWindow();

} // namespace SelectionOutcomes

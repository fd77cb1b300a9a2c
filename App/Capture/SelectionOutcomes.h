#pragma once
// The capture coordinator's side of a selection: runs the one area
// selection and the one window picker that may be up at a time, routes an
// area or all-in-one outcome, and carries out the action-bar buttons.
//
// Work that belongs to other owners (the coordinator's selected-area
// capture, recordings, scrolling captures, text delivery, pins) is reached
// through Services, which those owners fill in.

#include "Capture/AreaSelectionController.h"
#include "Capture/SelectionAction.h"
#include "Platform/Task.h"

#include <QImage>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class WindowPickerController;

namespace SelectionOutcomes {

using Outcome = AreaSelectionController::Outcome;
using Target = AreaSelectionController::Target;

struct Request {
    bool freeze = false;
    bool showActions = false;
    QString hint;
    std::optional<AreaSelectionController::InitialSelection> initialSelection; // adjustable exactly when given
    bool allowWindowSwitch = false;
};

struct Services {
    // Stores the area as the previous area, takes its image and delivers it.
    std::function<void(QRectF rect, Target target, bool copyOnly)> captureSelectedArea;
    // Starts a recording of the area on the target's display.
    std::function<void(QRectF rect, Target target, bool gif)> startRecording;
    // Whether a scrolling capture runs now, and starting one for an area.
    std::function<bool()> scrollingRunning;
    std::function<void(QRectF rect, Target target)> startScrollingCapture;
    // Hands recognised text and code payloads to the output pipeline.
    std::function<void(QString text, QStringList codes)> deliverText;
    // Shows an image as a pin near a rectangle in global points; the image's
    // device pixel ratio gives its size in points.
    std::function<void(QImage image, QRectF near)> pin;
};
Services& services();

// --- sessions ----------------------------------------------------------

bool selectionRunning();
AreaSelectionController* selection();
// Starts a selection; onComplete gets its outcome once. While one runs, or
// when the overlay cannot start ("Capture failed: " toast), onComplete
// gets `cancelled`.
void beginAreaSelection(const Request& request, std::function<void(const Outcome&)> onComplete);
// The same, awaited. Throws when the overlay cannot start.
QCoro::Task<Outcome> runSelection(Request request);

bool windowPickerRunning();
WindowPickerController* windowPicker();
struct PickedWindow {
    quint32 windowID = 0;
    QScreen* screen = nullptr;
};
// Lets the user pick a window; none when cancelled or while a picker runs.
QCoro::Task<std::optional<PickedWindow>> runWindowPicker();

// --- outcomes ----------------------------------------------------------

// What the area and all-in-one captures do with a selection's end.
void handleSelection(const Outcome& outcome, bool copyOnly);
void handleAction(SelectionAction action, const QRectF& rect, const Target& target);

// The pixels of an area of a target (the frozen image, else the display now)
// and the scale used. Throws when the display cannot be captured.
struct AreaImage {
    QImage image;
    double scale = 1;
};
QCoro::Task<AreaImage> image(QRectF rect, Target target);
// Where a pin of a selected area goes, in global points.
QRectF pinFrame(const QRectF& rect, const Target& target);

// For agents: one selection without action bar; the area and target of a
// `selected` outcome, none otherwise (also at once while one runs).
QCoro::Task<std::optional<std::pair<QRectF, Target>>> selectArea(QString hint, bool freeze);
// For agents: one window pick; none while a picker runs, without
// screen-capture access, or when the user cancels.
QCoro::Task<std::optional<PickedWindow>> pickWindow();

} // namespace SelectionOutcomes

#pragma once
// The steps of the record commands after the source is known: countdown,
// bookkeeping, control bar, recorder start. Also used by the selection's
// Record and GIF buttons and by restarts.

#include "Platform/ScreenSource.h"
#include "Platform/Task.h"
#include "Recording/RecordingOptions.h"
#include "Recording/ScreenRecorder.h"

#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <optional>
#include <utility>

class RecorderHUDPanel;

namespace RecordCommands {

// Records `rect` (points from the display's top-left corner) of the display.
QCoro::Task<> startArea(QRectF rect, DisplayInfo display, QPointer<QScreen> screen, bool gif);
// Records one window; "That window is no longer available" when it is gone.
QCoro::Task<> startWindow(quint32 windowID, bool gif, bool skipCountdown);
// Records a whole display (the one under the pointer when none is given).
QCoro::Task<> startDisplay(std::optional<quint32> displayID, bool gif, bool skipCountdown);
// Countdown, bookkeeping, control bar and start; reports a failed start.
QCoro::Task<> start(ScreenRecorder::Source source, QPointer<QScreen> screen, std::optional<QRectF> areaRect, bool gif,
                    std::optional<quint32> windowID, bool skipCountdown);
// Discards the running recording and records the same source again.
QCoro::Task<> restart();
// Whether a recording is on its way: from the record command's countdown
// (or a restart's discard, or an agent's first check) until the recorder has
// started or failed. Record commands are refused meanwhile.
bool starting();

// The right to start the next recording, held from a start's first check
// until the recorder has started or failed (starting() is true meanwhile).
// Letting go of it without a recording takes down a control bar left over
// from an earlier one.
class Reservation {
public:
    Reservation(Reservation&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    Reservation& operator=(Reservation&&) = delete;
    Reservation(const Reservation&) = delete;
    ~Reservation();

private:
    friend std::optional<Reservation> reserve();
    friend QCoro::Task<> restart();
    Reservation() : m_held(true) {}
    bool m_held;
};
// None while a recording runs or another is on its way.
std::optional<Reservation> reserve();

// Everything an agent's recording needs once its source is known.
struct Plan {
    ScreenRecorder::Source source;
    QPointer<QScreen> screen;
    std::optional<QRectF> areaRect; // where the control bar is placed against
    bool gif = false;
    std::optional<quint32> windowID;
    int countdown = 0; // whole seconds
    bool showBar = true;
    RecordingOptions options;
};
// The plan of a window recording (source, screen, the window's frame on
// its display); none when the window is no longer on screen.
std::optional<Plan> windowPlan(quint32 windowID);

enum class BeginOutcome { started, countdownCancelled, busy, endedAtOnce };
// Countdown, bookkeeping, control bar and start under the reservation, which
// is let go once the recorder has started or failed. A cancelled token after
// the countdown throws CancelledError and records nothing; the recorder's
// start failures are thrown as they are (no toast).
QCoro::Task<BeginOutcome> begin(Plan plan, Reservation reservation, CancellationToken cancellation);

// The control bar of the running recording, or none.
RecorderHUDPanel* recorderHUD();
// Creates the control bar for a recording about to start, replacing any
// earlier one, and shows it; returns its X window id.
quint32 showRecorderHUD(bool gif, QScreen* screen, std::optional<QRectF> areaRect);
// Tears the control bar down and removes it (nothing without one).
void removeRecorderHUD();
// The coordinator's state observer: the bar goes once the recording has
// ended.
void recorderStateChanged(ScreenRecorder::State state);

} // namespace RecordCommands

#pragma once
// The steps of the record commands after the source is known: countdown,
// bookkeeping, control bar, recorder start. Also used by the selection's
// Record and GIF buttons and by restarts.

#include "Platform/ScreenSource.h"
#include "Platform/Task.h"
#include "Recording/ScreenRecorder.h"

#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <optional>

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
// (or a restart's discard) until the recorder has started or failed. Record
// commands are refused meanwhile.
bool starting();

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

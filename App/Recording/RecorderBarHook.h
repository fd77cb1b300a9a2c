#pragma once
// Where the recorder's control bar plugs in. The record commands ask it to
// show the bar before a recording starts (its window is then left out of the
// recording) and to hide it when the start fails or the recorder goes idle.
// While nothing is installed, recordings run without a bar.

#include <QRectF>
#include <functional>
#include <optional>

class QScreen;
class ScreenRecorder;

namespace RecorderBarHook {

struct Hook {
    // Shows the bar on `screen` next to `area` (points, display-relative;
    // none for a window or a whole display); returns its X window id.
    std::function<std::optional<quint32>(ScreenRecorder& recorder, bool gif, QScreen* screen,
                                         std::optional<QRectF> area)>
        show;
    std::function<void()> hide;
};

Hook& hook();

} // namespace RecorderBarHook

#pragma once
// A stream of screen frames for recording: on a steady tick of 1/fps on the
// monotonic clock, the pixels of an area of the screen or of one window.
// Every tick yields one frame; a tick the stream could not serve in time
// counts as dropped and its index is skipped.
//
// Frames are 32-bit BGRX images (QImage::Format_RGB32) in pixels. An area
// stream leaves out the windows in `excluded` (the recorder's own windows):
// their rectangles show what lies beneath them. A window stream follows its
// window wherever it moves and ends when the window closes. It frames the
// whole window, covered and off-screen parts too, while the window is no
// larger than the screens twice over; a larger one (its own picture would
// cost the display server gigabytes) is framed as what of it is on the
// screens, as they show it (see recordedPartOfWindow).

#include <QImage>
#include <QList>
#include <QRect>
#include <ctime>
#include <functional>
#include <memory>

struct StreamSettings {
    QRect area;                // root pixels of an area stream
    quint32 windowId = 0;      // a window stream when not 0 (any window of the top-level)
    int fps = 30;
    bool showCursor = false;   // draw the pointer into the frames
    QList<quint32> excluded;   // X ids of windows to leave out of an area stream
};

struct StreamFrame {
    QImage image;
    qint64 index = 0;          // tick number from the stream's start
    qint64 timeNs = 0;         // CLOCK_MONOTONIC time of the tick
};

class ScreenStream {
public:
    using FrameHandler = std::function<void(const StreamFrame&)>;
    using StopHandler = std::function<void(const QString& reason)>;

    virtual ~ScreenStream() = default;

    // Starts the ticks. Frames arrive on a thread of the stream; onStopped is
    // called once, on that thread, when the stream ends by itself (the window
    // closed, the X server went away). Throws AppError when it cannot start.
    virtual void start(const StreamSettings& settings, FrameHandler onFrame, StopHandler onStopped) = 0;
    // Ends the stream and waits for its thread; no handler runs afterwards.
    virtual void stop() = 0;
    // Replaces the windows left out, from the next frame on.
    virtual void setExcluded(const QList<quint32>& windows) = 0;
    // Ticks that passed without a frame, from the first frame on (the
    // recording starts with it).
    virtual quint64 droppedFrames() const = 0;
    // Once stopped: why the ticks went by and where the stream's time went,
    // for the log; empty when the stream does not tell.
    virtual QString droppedWhy() const { return {}; }

    // Whether a window of `window`'s size (pixels, border included) is
    // framed whole on screens spanning `screens`: no larger than they are
    // twice over.
    static bool keepsWholeWindow(const QSize& window, const QSize& screens);
    // What a window stream frames of a window at `window` on screens
    // spanning `screens` (both in the same coordinates): the whole window, or
    // the part of it on the screens (empty when none is).
    static QRect recordedPartOfWindow(const QRect& window, const QRect& screens);

    // The stream of this system; tests may install a factory.
    static std::unique_ptr<ScreenStream> create();
    static void setFactory(std::function<std::unique_ptr<ScreenStream>()> factory);
};

// The current CLOCK_MONOTONIC time in nanoseconds (the clock of frames and audio).
inline qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// For tests: frames of one colour at the configured rate, counted.
class FakeScreenStream final : public ScreenStream {
public:
    ~FakeScreenStream() override { stop(); }
    void start(const StreamSettings& settings, FrameHandler onFrame, StopHandler onStopped) override;
    void stop() override;
    void setExcluded(const QList<quint32>& windows) override;
    quint64 droppedFrames() const override { return 0; }
    // Ends the stream as a closing window would.
    void endByItself();

    struct Shared;
    std::shared_ptr<Shared> shared;
};

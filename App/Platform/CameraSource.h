#pragma once
// A camera to record beside the screen. The system backend reads Video4Linux
// devices through the media library's device input; a fake one (chosen by
// FRAMELUX_CAMERA_BACKEND=fake, or installed by a test) draws numbered
// frames on the app's Clock.
//
// Frames are 32-bit BGRA images (QImage::Format_ARGB32, opaque) stamped with
// CLOCK_MONOTONIC (monotonicNs(), the clock of the screen frames). The
// system backend delivers them on a reader thread of its own, the fake one
// on the GUI thread; receivers must accept either.

#include "Platform/Clock.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

struct CameraDevice {
    QString uniqueID;    // what the settings store: a /dev/v4l/by-id/ link, else /dev/videoN
    QString name;        // shown to the user
    QString path;        // the device node
};

struct CameraFrame {
    QImage image;
    qint64 timeNs = 0;   // CLOCK_MONOTONIC time of the frame
};

class CameraSource {
public:
    using FrameHandler = std::function<void(const CameraFrame&)>;
    // Called once, from the delivering thread, when the camera ends by itself
    // (unplugged, a read error); never after stop().
    using EndHandler = std::function<void(const QString& reason)>;

    virtual ~CameraSource() = default;

    // The cameras that can be recorded now, in the system's order.
    virtual std::vector<CameraDevice> devices() = 0;
    // Opens the camera whose uniqueID is given (the first one when it names
    // none of them) in the mode nearest 640 × 480, and starts the frames.
    // Throws AppError with a plain sentence when no camera opens.
    virtual void start(const QString& uniqueID, FrameHandler onFrame, EndHandler onEnded) = 0;
    // Ends the frames and closes the device; no handler runs afterwards.
    virtual void stop() = 0;
    // Frames per second of the open mode (30 before start).
    virtual double fps() const = 0;

    // The camera source of this system (or the fake one when the environment
    // asks for it); tests may install a factory.
    static std::unique_ptr<CameraSource> create();
    static void setFactory(std::function<std::unique_ptr<CameraSource>()> factory);
    // The cameras create() would offer (the recording settings list them).
    static std::vector<CameraDevice> availableCameras();

    // Of `modes` (width × height), the one nearest 640 × 480: least
    // difference in pixel count, then in width. Empty size for none.
    static QSize mediumMode(const std::vector<QSize>& modes);
};

inline QSize CameraSource::mediumMode(const std::vector<QSize>& modes) {
    QSize best;
    qint64 bestArea = std::numeric_limits<qint64>::max(), bestWidth = bestArea;
    for (const QSize& m : modes) {
        if (m.isEmpty()) continue;
        const qint64 area = std::llabs(qint64(m.width()) * m.height() - 640LL * 480);
        const qint64 width = std::llabs(qint64(m.width()) - 640);
        if (area < bestArea || (area == bestArea && width < bestWidth)) {
            best = m;
            bestArea = area;
            bestWidth = width;
        }
    }
    return best;
}

// The decoding path of the system backend over any input of the media
// library, e.g. ("lavfi", "testsrc2=size=640x480:rate=30,realtime"), so it
// runs without a camera. Its devices() lists that one input.
std::unique_ptr<CameraSource> createCameraSourceOnInput(const QString& format, const QString& url);

// For tests and the benchmark: frames drawn on the Clock at 30 fps, counted.
// Each frame shows its number as a row of black and white cells, a red
// marker at the left edge and a blue one at the right, so mirroring and
// timing can be read back from a recorded movie.
class FakeCameraSource final : public CameraSource {
public:
    struct Shared; // what a test keeps to count and steer every fake it makes
    explicit FakeCameraSource(std::shared_ptr<Shared> shared = {});
    ~FakeCameraSource() override { stop(); }
    std::vector<CameraDevice> devices() override;
    void start(const QString& uniqueID, FrameHandler onFrame, EndHandler onEnded) override;
    void stop() override;
    double fps() const override { return 30; }

    static constexpr int kCells = 16;
    // The frame number drawn into `image` (mirrored or scaled alike), or -1
    // when the image does not hold the cell row.
    static int frameNumber(const QImage& image);
    // Whether the red marker is on the left (false: the picture is mirrored).
    static bool unmirrored(const QImage& image);
    static QImage draw(int number, QSize size);

    std::shared_ptr<Shared> shared;

private:
    TimerHandle m_timer;
    bool m_open = false;
};

struct FakeCameraSource::Shared {
    QSize size{1280, 720};
    bool present = true;       // false: no camera connected
    int opens = 0;             // successful start()s
    int closes = 0;            // stop()s of an open camera
    QString openedID;          // the uniqueID start() opened
    int framesToEnd = -1;      // ends by itself after that many frames (unplugged)
    int frames = 0;            // frames sent since the last start()
    qint64 startNs = 0;        // CLOCK_MONOTONIC time of frame 0 of the last start():
                               // frame n stands for startNs + n / 30 s
};

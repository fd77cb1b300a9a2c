#include "Platform/CameraSource.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/MediaModule.h"
#include "Platform/ScreenStream.h"

#include <QPainter>
#include <cmath>
#include <limits>

namespace {

// Without the movie module no camera can be read: none is listed, and
// starting one says why.
class UnavailableCamera final : public CameraSource {
public:
    explicit UnavailableCamera(QString reason) : m_reason(std::move(reason)) {}
    std::vector<CameraDevice> devices() override { return {}; }
    void start(const QString&, FrameHandler, EndHandler) override { throw AppError(m_reason); }
    void stop() override {}
    double fps() const override { return 30; }

private:
    QString m_reason;
};

std::unique_ptr<CameraSource> createSystemCameraSource() {
    try {
        return mediaModule().createCamera();
    } catch (const AppError& e) {
        return std::make_unique<UnavailableCamera>(e.message());
    }
}

std::function<std::unique_ptr<CameraSource>()>& cameraFactory() {
    static std::function<std::unique_ptr<CameraSource>()> f;
    return f;
}

} // namespace

std::unique_ptr<CameraSource> CameraSource::create() {
    if (cameraFactory()) return cameraFactory()();
    if (qEnvironmentVariable("FRAMELUX_CAMERA_BACKEND") == QLatin1String("fake"))
        return std::make_unique<FakeCameraSource>();
    return createSystemCameraSource();
}

std::unique_ptr<CameraSource> createCameraSourceOnInput(const QString& format, const QString& url) {
    return mediaModule().createCameraOnInput(format, url);
}

void CameraSource::setFactory(std::function<std::unique_ptr<CameraSource>()> f) { cameraFactory() = std::move(f); }

std::vector<CameraDevice> CameraSource::availableCameras() { return create()->devices(); }

// The fake camera. Its frames are numbered by the Clock's time since start,
// so a test that moves a ManualClock gets the frames it expects.

FakeCameraSource::FakeCameraSource(std::shared_ptr<Shared> s)
    : shared(s ? std::move(s) : std::make_shared<Shared>()) {}

namespace {

const QString kFakeID = QStringLiteral("fake:camera");

QRect cellRect(int i, QSize size) {
    const int w = size.width() / FakeCameraSource::kCells;
    return QRect(i * w, size.height() * 3 / 8, w, size.height() / 4);
}

QRect markerRect(bool left, QSize size) {
    const int w = size.width() / 8, h = size.height() / 4;
    return QRect(left ? 0 : size.width() - w, 0, w, h);
}

QRgb sampleAt(const QImage& image, QPoint p) {
    return image.pixel(std::clamp(p.x(), 0, image.width() - 1), std::clamp(p.y(), 0, image.height() - 1));
}

} // namespace

std::vector<CameraDevice> FakeCameraSource::devices() {
    if (!shared->present) return {};
    return {CameraDevice{kFakeID, QStringLiteral("Framelux Test Camera"), QString()}};
}

QImage FakeCameraSource::draw(int number, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    p.fillRect(markerRect(true, size), QColor(230, 20, 20));
    p.fillRect(markerRect(false, size), QColor(20, 20, 230));
    for (int i = 0; i < kCells; ++i) {
        const bool bit = (number >> (kCells - 1 - i)) & 1;
        p.fillRect(cellRect(i, size), bit ? Qt::white : Qt::black);
    }
    return image;
}

bool FakeCameraSource::unmirrored(const QImage& image) {
    const QRgb c = sampleAt(image, markerRect(true, image.size()).center());
    return qRed(c) > qBlue(c);
}

int FakeCameraSource::frameNumber(const QImage& image) {
    if (image.isNull()) return -1;
    const bool mirrored = !unmirrored(image);
    int number = 0;
    for (int i = 0; i < kCells; ++i) {
        QPoint c = cellRect(i, image.size()).center();
        if (mirrored) c.setX(image.width() - 1 - c.x());
        const int v = qGray(sampleAt(image, c));
        if (v > 64 && v < 192) return -1;
        number = number << 1 | (v >= 192 ? 1 : 0);
    }
    return number;
}

void FakeCameraSource::start(const QString& uniqueID, FrameHandler onFrame, EndHandler onEnded) {
    stop();
    if (!shared->present) throw AppError(QStringLiteral("No camera available"));
    ++shared->opens;
    shared->openedID = kFakeID;
    Q_UNUSED(uniqueID) // any name falls back to the one camera there is
    Clock& clock = Clock::current();
    const qint64 startMs = clock.monotonicMs();
    const qint64 startNs = monotonicNs();
    shared->startNs = startNs;
    shared->frames = 0;
    auto last = std::make_shared<qint64>(-1);
    std::weak_ptr<Shared> weak = shared;
    // Polled at twice the frame rate; a frame goes out when its number changes.
    auto tick = [this, weak, clock = &clock, startMs, startNs, last, onFrame, onEnded] {
        auto s = weak.lock();
        if (!s) return;
        const qint64 n = (clock->monotonicMs() - startMs) * 30 / 1000;
        if (n <= *last) return;
        *last = n;
        if (s->framesToEnd >= 0 && s->frames >= s->framesToEnd) {
            m_timer.cancel();
            if (onEnded) onEnded(QStringLiteral("The camera was disconnected"));
            return;
        }
        ++s->frames;
        onFrame(CameraFrame{draw(int(n), s->size), startNs + n * 1000000000LL / 30});
    };
    m_open = true;
    m_timer = clock.schedule(16, tick, true);
    tick();
}

void FakeCameraSource::stop() {
    m_timer.cancel();
    if (!m_open) return;
    m_open = false;
    ++shared->closes;
}

#include "Recording/CursorRecorder.h"

#include "Platform/PointerMonitor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

CursorRecorder::CursorRecorder(std::shared_ptr<RecordingRegion> region, std::function<double()> elapsed,
                               std::function<bool()> isRunning, bool captureShapes)
    : m_region(std::move(region)), m_elapsed(std::move(elapsed)), m_isRunning(std::move(isRunning)),
      m_captureShapes(captureShapes) {
    pointerPosition = [] { return QPointF(QCursor::pos()); };
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / 60);
    connect(&m_timer, &QTimer::timeout, this, &CursorRecorder::sample);
}

// The first sample is taken at once: the pointer's place from the first
// moment of the recording, not from the first tick.
void CursorRecorder::start() {
    sample();
    m_timer.start();
}
void CursorRecorder::stop() { m_timer.stop(); }

void CursorRecorder::sample() {
    if (!m_isRunning()) return;
    if (m_samples.size() >= kMaxSamples) return;
    // Time and place are read first: looking up a new pointer image (its
    // first PNG encoding) takes a while, and the sample is of this moment.
    const double t = m_elapsed();
    const QPointF p = m_region->normalized(pointerPosition());
    ++m_tick;
    if (m_captureShapes && m_tick % 6 == 1) m_lastShape = currentShape();
    if (!m_samples.empty()) {
        const CursorSample& last = m_samples.back();
        if (std::abs(last.x - p.x()) < 0.0005 && std::abs(last.y - p.y()) < 0.0005 && last.shape == m_lastShape &&
            t - last.time < 0.5)
            return;
    }
    m_samples.push_back({t, p.x(), p.y(), m_lastShape});
}

int CursorRecorder::currentShape() {
    const std::optional<PointerImage::Image> pointer = PointerImage::current();
    if (!pointer) return m_lastShape;
    if (m_haveSerial && pointer->serial == m_lastSerial) return m_lastShape;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const double width = pointer->image.width() / scale, height = pointer->image.height() / scale;
    const QPointF hot = pointer->hotSpot / scale;
    // Hot spot and size alone would merge a theme's pointers of one size
    // (an arrow and an I-beam): the pixels are part of the key.
    const QByteArray pixels(reinterpret_cast<const char*>(pointer->image.constBits()), pointer->image.sizeInBytes());
    const QString key = QStringLiteral("%1x%2-%3x%4-%5")
                            .arg(int(hot.x()))
                            .arg(int(hot.y()))
                            .arg(int(width))
                            .arg(int(height))
                            .arg(QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex()));
    const auto known = m_shapeKeys.find(key);
    if (known != m_shapeKeys.end()) {
        m_lastSerial = pointer->serial;
        m_haveSerial = true;
        return known->second;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !pointer->image.save(&buffer, "PNG")) return m_lastShape;
    m_shapes.push_back({png, width, height, hot.x(), hot.y()});
    const int index = int(m_shapes.size()) - 1;
    m_shapeKeys.emplace(key, index);
    m_lastSerial = pointer->serial;
    m_haveSerial = true;
    return index;
}

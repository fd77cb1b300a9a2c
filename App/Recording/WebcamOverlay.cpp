#include "Recording/WebcamOverlay.h"

#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Task.h"
#include "Shell/Toast.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

namespace {
} // namespace

// What the camera thread and the GUI thread share: the recorder's frame
// handler and the newest frame for the preview.
struct WebcamOverlay::Feed {
    std::mutex lock;
    FrameHandler handler;
    QImage latest;
    bool repaintQueued = false;
    QPointer<WebcamOverlay> widget; // GUI thread only
};

WebcamOverlay::WebcamOverlay(QRect workArea) : QWidget(nullptr), m_feed(std::make_shared<Feed>()) {
    m_feed->widget = this;
    FloatingWindows::prepare(this);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (FloatingWindows::compositing()) setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(QStringLiteral("Drag to move. Scroll or pinch to resize."));
    setGeometry(int(workArea.x() + workArea.width() - kSide - kMargin),
                int(workArea.y() + workArea.height() - kSide - kMargin), int(kSide), int(kSide));
    m_place = geometry();
    // Left out of a display recording from before it first maps.
    OwnWindows::excludeFromCapture(this);
}

WebcamOverlay::~WebcamOverlay() { stop(); }

void WebcamOverlay::setFrameHandler(FrameHandler handler) {
    std::lock_guard lock(m_feed->lock);
    m_feed->handler = std::move(handler);
}

std::vector<CameraDevice> WebcamOverlay::availableCameras() { return CameraSource::availableCameras(); }

// --- camera ---------------------------------------------------------------------

void WebcamOverlay::start() {
    if (m_started || m_stopped) return;
    m_started = true;
    // Its X id now, long before show(): the recording leaves it out from
    // the moment the id exists.
    winId();
    detach(begin());
}

QCoro::Task<> WebcamOverlay::begin() {
    QPointer<WebcamOverlay> self(this);
    auto asking = runBlocking([] { return PermissionProbe::current().cameraAccess(); });
    const PermissionProbe::CameraAccess access = co_await std::move(asking);
    if (!self || m_stopped) co_return;
    if (access == PermissionProbe::CameraAccess::denied) {
        Toast::show(QStringLiteral("Camera access denied. Webcam overlay disabled"), Toast::kSeconds);
        co_return;
    }

    std::shared_ptr<CameraSource> camera = CameraSource::create();
    const QString wanted = Defaults::shared().string(QStringLiteral("recCameraID")).value_or(QString());
    std::weak_ptr<Feed> weakFeed = m_feed;
    auto opening = runBlocking([camera, wanted, weakFeed]() -> bool {
        if (camera->devices().empty()) return false;
        try {
            camera->start(
                wanted,
                [weakFeed](const CameraFrame& frame) {
                    const auto feed = weakFeed.lock();
                    if (!feed) return;
                    FrameHandler handler;
                    bool repaint = false;
                    {
                        std::lock_guard lock(feed->lock);
                        handler = feed->handler;
                        feed->latest = frame.image;
                        repaint = !feed->repaintQueued;
                        feed->repaintQueued = true;
                    }
                    if (handler) handler(frame);
                    // One repaint waits at a time; it shows the newest frame.
                    if (repaint)
                        QMetaObject::invokeMethod(qApp, [weakFeed] {
                            const auto f = weakFeed.lock();
                            if (!f) return;
                            {
                                std::lock_guard lock(f->lock);
                                f->repaintQueued = false;
                            }
                            if (f->widget) f->widget->update();
                        }, Qt::QueuedConnection);
                },
                [](const QString& why) { qInfo("Framelux: the camera ended: %s", qPrintable(why)); });
        } catch (const std::exception& e) {
            qWarning("Framelux: the camera did not open: %s", qPrintable(describeError(e)));
            return false;
        }
        return true;
    });
    const bool opened = co_await std::move(opening);
    if (!self || m_stopped) {
        // Stopped while the camera opened: close it, show nothing.
        auto closing = runBlocking([camera] { camera->stop(); });
        co_await std::move(closing);
        co_return;
    }
    if (!opened) {
        Toast::show(QStringLiteral("No camera available"), Toast::kSeconds);
        co_return;
    }
    m_camera = camera;
    show();
    FloatingWindows::joinAllDesktops(this);
    if (onReady) onReady();
}

void WebcamOverlay::stop() {
    m_stopped = true;
    m_timer.cancel();
    if (m_camera) {
        m_camera->stop();
        m_camera.reset();
    }
    hide();
}

// --- placements -----------------------------------------------------------------

void WebcamOverlay::follow(RecordingRegion region, std::function<double()> elapsed) {
    m_timer.cancel();
    m_region = std::move(region);
    m_elapsed = std::move(elapsed);
    takeSample();
    QPointer<WebcamOverlay> self(this);
    m_timer = Clock::current().schedule(100, [self] { if (self) self->takeSample(); }, true);
}

void WebcamOverlay::takeSample() {
    if (!m_region) return;
    m_region->refresh();
    const std::optional<WebcamPlacement> last =
        m_placements.empty() ? std::nullopt : std::optional(m_placements.back());
    // Until the user takes the bubble in hand, a window manager that puts it
    // elsewhere (at the screen's corner, say) does not move it in the movie,
    // whenever it does so.
    const QRect at = m_settled ? geometry() : m_place;
    if (auto p = sample(QRectF(at), m_region->rect(), m_elapsed ? m_elapsed() : 0.0, last))
        m_placements.push_back(*p);
}

std::optional<WebcamPlacement> WebcamOverlay::sample(QRectF bubble, QRectF area, double elapsed,
                                                     const std::optional<WebcamPlacement>& last) {
    if (!(area.width() > 1 && area.height() > 1)) return std::nullopt;
    WebcamPlacement p;
    p.time = std::max(0.0, elapsed);
    p.x = (bubble.left() - area.left()) / area.width();
    p.y = (bubble.top() - area.top()) / area.height();
    p.size = bubble.width() / area.width();
    if (!std::isfinite(p.time) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.size))
        return std::nullopt;
    if (last && std::abs(last->x - p.x) < kStillWithin && std::abs(last->y - p.y) < kStillWithin &&
        std::abs(last->size - p.size) < kStillWithin)
        return std::nullopt;
    return p;
}

// --- moving and resizing --------------------------------------------------------------

double WebcamOverlay::wheelSide(double side, QPoint pixelDelta, QPoint angleDelta) {
    if (!pixelDelta.isNull()) return side + pixelDelta.y();
    return side + angleDelta.y() / 120.0 * kWheelNotch;
}

void WebcamOverlay::resizeTo(double requested) {
    m_settled = true;
    const int s = int(std::lround(std::clamp(requested, kMinSide, kMaxSide)));
    const QPointF centre = QRectF(geometry()).center();
    setGeometry(int(std::lround(centre.x() - s / 2.0)), int(std::lround(centre.y() - s / 2.0)), s, s);
    repaint();
}

void WebcamOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_settled = true;
    if (windowHandle()) windowHandle()->startSystemMove();
}

void WebcamOverlay::moveEvent(QMoveEvent*) { takePlaceAgain(); }

void WebcamOverlay::takePlaceAgain() {
    if (m_settled || !isVisible()) return;
    // On a later turn: the window manager's answer to a move the bubble
    // asked for may be on its way.
    QPointer<WebcamOverlay> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->m_settled || !self->isVisible() || self->geometry() == self->m_place) return;
        if (++self->m_placeTaken > kTakePlaceAtMost) {
            self->m_settled = true;
            qInfo("Framelux: the window manager keeps the camera bubble at %d,%d", self->x(), self->y());
            return;
        }
        self->setGeometry(self->m_place);
    }, Qt::QueuedConnection);
}

void WebcamOverlay::wheelEvent(QWheelEvent* event) {
    resizeTo(wheelSide(width(), event->pixelDelta(), event->angleDelta()));
    event->accept();
}

bool WebcamOverlay::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            resizeTo(pinchSide(width(), gesture->value()));
            return true;
        }
    }
    return QWidget::event(event);
}

void WebcamOverlay::resizeEvent(QResizeEvent*) {
    // Without a compositor the window itself is cut round.
    if (!testAttribute(Qt::WA_TranslucentBackground)) setMask(QRegion(rect(), QRegion::Ellipse));
    takePlaceAgain();
}

// --- drawing ----------------------------------------------------------------------------

void WebcamOverlay::paintEvent(QPaintEvent*) {
    // The window manager can report the first place of an undecorated window
    // relative to its frame; asking again for the bubble's place settles it.
    if (!m_placed) {
        m_placed = true;
        takePlaceAgain();
    }
    QImage frame;
    {
        std::lock_guard lock(m_feed->lock);
        frame = m_feed->latest;
    }
    // Drawn in device pixels: the frame's centre fills a dark disc, cut
    // round, under the rim.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    QImage face(pixels, QImage::Format_ARGB32_Premultiplied);
    face.fill(QColor(30, 30, 30));
    {
        QPainter f(&face);
        if (!frame.isNull()) {
            f.setRenderHint(QPainter::SmoothPixmapTransform);
            // Aspect-fill: the frame's centre square (or strip) covers the bubble.
            const double scale =
                std::max(pixels.width() / double(frame.width()), pixels.height() / double(frame.height()));
            const QSizeF drawn(frame.width() * scale, frame.height() * scale);
            const QRectF target(
                QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn);
            if (Defaults::shared().boolean(QStringLiteral("recMirrorCamera"))) {
                f.translate(pixels.width(), 0);
                f.scale(-1, 1);
            }
            f.drawImage(target, frame);
            f.resetTransform();
        }
        f.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        f.drawImage(QPoint(0, 0), layers(pixels).cut);
    }
    face.setDevicePixelRatio(ratio);
    QPainter p(this);
    p.drawImage(QPoint(0, 0), face);
    p.drawImage(QPoint(0, 0), m_layers.rim);
}

const WebcamOverlay::Layers& WebcamOverlay::layers(QSize pixels) {
    if (m_layers.pixels == pixels) return m_layers;
    const qreal ratio = devicePixelRatioF();
    const double rim = kRim * ratio;
    const QRectF circle = QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
    m_layers.pixels = pixels;
    m_layers.cut = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layers.cut.fill(Qt::transparent);
    {
        QPainter p(&m_layers.cut);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(circle);
    }
    m_layers.rim = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layers.rim.fill(Qt::transparent);
    {
        QPainter p(&m_layers.rim);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 230), rim));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    }
    m_layers.rim.setDevicePixelRatio(ratio);
    return m_layers;
}

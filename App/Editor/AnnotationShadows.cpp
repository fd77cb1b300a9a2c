#include "Editor/AnnotationShadows.h"

#include <QCache>
#include <QDataStream>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>
#include <QIODevice>

namespace AnnotationShadows {
namespace {

class LayerCache {
public:
    std::optional<Layer> find(const QByteArray& key) {
        QMutexLocker lock(&m_mutex);
        if (const Layer* layer = m_layers.object(key)) return *layer;
        return std::nullopt;
    }
    void insert(const QByteArray& key, const Layer& layer) {
        QMutexLocker lock(&m_mutex);
        m_layers.insert(key, new Layer(layer), std::max<int>(1, int(layer.image.sizeInBytes() / 1024)));
    }

private:
    QMutex m_mutex;
    QCache<QByteArray, Layer> m_layers{64 * 1024};
};

LayerCache& layers() {
    static LayerCache cache;
    return cache;
}

// A layer no larger than this many pixels is made in scene units; larger
// ones (a huge annotation far into a zoom) are made for the device only.
constexpr qint64 kMaxScenePixels = qint64(1) << 22;

// Halves the layer's resolution while the blur is wide: the result is soft
// anyway. Returns the factor; sigma is in layer pixels at factor 1.
double reductionFor(double sigma) {
    double factor = 1;
    while (sigma * factor > 8 && factor > 1.0 / 64) factor /= 2;
    return factor;
}

// The layer's alpha, blurred, becomes the tinted shadow (premultiplied);
// only the given bands of it are worked out and written.
void blurAndTint(QImage& layer, double sigma, const QColor& color, const std::vector<cv::Rect>& bands) {
    cv::Mat pixels(layer.height(), layer.width(), CV_8UC4, layer.bits(), size_t(layer.bytesPerLine()));
    cv::Mat alpha;
    cv::extractChannel(pixels, alpha, 3);
    const bool whole = bands.size() == 1 && bands[0] == cv::Rect(0, 0, layer.width(), layer.height());
    if (sigma > 0.01) {
        if (whole) {
            cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
        } else {
            // Each band with its neighbours out to past the kernel's reach,
            // blurred on its own: the band comes out as in a whole blur.
            const int reach = int(std::ceil(4 * sigma)) + 2;
            const cv::Rect all(0, 0, alpha.cols, alpha.rows);
            cv::Mat blurred(alpha.size(), alpha.type());
            for (const cv::Rect& b : bands) {
                const cv::Rect around =
                    cv::Rect(b.x - reach, b.y - reach, b.width + 2 * reach, b.height + 2 * reach) & all;
                cv::Mat piece = alpha(around).clone();
                cv::GaussianBlur(piece, piece, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
                piece(cv::Rect(b.x - around.x, b.y - around.y, b.width, b.height)).copyTo(blurred(b));
            }
            alpha = blurred;
        }
    }
    const QColor c = color.toRgb();
    const int ca = c.alpha();
    const int cr = c.red() * ca / 255, cg = c.green() * ca / 255, cb = c.blue() * ca / 255;
    QRgb tint[256];
    for (int k = 0; k < 256; ++k) tint[k] = qRgba(cr * k / 255, cg * k / 255, cb * k / 255, ca * k / 255);
    for (const cv::Rect& b : bands)
        for (int y = b.y; y < b.y + b.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
            const uchar* a = alpha.ptr<uchar>(y);
            for (int x = b.x; x < b.x + b.width; ++x) row[x] = tint[a[x]];
        }
}

void blurAndTint(QImage& layer, double sigma, const QColor& color) {
    blurAndTint(layer, sigma, color, {cv::Rect(0, 0, layer.width(), layer.height())});
}

QImage transparentLayer(QSize size, const QPaintDevice* device) {
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return layer;
    layer.fill(Qt::transparent);
    // Text is laid out for the device's resolution, as when painted there.
    if (device) {
        layer.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
        layer.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
    }
    return layer;
}

// A uniform scale with a translation: what layers in scene units can be
// drawn under.
bool uniformlyScaled(const QTransform& t) {
    return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22();
}

} // namespace

std::optional<Layer> findLayer(const QByteArray& key) { return layers().find(key); }

void keepLayer(const QByteArray& key, const Layer& layer) { layers().insert(key, layer); }

void clipOut(QPainter& p, const QRect& hidden) {
    if (hidden.isEmpty() || !p.device()) return;
    const QTransform world = p.worldTransform();
    p.setWorldTransform(QTransform());
    const double ratio = p.device()->devicePixelRatioF();
    const QRect everything(0, 0, int(std::ceil(p.device()->width() / ratio)) + 1,
                           int(std::ceil(p.device()->height() / ratio)) + 1);
    p.setClipRegion(QRegion(everything).subtracted(QRegion(hidden)),
                    p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setWorldTransform(world);
}

void drawCast(QPainter& painter, const Shadow& shadow, const QRectF& extent,
              const std::function<void(QPainter&)>& paint, const QByteArray& key) {
    if (!painter.device() || shadow.color.alpha() == 0 || !extent.isValid() || !std::isfinite(shadow.blur) ||
        !std::isfinite(shadow.offsetY))
        return;
    const QTransform world = painter.worldTransform();
    if (!uniformlyScaled(world)) {
        drawCastInDevice(painter, shadow, extent, paint, {});
        return;
    }
    // Layer pixels per scene unit: a power of two at or above the device's,
    // less for wide blurs.
    const double deviceScale = world.m11() * painter.device()->devicePixelRatioF();
    const double resolution = std::exp2(std::clamp(std::ceil(std::log2(deviceScale) - 1e-9), -6.0, 4.0));
    const double factor = reductionFor(shadow.blur / 2 * resolution);
    const double k = resolution * factor;
    const double sigma = shadow.blur / 2 * k;
    const int margin = int(std::ceil(3 * sigma)) + 2;
    const QRectF cast = extent.translated(0, shadow.offsetY);
    const QRectF scaled(cast.x() * k, cast.y() * k, cast.width() * k, cast.height() * k);
    if (!(std::abs(scaled.x()) < 1e8 && std::abs(scaled.y()) < 1e8 && scaled.width() < 1e8 && scaled.height() < 1e8))
        return;
    const QRect area = scaled.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (qint64(area.width()) * area.height() > kMaxScenePixels) {
        drawCastInDevice(painter, shadow, extent, paint, {});
        return;
    }
    const QRectF target(area.x() / k, area.y() / k, area.width() / k, area.height() / k);
    auto draw = [&](const QImage& layer) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, layer);
        painter.restore();
    };
    QByteArray fullKey;
    if (!key.isEmpty()) {
        QDataStream s(&fullKey, QIODevice::WriteOnly);
        s << QByteArrayLiteral("cast") << key << shadow.blur << shadow.offsetY << shadow.color.rgba() << extent << k
          << int(painter.renderHints()) << painter.device()->logicalDpiX() << painter.device()->logicalDpiY();
        if (const std::optional<Layer> kept = findLayer(fullKey)) {
            draw(kept->image);
            return;
        }
    }
    QImage layer = transparentLayer(area.size(), painter.device());
    if (layer.isNull()) return;
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setTransform(QTransform(k, 0, 0, k, -area.x(), shadow.offsetY * k - area.y()));
        paint(lp);
    }
    blurAndTint(layer, sigma, shadow.color);
    if (!fullKey.isEmpty()) keepLayer(fullKey, Layer{layer, target});
    draw(layer);
}

void drawCastInDevice(QPainter& painter, const Shadow& shadow, const QRectF& extent,
                      const std::function<void(QPainter&)>& paint, const QRect& hidden) {
    QPaintDevice* device = painter.device();
    if (!device || shadow.color.alpha() == 0 || !extent.isValid()) return;
    // Everything happens in device pixels: the shadow grows with the zoom.
    const QTransform world = painter.worldTransform();
    const double scale = std::sqrt(std::abs(world.determinant()));
    const double sigma = shadow.blur / 2 * scale;
    const QPointF offset = world.map(QPointF(0, shadow.offsetY)) - world.map(QPointF(0, 0));
    if (!std::isfinite(sigma) || !std::isfinite(offset.x()) || !std::isfinite(offset.y())) return;
    const int margin = int(std::ceil(3 * sigma)) + 2;
    const QRect reach = QRect(0, 0, device->width(), device->height())
                            .adjusted(-margin - int(std::ceil(std::abs(offset.x()))),
                                      -margin - int(std::ceil(std::abs(offset.y()))),
                                      margin + int(std::ceil(std::abs(offset.x()))),
                                      margin + int(std::ceil(std::abs(offset.y()))));
    const QRect area = world.mapRect(extent).toAlignedRect().adjusted(-margin, -margin, margin, margin).intersected(reach);
    if (area.isEmpty()) return;
    const double factor = reductionFor(sigma);
    QImage layer = transparentLayer(QSize(int(std::ceil(area.width() * factor)), int(std::ceil(area.height() * factor))),
                                    device);
    if (layer.isNull()) return;
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setTransform(world * QTransform::fromTranslate(-area.x(), -area.y()) * QTransform::fromScale(factor, factor));
        paint(lp);
    }
    const QRectF target(QPointF(area.topLeft()) + offset, QSizeF(area.size()));
    // The layer's pixels that only hidden pixels sample (bilinear, so with a
    // margin) are left as they are; the four bands around them are made.
    QRect skipped;
    if (!hidden.isEmpty()) {
        const auto toLayer = [&](double v, double origin) { return (v - origin) * factor; };
        skipped = QRect(QPoint(int(std::ceil(toLayer(hidden.left(), target.left()))) + 2,
                               int(std::ceil(toLayer(hidden.top(), target.top()))) + 2),
                        QPoint(int(std::floor(toLayer(hidden.right() + 1, target.left()))) - 3,
                               int(std::floor(toLayer(hidden.bottom() + 1, target.top()))) - 3))
                      .intersected(layer.rect());
    }
    std::vector<cv::Rect> bands;
    if (skipped.isEmpty()) {
        bands.emplace_back(0, 0, layer.width(), layer.height());
    } else {
        bands.emplace_back(0, 0, layer.width(), skipped.top());
        bands.emplace_back(0, skipped.bottom() + 1, layer.width(), layer.height() - skipped.bottom() - 1);
        bands.emplace_back(0, skipped.top(), skipped.left(), skipped.height());
        bands.emplace_back(skipped.right() + 1, skipped.top(), layer.width() - skipped.right() - 1, skipped.height());
    }
    std::erase_if(bands, [](const cv::Rect& b) { return b.width <= 0 || b.height <= 0; });
    blurAndTint(layer, sigma * factor, shadow.color, bands);
    painter.save();
    painter.setWorldTransform(QTransform());
    clipOut(painter, hidden);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, layer);
    painter.restore();
}

namespace {

// One run of the plate's shadow along an axis: `length` layer pixels from
// `from` on, taken from the piece's pixels `source` on (`sourceLength` of
// them: fewer than `length` where one middle pixel stands for a run).
struct Run {
    int source = 0;
    int sourceLength = 0;
    int from = 0;
    int length = 0;
};

// The runs along one axis: the piece is the whole shadow when the plate is
// short; otherwise its pixel `core` pixels in from the near edge (far from
// both edges and the corners) stands for the `collapsed` ones left out.
std::vector<Run> runs(int start, int pieceLength, int middle, int collapsed) {
    if (collapsed <= 0) return {{0, pieceLength, start, pieceLength}};
    return {{0, middle, start, middle},
            {middle, 1, start + middle, collapsed},
            {middle, pieceLength - middle, start + middle + collapsed, pieceLength - middle}};
}

} // namespace

void drawPlate(QPainter& painter, const Shadow& shadow, const QRectF& plate, double radius, const QRect& hidden) {
    if (!painter.device() || shadow.color.alpha() == 0 || !plate.isValid()) return;
    const QTransform world = painter.worldTransform();
    const auto fill = [&](QPainter& q) {
        QPainterPath path;
        path.addRoundedRect(plate, radius, radius);
        q.fillPath(path, Qt::black);
    };
    if (!uniformlyScaled(world)) {
        drawCastInDevice(painter, shadow, plate, fill, hidden);
        return;
    }
    // Logical pixels, as drawCastInDevice; factor: layer pixels per logical one.
    const double scale = world.m11();
    const double factor = reductionFor(shadow.blur / 2 * scale);
    const double sigma = shadow.blur / 2 * scale * factor;
    const QRectF logical = world.mapRect(plate.translated(0, shadow.offsetY));
    const QRectF p(logical.x() * factor, logical.y() * factor, logical.width() * factor, logical.height() * factor);
    if (!std::isfinite(sigma) || !(std::abs(p.x()) < 1e7 && std::abs(p.y()) < 1e7 && p.width() < 1e7 &&
                                   p.height() < 1e7)) {
        return;
    }
    const double r = std::max(0.0, radius * scale * factor);
    const int margin = int(std::ceil(3 * sigma)) + 2;
    // From an edge inwards, past the corner and the blur's reach.
    const int core = int(std::ceil(std::min(r, std::min(p.width(), p.height()) / 2) + 4 * sigma)) + 2;
    const int x0 = int(std::floor(p.left())) - margin, x1 = int(std::ceil(p.right())) + margin;
    const int y0 = int(std::floor(p.top())) - margin, y1 = int(std::ceil(p.bottom())) + margin;
    // Whole pixels left out of the middle, so both edges keep their place
    // within their pixels.
    const int collapsedX = std::max(0, int(std::floor(p.right())) - int(std::floor(p.left())) - 2 * core);
    const int collapsedY = std::max(0, int(std::floor(p.bottom())) - int(std::floor(p.top())) - 2 * core);
    QImage piece = transparentLayer(QSize(x1 - x0 - collapsedX, y1 - y0 - collapsedY), nullptr);
    if (piece.isNull()) return;
    {
        QPainter pp(&piece);
        pp.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(p.left() - x0, p.top() - y0, p.width() - collapsedX, p.height() - collapsedY), r, r);
        pp.fillPath(path, Qt::black);
    }
    blurAndTint(piece, sigma, shadow.color);

    const int middleX = margin + core, middleY = margin + core;
    painter.save();
    painter.setWorldTransform(QTransform());
    // At the device's own resolution the runs are copied and repeated
    // exactly; a reduced piece is drawn scaled up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, factor < 1);
    const QColor inside = piece.pixelColor(std::min(middleX, piece.width() - 1), std::min(middleY, piece.height() - 1));
    for (const Run& row : runs(y0, piece.height(), middleY, collapsedY))
        for (const Run& column : runs(x0, piece.width(), middleX, collapsedX)) {
            const QRectF target(column.from / factor, row.from / factor, column.length / factor, row.length / factor);
            const QRect covering = target.toAlignedRect();
            if (covering.isEmpty() || hidden.contains(covering)) continue;
            painter.save();
            if (covering.intersects(hidden))
                painter.setClipRegion(QRegion(covering).subtracted(QRegion(hidden)),
                                      painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            if (column.sourceLength == 1 && row.sourceLength == 1) {
                painter.fillRect(target, inside);
            } else {
                painter.drawImage(target, piece,
                                  QRectF(column.source, row.source, column.sourceLength, row.sourceLength));
            }
            painter.restore();
        }
    painter.restore();
}

} // namespace AnnotationShadows

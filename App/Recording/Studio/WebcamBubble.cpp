#include "Recording/Studio/WebcamBubble.h"

#include "Platform/FaceDetector.h"
#include "Recording/Studio/RoundedMask.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace WebcamBubble {

namespace {

std::mutex hookMutex;
DrawHook& hook() {
    static DrawHook h;
    return h;
}

// Bubbles wider than this are not drawn (no frame holds one).
constexpr double kMaxWidth = 8192;

// What every bubble of one size and shape shares: the shadow with the rim
// over it, and the cut of the picture. The bubble's square starts at
// (pad, pad) of the layer.
struct Layer {
    QImage rimAndShadow; // ARGB32 premultiplied
    QImage cut;          // Alpha8, ceil(width) square: the picture's shape
    int pad = 0;
};

// `mask` (ARGB32 premultiplied, white) drawn into the one-byte `into` at
// `at`, where it overlaps.
void addAlpha(cv::Mat& into, const QImage& mask, QPoint at) {
    for (int y = 0; y < mask.height(); ++y) {
        const int ty = at.y() + y;
        if (ty < 0 || ty >= into.rows) continue;
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        uchar* out = into.ptr<uchar>(ty);
        for (int x = 0; x < mask.width(); ++x) {
            const int tx = at.x() + x;
            if (tx >= 0 && tx < into.cols) out[tx] = uchar(std::max<int>(out[tx], qAlpha(row[x])));
        }
    }
}

std::shared_ptr<const Layer> makeLayer(double w, WebcamShape shape) {
    const Sizes s = sizes(w, shape);
    auto layer = std::make_shared<Layer>();
    layer->pad = int(std::ceil(s.rim + 3 * s.shadowSigma + s.shadowOffset)) + 1;
    const int side = int(std::ceil(w)) + 2 * layer->pad;
    const QRectF box(layer->pad, layer->pad, w, w);
    const QRectF rim = box.adjusted(-s.rim, -s.rim, s.rim, s.rim);

    // The shadow: the rim's shape in black at 0.4, blurred, moved down.
    cv::Mat alpha = cv::Mat::zeros(side, side, CV_8UC1);
    const QRectF dropped = rim.translated(0, s.shadowOffset);
    addAlpha(alpha, StudioMask::roundedMask(dropped, s.radius + s.rim), dropped.toAlignedRect().topLeft());
    alpha.convertTo(alpha, CV_8UC1, 0.4);
    if (s.shadowSigma > 0) cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), s.shadowSigma, s.shadowSigma, cv::BORDER_CONSTANT);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(QColorSpace::SRgb);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < side; ++x) row[x] = qRgba(0, 0, 0, a[x]);
    }
    // The white rim, b wider than the picture on every side.
    QPainter painter(&out);
    painter.drawImage(rim.toAlignedRect().topLeft(), StudioMask::roundedMask(rim, s.radius + s.rim));
    painter.end();
    layer->rimAndShadow = out;
    layer->cut = StudioMask::roundedMask(QRectF(0, 0, w, w), s.radius).convertToFormat(QImage::Format_Alpha8);
    return layer;
}

// The layer of a size and shape, made once; a few sizes are kept (the
// editor's size slider makes many).
std::shared_ptr<const Layer> layerFor(double w, WebcamShape shape) {
    static std::mutex mutex;
    static std::map<std::pair<double, int>, std::shared_ptr<const Layer>> cache;
    const std::pair<double, int> key(w, int(shape));
    {
        std::lock_guard lock(mutex);
        if (const auto it = cache.find(key); it != cache.end()) return it->second;
    }
    std::shared_ptr<const Layer> made = makeLayer(w, shape);
    std::lock_guard lock(mutex);
    if (cache.size() >= 16) cache.clear();
    return cache.emplace(key, made).first->second;
}

// A 4-channel view of an ARGB32 / RGB32 image.
cv::Mat view(QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
}
cv::Mat view(const QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

QImage fourChannels(const QImage& picture) {
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied: return picture;
    default: return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

} // namespace

Sizes sizes(double width, WebcamShape shape) {
    return {width * (shape == WebcamShape::circle ? 0.5 : 0.22), std::max(width * 0.018, 2.0), width * 0.035,
            width * 0.025};
}

Bubble draw(const QImage& picture, const QRectF& rect, bool mirrored, WebcamShape shape, bool blurBackground) {
    const double w = rect.width();
    if (picture.width() < 2 || picture.height() < 2 || !(w >= 1 && w <= kMaxWidth) || !std::isfinite(rect.x()) ||
        !std::isfinite(rect.y()))
        return {};
    const std::shared_ptr<const Layer> layer = layerFor(w, shape);

    // The background blurred, on the picture as it came.
    const QImage source = fourChannels(blurBackground ? backgroundBlurred(picture) : picture);
    // Mirrored within itself, scaled so the shorter side is the width,
    // centred: the bubble shows the picture's middle square.
    const int side = std::min(source.width(), source.height());
    const cv::Rect middle((source.width() - side) / 2, (source.height() - side) / 2, side, side);
    const int n = layer->cut.width();
    QImage face(n, n, QImage::Format_ARGB32_Premultiplied);
    face.setColorSpace(QColorSpace::SRgb);
    cv::Mat faceView = view(face);
    cv::resize(view(source)(middle), faceView, cv::Size(n, n), 0, 0, n < side ? cv::INTER_AREA : cv::INTER_LINEAR);
    if (mirrored) cv::flip(faceView, faceView, 1);
    // Cut to the shape (an opaque picture: its alpha is the cut's).
    const QRgb opaque = source.format() == QImage::Format_RGB32 ? 0xff000000u : 0;
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(face.scanLine(y));
        const uchar* a = layer->cut.constScanLine(y);
        for (int x = 0; x < n; ++x) {
            const uint k = a[x];
            const QRgb p = row[x] | opaque;
            if (k == 255) {
                row[x] = p;
            } else {
                const auto scaled = [k](int c) { return int((uint(c) * k + 127) / 255); };
                row[x] = qRgba(scaled(qRed(p)), scaled(qGreen(p)), scaled(qBlue(p)), scaled(qAlpha(p)));
            }
        }
    }
    // The picture over the rim over the shadow.
    Bubble out{layer->rimAndShadow.copy(), QPoint()};
    QPainter painter(&out.image);
    painter.drawImage(QPoint(layer->pad, layer->pad), face);
    painter.end();
    out.origin = QPoint(int(std::lround(rect.x())) - layer->pad, int(std::lround(rect.y())) - layer->pad);
    return out;
}

void draw(QPainter& painter, const QImage& picture, const QRectF& rect, bool mirrored, WebcamShape shape,
          bool blurBackground) {
    {
        std::lock_guard lock(hookMutex);
        if (hook()) hook()(picture, rect);
    }
    const Bubble bubble = draw(picture, rect, mirrored, shape, blurBackground);
    if (!bubble.isNull()) painter.drawImage(bubble.origin, bubble.image);
}

QImage backgroundBlurred(const QImage& picture) {
    if (picture.width() < 2 || picture.height() < 2) return picture;
    const std::vector<QRect> faces = FaceDetector::faces(picture);
    return faces.empty() ? picture : backgroundBlurred(picture, faces);
}

QImage backgroundBlurred(const QImage& picture, const std::vector<QRect>& faces) {
    if (picture.width() < 2 || picture.height() < 2 || faces.empty()) return picture;
    const QImage sharp = fourChannels(picture);
    const int width = sharp.width(), height = sharp.height();
    const double sigma = 0.025 * std::max(width, height);
    // Blurred and masked on a copy small enough that the blur's sigma is a
    // few pixels there, then scaled back.
    const double k = std::min(1.0, 6.0 / std::max(sigma, 1e-9));
    const cv::Size small(std::max(2, int(std::lround(width * k))), std::max(2, int(std::lround(height * k))));
    const cv::Mat full = view(sharp);
    cv::Mat reduced, blurred;
    cv::resize(full, reduced, small, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), sigma * k, sigma * k, cv::BORDER_REPLICATE);
    cv::resize(reduced, blurred, full.size(), 0, 0, cv::INTER_LINEAR);

    // A head and shoulders around each face: the head a little larger than
    // the face, the neck below it, the shoulders wide and down to the
    // bottom; feathered by a blur a tenth of the largest face wide.
    cv::Mat mask = cv::Mat::zeros(small, CV_8UC1);
    double largest = 0;
    const double sx = double(small.width) / width, sy = double(small.height) / height;
    for (const QRect& f : faces) {
        if (f.width() < 1 || f.height() < 1) continue;
        const double fw = f.width() * sx, fh = f.height() * sy;
        const double cx = (f.x() + f.width() / 2.0) * sx, top = f.y() * sy;
        largest = std::max(largest, fw);
        const auto pt = [](double x, double y) { return cv::Point(int(std::lround(x)), int(std::lround(y))); };
        cv::ellipse(mask, pt(cx, top + 0.45 * fh), cv::Size(int(std::lround(0.85 * fw)), int(std::lround(1.0 * fh))),
                    0, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        cv::rectangle(mask, pt(cx - 0.42 * fw, top + 0.8 * fh), pt(cx + 0.42 * fw, top + 1.9 * fh), cv::Scalar(255),
                      cv::FILLED);
        cv::ellipse(mask, pt(cx, top + 2.2 * fh), cv::Size(int(std::lround(1.6 * fw)), int(std::lround(0.7 * fh))), 0,
                    180, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        cv::rectangle(mask, pt(cx - 1.6 * fw, top + 2.2 * fh), pt(cx + 1.6 * fw, small.height + 1), cv::Scalar(255),
                      cv::FILLED);
    }
    if (largest <= 0) return picture;
    const double feather = std::max(1.0, 0.1 * largest);
    cv::GaussianBlur(mask, mask, cv::Size(0, 0), feather, feather, cv::BORDER_REPLICATE);
    cv::Mat weight;
    cv::resize(mask, weight, full.size(), 0, 0, cv::INTER_LINEAR);

    // Sharp where the mask is white, blurred where it is black.
    QImage out(width, height, sharp.format());
    out.setColorSpace(sharp.colorSpace());
    cv::Mat result = view(out);
    for (int y = 0; y < height; ++y) {
        const uchar* a = full.ptr<uchar>(y);
        const uchar* b = blurred.ptr<uchar>(y);
        const uchar* m = weight.ptr<uchar>(y);
        uchar* o = result.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const uint keep = m[x], lose = 255 - keep;
            for (int c = 0; c < 4; ++c) o[4 * x + c] = uchar((a[4 * x + c] * keep + b[4 * x + c] * lose + 127) / 255);
        }
    }
    return out;
}

void setDrawHook(DrawHook h) {
    std::lock_guard lock(hookMutex);
    hook() = std::move(h);
}

} // namespace WebcamBubble

#include "Formats/ImageUtils.h"
#include "Formats/ImageBuffers.h"
#include "Platform/Defaults.h"

#include <QColorSpace>
#include <QPainter>
#include <QScreen>
#include <QTransform>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace ImageUtils {
namespace {

const QColorSpace& srgb() {
    static const QColorSpace cs(QColorSpace::SRgb);
    return cs;
}

// The working form of every transform: premultiplied ARGB32 in sRGB.
QImage workingCopy(const QImage& image) {
    QImage out = convertedToSRGB(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(srgb());
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage blankCanvas(int w, int h) {
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    out.setColorSpace(srgb());
    return out;
}

// A cv::Mat over the pixels of a 32-bit image, without copying.
cv::Mat matOf(QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
}
// The same for an image only read: its pixels stay shared.
const cv::Mat matOf(const QImage& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// The image in the working form, shared when it already is in it; unlike
// workingCopy() never copied only to be tagged, so callers that read it
// tag what they make.
QImage workingSource(const QImage& image) {
    return convertedToSRGB(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage convertedToSRGB(const QImage& image) {
    const QColorSpace cs = image.colorSpace();
    if (image.isNull() || !cs.isValid() || cs == srgb()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.convertToColorSpace(srgb());
    if (out.isNull()) return image;
    return out;
}

QImage scaled(const QImage& image, QSizeF size) {
    const int w = qMax(1, int(size.width()));
    const int h = qMax(1, int(size.height()));
    if (image.isNull()) return image;
    const QImage src = workingSource(image);
    if (w <= src.width() && h <= src.height() && (w < src.width() || h < src.height())) {
        // Reductions average the source pixels each output pixel covers
        // (premultiplied, so edges against transparency stay clean).
        QImage out = ImageBuffers::uninitialised(QSize(w, h));
        if (out.isNull()) return image;
        const cv::Mat from = matOf(src);
        cv::Mat to = matOf(out);
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
        return out;
    }
    QImage out = src.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) return image;
    out.setColorSpace(srgb());
    out.setDevicePixelRatio(1.0);
    return out;
}

std::optional<QImage> pixelate(const QImage& image, double scale) {
    if (image.isNull()) return std::nullopt;
    const double block = std::max(scale, 6.0);
    QImage out = workingCopy(image);
    const int w = out.width(), h = out.height();
    // Block edges at whole multiples of the block size from the top-left
    // corner; each block takes the mean of the pixels it covers.
    auto edge = [block](int i, int limit) { return std::min(limit, int(std::floor(i * block))); };
    for (int by = 0; edge(by, h) < h; ++by) {
        const int y0 = edge(by, h), y1 = std::max(edge(by + 1, h), y0 + 1);
        for (int bx = 0; edge(bx, w) < w; ++bx) {
            const int x0 = edge(bx, w), x1 = std::max(edge(bx + 1, w), x0 + 1);
            quint64 a = 0, r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
                for (int x = x0; x < x1; ++x) {
                    a += qAlpha(row[x]);
                    r += qRed(row[x]);
                    g += qGreen(row[x]);
                    b += qBlue(row[x]);
                }
            }
            const quint64 n = quint64(y1 - y0) * quint64(x1 - x0);
            const QRgb mean = qRgba(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n), int((a + n / 2) / n));
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                std::fill(row + x0, row + x1, mean);
            }
        }
    }
    return out;
}

std::optional<QImage> gaussianBlur(const QImage& image, double radius) {
    if (image.isNull()) return std::nullopt;
    QImage out = workingCopy(image);
    if (!(radius > 0)) return out;
    cv::Mat pixels = matOf(out);
    // Premultiplied pixels blur without dark fringes; mirrored borders keep
    // the edges from fading to transparent, and, unlike repeating the edge
    // row, do not smear one row over a wide radius.
    cv::GaussianBlur(pixels, pixels, cv::Size(0, 0), radius, radius, cv::BORDER_REFLECT_101);
    return out;
}

std::optional<ScreenInsets> insetsOf(const QScreen* screen) {
    if (!screen) return std::nullopt;
    // X11 reports no camera housing for any display.
    return ScreenInsets{double(screen->geometry().height()), 0.0};
}

QImage croppingNotch(const QImage& image, const std::optional<ScreenInsets>& screen) {
    if (!Defaults::shared().boolean(QStringLiteral("cropNotch")) || !screen) return image;
    if (!(screen->topInset > 0) || !(screen->frameHeight > 0)) return image;
    const int strip = int(std::round(screen->topInset * image.height() / screen->frameHeight));
    if (strip <= 0 || image.height() - strip <= 40) return image;
    const QImage out = image.copy(0, strip, image.width(), image.height() - strip);
    return out.isNull() ? image : out;
}

QImage withDropShadow(const QImage& image, double scale) {
    if (image.isNull()) return image;
    const QImage src = workingCopy(image);
    const double m = 48.0 * scale;
    QImage canvas = blankCanvas(int(src.width() + 2 * m), int(src.height() + 2 * m));
    if (canvas.isNull()) return image;

    // The shadow: the image's own outline in black at 40 %, 8 x scale pixels
    // lower, blurred as a 32 x scale pixel shadow blur (sigma half of it).
    cv::Mat shadow = cv::Mat::zeros(canvas.height(), canvas.width(), CV_8UC1);
    const int ox = int(std::lround(m)), oy = int(std::lround(m + 8.0 * scale));
    for (int y = 0; y < src.height(); ++y) {
        const int ty = oy + y;
        if (ty < 0 || ty >= canvas.height()) continue;
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* dst = shadow.ptr<uchar>(ty);
        for (int x = 0; x < src.width(); ++x) {
            const int tx = ox + x;
            if (tx >= 0 && tx < canvas.width()) dst[tx] = uchar((qAlpha(row[x]) * 2 + 2) / 5);
        }
    }
    const double sigma = 16.0 * scale;
    if (sigma > 0) cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        const auto* a = shadow.ptr<uchar>(y);
        for (int x = 0; x < canvas.width(); ++x) row[x] = qRgba(0, 0, 0, a[x]);
    }
    QPainter p(&canvas);
    p.drawImage(QPointF(m, m), src);
    p.end();
    return canvas;
}

std::optional<QImage> rotated90(const QImage& image, bool clockwise) {
    if (image.isNull()) return std::nullopt;
    QImage out = workingSource(image).transformed(QTransform().rotate(clockwise ? 90 : -90));
    if (out.isNull()) return std::nullopt;
    out.setColorSpace(srgb());
    out.setDevicePixelRatio(1.0);
    return out;
}

std::optional<QImage> flipped(const QImage& image, bool horizontal) {
    return ImageBuffers::mirrored(image, horizontal);
}

} // namespace ImageUtils

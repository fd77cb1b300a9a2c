#include "Agent/AgentImage.h"

#include "History/HistoryRecord.h"
#include "Platform/MediaProbe.h"
#include "Platform/PdfPages.h"
#include "Platform/SafeFiles.h"
#include "Formats/ImageUtils.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace AgentImage {

bool hasAlpha(const QImage& image) { return image.hasAlphaChannel(); }

QImage flattened(const QImage& image) {
    if (image.isNull()) return image;
    const QColorSpace space = image.colorSpace();
    const bool inSRGB = !space.isValid() || space == QColorSpace(QColorSpace::SRgb);
    if (inSRGB && image.format() == QImage::Format_ARGB32_Premultiplied && ImageUtils::isOpaque(image)) {
        // Opaque premultiplied pixels over white are those very pixels.
        QImage out = ImageUtils::sharedAs(image, QImage::Format_RGB32);
        out.setDevicePixelRatio(image.devicePixelRatio());
        out.setColorSpace(QColorSpace::SRgb);
        return out;
    }
    QImage out(image.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setColorSpace(QColorSpace::SRgb);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(QPoint(0, 0), ImageUtils::convertedToSRGB(image));
    painter.end();
    return out;
}

QString unreadable(const QString& path, const QString& otherwise) {
    if (const std::optional<QString> why = ImageUtils::tooLarge(path))
        return QFileInfo(path).fileName() + QStringLiteral(" is ") + *why + u'.';
    return otherwise;
}

std::optional<QImage> renderPDF(const QString& path, int page) { return PdfPages::render(path, page, maxPageSide); }

std::optional<QSize> renderedPDFSize(const QString& path, int page) {
    return PdfPages::renderedSize(path, page, maxPageSide);
}

int pageCount(const QString& path) { return PdfPages::pageCount(path); }

std::optional<QImage> read(const QString& path, double seconds) {
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) {
        if (!QFileInfo(path).isFile() || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
        MediaProbeResult probe = MediaProbe::probe(path, seconds);
        // The probe hands the last frame for times past the end: none there.
        if (!probe.opened || probe.frame.isNull() || (probe.duration && seconds > *probe.duration))
            return std::nullopt;
        return probe.frame;
    }
    if (QFileInfo(path).suffix().toLower() == u"pdf") return renderPDF(path, 1);
    return ImageUtils::readImage(path);
}

QCoro::Task<std::optional<QImage>> load(QString path, double seconds) {
    auto reading = runBlocking([path, seconds] { return read(path, seconds); });
    std::optional<QImage> image = co_await std::move(reading);
    co_return image;
}

std::optional<QImage> readAtLeast(const QString& path, double seconds, int minSide, double* fraction) {
    *fraction = 1;
    if (HistoryRecord::kindOf(path) != HistoryRecord::Kind::image) return read(path, seconds);
    SafeFiles::RegularFile file(path);
    if (!file.openForReading()) return read(path, seconds);
    QImageReader reader(&file);
    if (reader.format() != "jpeg") return read(path, seconds);
    reader.setAutoTransform(true);
    const QSize full = reader.size(); // as stored, before any turn
    if (!full.isValid() || full.isEmpty()) return read(path, seconds);
    // The largest reduction that keeps minSide and divides both sides: the
    // decoder then makes exactly the size asked for, and no resampling of
    // the reader's comes in between.
    for (const int d : {8, 4, 2}) {
        if (full.width() % d != 0 || full.height() % d != 0) continue;
        const QSize wanted(full.width() / d, full.height() / d);
        if (std::max(wanted.width(), wanted.height()) < minSide) continue;
        reader.setScaledSize(wanted);
        const QImage image = reader.read();
        if (image.isNull()) return read(path, seconds);
        *fraction = 1.0 / d;
        return image;
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QSize> pixelSize(const QString& path) {
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) return std::nullopt;
    return ImageUtils::imageSize(path);
}

QImage pixelate(const QImage& image, const std::vector<QRectF>& rects) {
    if (rects.empty() || image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double ratio = out.devicePixelRatio();
    out.setDevicePixelRatio(1); // rectangles and drawing in whole pixels
    const QRect bounds(QPoint(0, 0), out.size());
    QPainter painter(&out);
    for (const QRectF& given : rects) {
        const QRectF grown = given.adjusted(-2, -2, 2, 2);
        const QRect outward(QPoint(int(std::floor(grown.left())), int(std::floor(grown.top()))),
                            QPoint(int(std::ceil(grown.right())) - 1, int(std::ceil(grown.bottom())) - 1));
        const QRect clipped = outward & bounds;
        if (clipped.width() < 2 || clipped.height() < 2) continue;
        const QImage cut = out.copy(clipped);
        const double block = std::max(clipped.width() / 18.0, 6.0);
        const std::optional<QImage> blocks = ImageUtils::pixelate(cut, block);
        if (!blocks) continue;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(clipped.topLeft(), *blocks);
    }
    painter.end();
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace AgentImage

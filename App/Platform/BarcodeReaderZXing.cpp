// Barcodes and QR codes through zxing-cpp.

#include "Platform/BarcodeReader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QPainter>
#include <algorithm>

std::vector<DetectedBarcode> BarcodeReader::detect(const QImage& image) {
    std::vector<DetectedBarcode> found;
    if (image.isNull() || image.width() < 1 || image.height() < 1) return found;

    // Transparent pixels read as white, as they look in a viewer.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        QImage source = image;
        source.setDevicePixelRatio(1);
        p.drawImage(0, 0, source);
    }
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    const double W = grey.width(), H = grey.height();

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Any);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(255);
    ZXing::Results results;
    try {
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                    int(grey.bytesPerLine()));
        results = ZXing::ReadBarcodes(view, hints);
    } catch (...) {
        return found;
    }
    for (const auto& result : results) {
        if (!result.isValid()) continue;
        DetectedBarcode code;
        if (result.contentType() != ZXing::ContentType::Binary)
            code.payload = QString::fromStdString(result.text());
        const auto& pos = result.position();
        int minX = pos[0].x, maxX = pos[0].x, minY = pos[0].y, maxY = pos[0].y;
        for (const auto& point : pos) {
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
        code.boundingBox = QRectF(minX / W, 1.0 - (maxY + 1) / H, (maxX + 1 - minX) / W, (maxY + 1 - minY) / H);
        found.push_back(std::move(code));
    }
    return found;
}

#pragma once
// Finds QR codes and barcodes in an image.

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

struct DetectedBarcode {
    // The decoded text; none when the code holds binary data rather than text.
    std::optional<QString> payload;
    QRectF boundingBox;   // normalised to the image, origin bottom-left
};

namespace BarcodeReader {

// Every code found in image, in the reader's order. Blocking, thread-safe;
// never throws (an unreadable image has no codes).
std::vector<DetectedBarcode> detect(const QImage& image);

} // namespace BarcodeReader

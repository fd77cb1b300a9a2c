#include "OCR/TextRecognizer.h"

#include "Platform/Task.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// Top to bottom by the vertical centre of the normalised box (greatest first,
// as its origin is at the bottom); equal centres keep the engine's order.
template <typename T>
void sortInReadingOrder(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
        return a.boundingBox.center().y() > b.boundingBox.center().y();
    });
}

QSizeF pixelSizeOf(const QImage& image) {
    return QSizeF(image.width(), image.height());
}

} // namespace

QRectF TextRecognizer::imageRect(const QRectF& b, QSizeF pixelSize) {
    const double W = pixelSize.width(), H = pixelSize.height();
    return QRectF(W * b.left(), H * (1.0 - (b.top() + b.height())), W * b.width(), H * b.height());
}

std::vector<std::pair<qsizetype, qsizetype>> TextRecognizer::wordRanges(const QString& s) {
    static const QRegularExpression word(QStringLiteral("\\S+"), QRegularExpression::UseUnicodePropertiesOption);
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    auto it = word.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        ranges.emplace_back(m.capturedStart(), m.capturedLength());
    }
    return ranges;
}

QString TextRecognizer::joinedText(std::vector<RecognizedTextLine> lines) {
    sortInReadingOrder(lines);
    QStringList texts;
    for (const auto& line : lines) texts << line.text;
    return texts.join(QLatin1Char('\n'));
}

std::vector<RecognizedTextLine> TextRecognizer::outsideCodes(std::vector<RecognizedTextLine> lines,
                                                             const std::vector<DetectedBarcode>& codes) {
    auto area = [](const QRectF& r) { return r.isValid() ? r.width() * r.height() : 0.0; };
    std::erase_if(lines, [&](const RecognizedTextLine& line) {
        const double own = area(line.boundingBox);
        return std::any_of(codes.begin(), codes.end(), [&](const DetectedBarcode& code) {
            return own > 0 && area(line.boundingBox.intersected(code.boundingBox)) > 0.5 * own;
        });
    });
    return lines;
}

QStringList TextRecognizer::payloads(std::vector<DetectedBarcode> codes) {
    sortInReadingOrder(codes);
    QStringList result;
    QSet<QString> seen;
    for (const auto& code : codes) {
        if (!code.payload || code.payload->isEmpty() || seen.contains(*code.payload)) continue;
        seen.insert(*code.payload);
        result << *code.payload;
    }
    return result;
}

std::vector<QRectF> TextRecognizer::wordRects(const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize) {
    std::vector<QRectF> rects;
    for (const auto& line : lines) {
        for (const auto& [start, length] : wordRanges(line.text)) {
            if (auto box = line.boundingBoxOf(start, length)) rects.push_back(imageRect(*box, pixelSize));
        }
    }
    return rects;
}

// Each awaited task is held in a variable first: GCC 12 destroys temporaries
// of a co_await expression twice, which breaks the images they share.

QString TextRecognizer::recognizeBlocking(const QImage& image, int engines, std::function<bool()> cancelled) {
    TextRecognitionOptions options{TextRecognitionLevel::accurate, true, engines};
    options.cancelled = std::move(cancelled);
    // A code's modules are no text, and read beside text they are harm:
    // the layout joins them and the row of text beside them into one row it
    // cannot read. Each code is blanked before the reading.
    const std::vector<DetectedBarcode> codes = BarcodeReader::detect(image);
    QImage read = image;
    if (!codes.empty()) {
        read = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
        read.setDevicePixelRatio(1); // the boxes are in pixels
        QPainter painter(&read);
        for (const DetectedBarcode& code : codes)
            painter.fillRect(imageRect(code.boundingBox, pixelSizeOf(image)).toAlignedRect(), Qt::white);
    }
    std::vector<RecognizedTextLine> lines = TextEngine::recognize(read, options);
    if (lines.empty()) return {};
    return joinedText(outsideCodes(std::move(lines), codes));
}

QCoro::Task<QString> TextRecognizer::recognize(QImage image, CancellationToken cancellation) {
    auto reading = runBlocking([image, cancellation] {
        return recognizeBlocking(image, 0, [cancellation] { return cancellation.isCancelled(); });
    });
    co_return co_await reading;
}

QCoro::Task<QStringList> TextRecognizer::barcodePayloads(QImage image) {
    auto detecting = runBlocking([image] { return BarcodeReader::detect(image); });
    auto codes = co_await detecting;
    co_return payloads(std::move(codes));
}

QCoro::Task<std::vector<QRectF>> TextRecognizer::wordBoxes(QImage image) {
    // Failures are caught on the worker: this never throws.
    auto reading = runBlocking([image]() -> std::vector<QRectF> {
        try {
            return wordRects(TextEngine::recognize(image, {TextRecognitionLevel::fast, false}), pixelSizeOf(image));
        } catch (const std::exception&) {
            return {};
        }
    });
    co_return co_await reading;
}

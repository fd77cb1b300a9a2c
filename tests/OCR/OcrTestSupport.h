#pragma once
// Helpers of the text recognition tests: engine-shaped lines made by hand,
// generated barcodes, and awaiting a task from a plain test.

#include "Platform/TextEngine.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <optional>

#include "TestSupport.h"

namespace OcrTest {

// A recognised line whose characters share its normalised box evenly;
// spaces get no glyph box, as from the engine.
inline RecognizedTextLine line(const QString& text, QRectF box, float confidence = 0.9f) {
    RecognizedTextLine l;
    l.text = text;
    l.confidence = confidence;
    l.boundingBox = box;
    const double w = text.isEmpty() ? 0 : box.width() / text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) l.glyphBoxes.emplace_back();
        else l.glyphBoxes.emplace_back(box.left() + w * i, box.top(), w, box.height());
    }
    return l;
}

// A line placed in pixels of an image of the given size (top-left origin).
inline RecognizedTextLine linePx(const QString& text, QRectF px, QSizeF size, float confidence = 0.9f) {
    const QRectF normalised(px.left() / size.width(), 1.0 - px.bottom() / size.height(), px.width() / size.width(),
                            px.height() / size.height());
    return line(text, normalised, confidence);
}

// A barcode drawn black on white with a quiet zone, `module` pixels per bar.
inline QImage barcode(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(format == ZXing::BarcodeFormat::QRCode ? 4 : 10);
    const ZXing::BitMatrix matrix = writer.encode(text, width, height);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x) image.setPixel(x, y, matrix.get(x, y) ? 0xff000000 : 0xffffffff);
    return image;
}

// Runs the event loop until the task has finished and returns its value or
// rethrows its exception.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = 60000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    if (!TestSupport::waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace OcrTest

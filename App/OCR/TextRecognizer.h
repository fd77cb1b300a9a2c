#pragma once
// Reads text, word rectangles and barcode payloads out of an image. Stateless:
// every call recognises the image afresh on the thread pool and resumes the
// awaiting task on its own thread.

#include "Platform/BarcodeReader.h"
#include "Platform/TextEngine.h"

#include "Platform/Task.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <utility>
#include <vector>

namespace TextRecognizer {

// All recognised text, one line per recognised line, top to bottom, joined by
// "\n". Lines read inside a QR code or barcode are the code's modules, not
// text, and are left out. Throws AppError when recognition fails; no text
// gives "".
// A cancelled token ends the reading at its next band or row (an AppError).
QCoro::Task<QString> recognize(QImage image, CancellationToken cancellation = {});
// The same reading, blocking, for code already on a worker thread, with at
// most `engines` engines at once (0: one per core; the history's text
// indexing reads with one). Throws AppError like recognize().
QString recognizeBlocking(const QImage& image, int engines = 0, std::function<bool()> cancelled = {});

// The text payloads of all QR codes and barcodes, top to bottom, without
// empty strings or duplicates. Never throws.
QCoro::Task<QStringList> barcodePayloads(QImage image);

// One rectangle per recognised word, in image pixels with the origin at the
// top-left. Read quickly, for interactive use. Never throws.
QCoro::Task<std::vector<QRectF>> wordBoxes(QImage image);

// Shared pieces of the text readers.

// A normalised box (origin bottom-left) in the pixel space of an image of
// the given pixel size (origin top-left, y downwards).
QRectF imageRect(const QRectF& normalised, QSizeF pixelSize);

// The (start, length) ranges of the runs of non-whitespace in s.
std::vector<std::pair<qsizetype, qsizetype>> wordRanges(const QString& s);

// What the async functions do with the engine's results.
QString joinedText(std::vector<RecognizedTextLine> lines);
// The lines without those whose box lies mostly (more than half of its
// area) inside the box of one of the codes.
std::vector<RecognizedTextLine> outsideCodes(std::vector<RecognizedTextLine> lines,
                                             const std::vector<DetectedBarcode>& codes);
QStringList payloads(std::vector<DetectedBarcode> codes);
std::vector<QRectF> wordRects(const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize);

} // namespace TextRecognizer

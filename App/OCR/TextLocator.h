#pragma once
// Recognises the text of an image with its position and finds where a given
// text occurs. Results are in image pixels, origin top-left, y downwards.

#include "Platform/TextEngine.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

// One piece of recognised text: a whole line, a word, or the matched part of
// a line exactly as it was recognised.
struct TextBox {
    QString text;
    QRectF rect;
    float confidence = 0;   // of the line the text belongs to
    QRectF line;            // the whole line; the zero rectangle from read()
    bool operator==(const TextBox&) const = default;
};

namespace TextLocator {

struct Reading {
    std::vector<TextBox> lines;   // top to bottom, then left to right
    std::vector<TextBox> words;   // in recognition order
};

// Never throw: a failed recognition gives empty results. Boxes are fitted
// to their ink (fitToInk).
QCoro::Task<Reading> read(QImage image);
QCoro::Task<std::vector<TextBox>> find(QString query, QImage image);

// The lines of the image read at the accurate level without language
// correction, those inside QR codes and barcodes left out; none when
// recognition fails. `recognize` defaults to TextEngine::recognize. Blocking.
using Recognizer = std::function<std::vector<RecognizedTextLine>(const QImage&, const TextRecognitionOptions&)>;
std::vector<RecognizedTextLine> recognizeLines(const QImage& image, const Recognizer& recognize = {});

// The steps above on lines already recognised in an image of pixelSize.
Reading read(const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize);
std::vector<TextBox> find(const QString& query, const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize);
// Narrows each box, and each match's line, to the rows of its own text's
// ink in image (of which the boxes were read).
void fitToInk(Reading& reading, const QImage& image);
void fitToInk(std::vector<TextBox>& boxes, const QImage& image);
// Every occurrence of query inside single lines, case- and diacritic-
// insensitive; with fold, look-alike characters count as equal too.
std::vector<TextBox> matches(const QString& query, const std::vector<RecognizedTextLine>& lines, QSizeF pixelSize,
                             bool fold);
// s with look-alikes (I l 1 | í ì, O 0 o, typographic quotes) made equal and
// everything else lower-cased; as long as s.
QString folded(const QString& s);

// Orders matches by rows (tops within 4 px of a row's first box) and left to
// right inside a row.
void sortInMatchOrder(std::vector<TextBox>& boxes);

} // namespace TextLocator

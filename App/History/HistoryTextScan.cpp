// The text reader the index uses by default.

#include "History/HistoryIndex.h"
#include "OCR/TextRecognizer.h"

HistoryIndex::TextScanner HistoryIndex::defaultTextScanner() {
    return [](const QImage& image) { return TextRecognizer::recognizeBlocking(image); };
}

// The text reader the index uses by default.

#include "History/HistoryIndex.h"
#include "OCR/TextRecognizer.h"

HistoryIndex::TextScanner HistoryIndex::defaultTextScanner() {
    // One engine: indexing runs in the background, and every engine holds
    // tens of megabytes while it lives.
    return [](const QImage& image) { return TextRecognizer::recognizeBlocking(image, 1); };
}

// The text reader the index uses by default.

#include "History/HistoryIndex.h"
#include "OCR/TextRecognizer.h"
#include "Platform/Background.h"

HistoryIndex::TextScanner HistoryIndex::defaultTextScanner() {
    // One engine: indexing runs in the background, and every engine holds
    // tens of megabytes while it lives. A pause of the idle lane (a
    // recording, a window opening) holds the reading between its bands and
    // rows, so a large capture does not read on through it.
    return [](const QImage& image) {
        return TextRecognizer::recognizeBlocking(image, 1, [] {
            Background::checkpoint();
            return false;
        });
    };
}

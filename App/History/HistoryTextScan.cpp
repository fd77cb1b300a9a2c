// The text reader the index uses by default.

#include "History/HistoryIndex.h"

HistoryIndex::TextScanner HistoryIndex::defaultTextScanner() {
    return [](const QImage&) { return QString(); };
}

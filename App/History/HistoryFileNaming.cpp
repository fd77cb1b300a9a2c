// New capture files are named by the file namer: the template, the explicit
// name, the counter and the high-density suffix.

#include "History/HistoryManager.h"
#include "Capture/FileNamer.h"

HistoryManager::FileNamer HistoryManager::defaultFileNamer() {
    return [](const QString& ext, const QDateTime& date, const CaptureContext& context, double scale) {
        return ::FileNamer::filename(ext, date, context, scale);
    };
}

// How the history names new files until file naming lands: the explicit
// name when there is one, else the default template's expansion.

#include "History/HistoryManager.h"

#include <QLocale>

HistoryManager::FileNamer HistoryManager::defaultFileNamer() {
    return [](const QString& ext, const QDateTime& date, const CaptureContext& context, double) {
        if (context.explicitName && !context.explicitName->isEmpty()) return *context.explicitName + u'.' + ext;
        const QLocale posix(QLocale::C);
        return QStringLiteral("Framelux %1 at %2.%3")
            .arg(posix.toString(date, QStringLiteral("yyyy-MM-dd")), posix.toString(date, QStringLiteral("HH.mm.ss")),
                 ext);
    };
}

#include "OCR/NotesExporter.h"

#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Platform/SafeFiles.h"
#include "Settings/Prefs.h"
#include "Capture/FileNamer.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFileInfo>

QString NotesExporter::textFileName(const QDateTime& date) {
    return FileNamer::filename(QStringLiteral("txt"), date, CaptureContext{}, 1.0);
}

QString NotesExporter::freePath(const QString& path) {
    if (!QFileInfo::exists(path)) return path;
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    const QString ext = info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = info.dir().filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(ext));
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

std::optional<QString> NotesExporter::writeText(const QString& path, const QString& text) {
    // A place the user chose: a new file takes their umask's mode.
    return SafeFiles::replaceInPlace(path, text.toUtf8(), SafeFiles::Access::user);
}

QString NotesExporter::savedMessage(const QString& path) {
    return platformText(QStringLiteral("Notes not allowed. Saved as %1 instead")).arg(QFileInfo(path).fileName());
}

QString NotesExporter::failedMessage(const QString& why) { return QStringLiteral("Could not save the text: ") + why; }

QString NotesExporter::save(const QString& text, QString* told) {
    const QString name = textFileName(Clock::current().now());
    // The save folder is made when missing, as for every save into it.
    const SafeFiles::NewFile written =
        SafeFiles::writeNewFile(Prefs::saveDirectory(), name, text.toUtf8(), SafeFiles::Access::user);
    const QString message = written.path.isEmpty() ? failedMessage(written.error) : savedMessage(written.path);
    if (written.path.isEmpty())
        qWarning("Framelux: could not save the text into %s: %s", qPrintable(Prefs::saveDirectory()), qPrintable(written.error));
    Toast::show(message, 2.2);
    if (told) *told = message;
    return written.path;
}

#include "OCR/NotesExporter.h"

#include "Platform/Clock.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"
#include "Capture/FileNamer.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

bool NotesExporter::writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString NotesExporter::savedMessage(const QString& path) {
    return platformText(QStringLiteral("Notes not allowed. Saved as %1 instead")).arg(QFileInfo(path).fileName());
}

QString NotesExporter::save(const QString& text) {
    const QString name = textFileName(Clock::current().now());
    const QString path = freePath(QDir(Prefs::saveDirectory()).filePath(name));
    writeText(path, text);
    Toast::show(savedMessage(path), 2.2);
    return path;
}

#include "OCR/NotesExporter.h"

#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Settings/Prefs.h"
#include "Support/Toast.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

QString NotesExporter::textFileName(const QDateTime& date) {
    const QLocale posix = QLocale::c();
    const QString day = posix.toString(date, QStringLiteral("yyyy-MM-dd"));
    const QString time = posix.toString(date, QStringLiteral("HH.mm.ss"));
    QString name = Prefs::filenameTemplate();
    name.replace(QStringLiteral("{date}"), day).replace(QStringLiteral("{time}"), time);
    name.replace(QStringLiteral("{app}"), QString()).replace(QStringLiteral("{window}"), QString());
    if (name.contains(QStringLiteral("{counter}"))) {
        const qint64 counter = std::max<qint64>(1, Defaults::shared().integer(QStringLiteral("captureCounter")));
        name.replace(QStringLiteral("{counter}"), QString::number(counter));
    }
    // One pass that turns each pair of spaces into one.
    QString single;
    for (qsizetype i = 0; i < name.size(); ++i) {
        single += name[i];
        if (name[i] == u' ' && i + 1 < name.size() && name[i + 1] == u' ') ++i;
    }
    while (!single.isEmpty() && (single.front() == u' ' || single.front() == u'\t')) single.remove(0, 1);
    while (!single.isEmpty() && (single.back() == u' ' || single.back() == u'\t')) single.chop(1);
    if (single.isEmpty()) single = QStringLiteral("Framelux %1 at %2").arg(day, time);
    return single + QStringLiteral(".txt");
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

QString NotesExporter::save(const QString& text) {
    const QString name = textFileName(Clock::current().now());
    const QString path = freePath(QDir(Prefs::saveDirectory()).filePath(name));
    writeText(path, text);
    Toast::show(platformText(QStringLiteral("Notes not allowed. Saved as %1 instead")).arg(QFileInfo(path).fileName()),
                2.2);
    return path;
}

#include "Recording/TimelineStore.h"

#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace TimelineStore {

QString directory() { return Paths::timelinesFolder(); }

QString sidecarPath(const QString& movie) {
    return directory() + u'/' + QFileInfo(movie).fileName() + QStringLiteral(".json");
}

QStringList companionPaths(const QString& movie) {
    const QString name = QFileInfo(movie).fileName();
    if (name.isEmpty()) return {};
    const QString base = directory() + u'/' + name;
    return {base + QStringLiteral(".clean.mov"), base + QStringLiteral(".camera.mov")};
}

void removeCompanions(const QString& movie) {
    for (const QString& path : companionPaths(movie)) QFile::remove(path);
}

void remove(const QString& movie) {
    if (QFileInfo(movie).fileName().isEmpty()) return;
    QFile::remove(sidecarPath(movie));
    removeCompanions(movie);
}

void move(const QString& fromMovie, const QString& toMovie) {
    if (QFileInfo(fromMovie).fileName().isEmpty() || QFileInfo(toMovie).fileName().isEmpty()) return;
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(sidecarPath(fromMovie), 64 << 20);
    if (!bytes || !nlohmann::json::accept(bytes->begin(), bytes->end())) return;
    if (!SafeFiles::writePrivately(sidecarPath(toMovie), *bytes)) {
        qWarning("Framelux: could not move the timeline of %s", qPrintable(fromMovie));
        return;
    }
    const QStringList companions = companionPaths(fromMovie);
    keep(companions[0], Companion::clean, toMovie);
    keep(companions[1], Companion::camera, toMovie);
    remove(fromMovie);
}

void save(const RecordingTimeline& timeline, const QString& movie) {
    if (QFileInfo(movie).fileName().isEmpty()) return;
    std::string text;
    try {
        text = timeline.toJson().dump();
    } catch (const std::exception& e) {
        qWarning("Framelux: timeline not saved: %s", e.what());
        return;
    }
    QDir().mkpath(directory());
    QSaveFile file(sidecarPath(movie));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
        qWarning("Framelux: could not write the timeline of %s", qPrintable(movie));
}

void keep(const QString& file, Companion companion, const QString& movie) {
    const QStringList paths = companionPaths(movie);
    if (paths.isEmpty() || !QFileInfo::exists(file)) return;
    const QString target = paths[companion == Companion::clean ? 0 : 1];
    QDir().mkpath(directory());
    QFile::remove(target);
    if (QFile::rename(file, target)) return;
    // Another file system: copy, and let go of the source only when the copy is whole.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (QFile::copy(file, partial) && QFileInfo(partial).size() == QFileInfo(file).size() &&
        QFile::rename(partial, target)) {
        QFile::remove(file);
        return;
    }
    QFile::remove(partial);
    qWarning("Framelux: could not keep %s next to %s", qPrintable(file), qPrintable(movie));
}

} // namespace TimelineStore

#include "Recording/Timeline/TimelineStore.h"

#include "Platform/Paths.h"
#include "Platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace TimelineStore {
namespace {

constexpr qint64 kMaxSidecarBytes = qint64(256) << 20;

FileMoves& movesSlot() {
    static FileMoves moves;
    return moves;
}

bool renameOver(const QString& from, const QString& to) {
    if (movesSlot().rename) return movesSlot().rename(from, to);
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A copy that is on the disk when this returns true.
bool copyToDisk(const QString& from, const QString& to) {
    if (movesSlot().copy) return movesSlot().copy(from, to);
    if (!QFile::copy(from, to)) return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0;
}

// Sidecars and companions are keyed by file name, so they belong only to
// movies of the History folder: a movie of the same name elsewhere must
// never read or replace them.
bool inHistory(const QString& movie) {
    const QFileInfo info(movie);
    const QString name = info.fileName();
    if (name.isEmpty() || name == u"." || name == u".." || !info.isAbsolute()) return false;
    const QString folder = QDir(info.absolutePath()).canonicalPath();
    return !folder.isEmpty() && folder == QDir(Paths::historyFolder()).canonicalPath();
}

bool refuseOutsideHistory(const QString& movie, const char* what) {
    if (inHistory(movie)) return false;
    qInfo("Framelux: %s is not in the history: its timeline files are not %s", qPrintable(movie), what);
    return true;
}

struct Read {
    QByteArray bytes;
    RecordingTimeline timeline;
};

// The sidecar's bytes and what they decode to; none (with a log line and
// the reason in `why` when something is there) otherwise.
std::optional<Read> read(const QString& movie, QString* why = nullptr) {
    if (!inHistory(movie)) return std::nullopt;
    const QString path = sidecarPath(movie);
    if (QFileInfo(path).size() > kMaxSidecarBytes) {
        qWarning("Framelux: timeline of %s not read: it is larger than 256 MiB", qPrintable(QFileInfo(movie).fileName()));
        if (why) *why = QStringLiteral("It is larger than 256 MiB.");
        return std::nullopt;
    }
    SafeFiles::Refusal refusal;
    std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, kMaxSidecarBytes, &refusal);
    if (!bytes) {
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            qWarning("Framelux: timeline of %s not read: %s", qPrintable(info.fileName()), qPrintable(refusal.reason));
            if (why) *why = refusal.reason;
        }
        return std::nullopt;
    }
    try {
        RecordingTimeline timeline = RecordingTimeline::decode(*bytes);
        return Read{std::move(*bytes), std::move(timeline)};
    } catch (const TimelineError& e) {
        qWarning("Framelux: timeline of %s not read: %s", qPrintable(QFileInfo(movie).fileName()),
                 qPrintable(e.message()));
        if (why) *why = e.message();
        return std::nullopt;
    }
}

// Writes the sidecar bytes; a link in the sidecar's place is replaced,
// never written through. `why` gets the system's reason of a failure.
bool writeSidecar(const QString& movie, const QByteArray& bytes, QString* why = nullptr) {
    const QString path = sidecarPath(movie);
    if (QFileInfo(path).isSymLink()) QFile::remove(path);
    errno = 0;
    if (SafeFiles::writePrivately(path, bytes)) return true;
    const int error = errno;
    qWarning("Framelux: could not write the timeline of %s", qPrintable(QFileInfo(movie).fileName()));
    if (why) {
        *why = QStringLiteral("%1 could not be written").arg(QFileInfo(path).fileName());
        if (error) *why += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        *why += u'.';
    }
    return false;
}

} // namespace

QString directory() { return Paths::timelinesFolder(); }

QString sidecarPath(const QString& movie) {
    return directory() + u'/' + QFileInfo(movie).fileName() + QStringLiteral(".json");
}

QString url(Companion companion, const QString& movie) {
    return directory() + u'/' + QFileInfo(movie).fileName() +
           (companion == Companion::clean ? QStringLiteral(".clean.mov") : QStringLiteral(".camera.mov"));
}

QStringList companionPaths(const QString& movie) {
    if (QFileInfo(movie).fileName().isEmpty()) return {};
    return {url(Companion::clean, movie), url(Companion::camera, movie)};
}

std::optional<QString> existing(Companion companion, const QString& movie) {
    if (!inHistory(movie)) return std::nullopt;
    const QString path = url(companion, movie);
    if (!SafeFiles::checkRegularFile(path)) return std::nullopt;
    return path;
}

std::optional<RecordingTimeline> load(const QString& movie, QString* why) {
    std::optional<Read> r = read(movie, why);
    if (!r) return std::nullopt;
    return std::move(r->timeline);
}

std::optional<RecordingTimeline> loadSettingAside(const QString& movie) {
    if (!inHistory(movie)) return std::nullopt;
    if (std::optional<Read> r = read(movie)) return std::move(r->timeline);
    const QString path = sidecarPath(movie);
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return std::nullopt;
    const QString aside = path + QStringLiteral(".unreadable");
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        qWarning("Framelux: the unreadable timeline of %s was kept as %s", qPrintable(QFileInfo(movie).fileName()),
                 qPrintable(QFileInfo(aside).fileName()));
    else
        qWarning("Framelux: could not set aside the unreadable timeline of %s", qPrintable(QFileInfo(movie).fileName()));
    return std::nullopt;
}

bool keepsTimeline(const QString& movie) { return inHistory(movie); }

std::optional<QString> save(const RecordingTimeline& timeline, const QString& movie) {
    if (refuseOutsideHistory(movie, "written"))
        return QStringLiteral("%1 is not in the history, which keeps timelines.").arg(QFileInfo(movie).fileName());
    std::string text;
    try {
        text = timeline.encode();
    } catch (const TimelineError& e) {
        qWarning("Framelux: %s (%s)", qPrintable(e.message()), qPrintable(QFileInfo(movie).fileName()));
        return e.message();
    }
    QString why;
    if (writeSidecar(movie, QByteArray::fromRawData(text.data(), qsizetype(text.size())), &why)) return std::nullopt;
    return why;
}

void keep(const QString& file, Companion companion, const QString& movie) {
    if (refuseOutsideHistory(movie, "kept")) return;
    const QFileInfo source(file);
    if (!source.isFile()) {
        qWarning("Framelux: %s is not a file to keep beside %s", qPrintable(file), qPrintable(movie));
        return;
    }
    const QString target = url(companion, movie);
    if (renameOver(file, target)) return;
    // Another file system: a whole copy beside the destination, renamed
    // over it; the source goes only then.
    const QString partial = directory() + QStringLiteral("/.") + QFileInfo(target).fileName() + u'-' +
                            QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
    if (copyToDisk(file, partial) && QFileInfo(partial).size() == source.size() &&
        std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0) {
        QFile::remove(file);
        return;
    }
    QFile::remove(partial);
    qWarning("Framelux: could not keep %s beside %s", qPrintable(file), qPrintable(movie));
}

void removeCompanions(const QString& movie) {
    if (refuseOutsideHistory(movie, "removed")) return;
    for (const QString& path : companionPaths(movie)) QFile::remove(path);
}

void remove(const QString& movie) {
    if (refuseOutsideHistory(movie, "removed")) return;
    const QString sidecar = sidecarPath(movie);
    QFile::remove(sidecar);
    QFile::remove(sidecar + QStringLiteral(".unreadable"));
    removeCompanions(movie);
}

void move(const QString& fromMovie, const QString& toMovie) {
    if (refuseOutsideHistory(fromMovie, "moved") || refuseOutsideHistory(toMovie, "moved")) return;
    if (QFileInfo(fromMovie).fileName() == QFileInfo(toMovie).fileName()) return;
    // What an earlier recording of the new name left goes first.
    remove(toMovie);
    const std::optional<Read> r = read(fromMovie);
    if (!r || !writeSidecar(toMovie, r->bytes)) return;
    for (const Companion c : {Companion::clean, Companion::camera})
        if (const std::optional<QString> path = existing(c, fromMovie)) keep(*path, c, toMovie);
    QFile::remove(sidecarPath(fromMovie));
}

void setFileMovesForTesting(FileMoves moves) { movesSlot() = std::move(moves); }

} // namespace TimelineStore

#pragma once
// The InProgress folder and the markers that name what a recording writes,
// so that the next launch can deliver it when the app ends before the
// recording is in the History. "recovery.json" names the recording under
// way; a recording still being finished when the next one starts keeps its
// marker as "recovery-<UUID>.json".

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class FileLock;

struct RecoveryMarker {
    QString kind;  // "video" or "gif"
    QString path;  // the screen movie or the GIF frame folder
    qint64 fps = 0;

    // {"kind":…,"path":…,"fps":…}: compact, in this order.
    QByteArray encode() const;
    // All three members with their JSON types, in any order; others ignored.
    static std::optional<RecoveryMarker> decode(const QByteArray& bytes);
};

namespace RecoveryFiles {

// Markers are a few hundred bytes; anything larger is not one of ours.
constexpr qint64 kMaxMarkerBytes = 64 << 10;

QString inProgressDir();
// The InProgress folder when recordings may be kept there: a folder of
// ours, or a link to a folder that is ours and private (mode 0700). None
// otherwise, with the reason in one sentence.
std::optional<QString> usableFolder(QString* why = nullptr);
QString markerPath();
// "framelux-<UUID>.mov", "framelux-gif-<UUID>" and "framelux-<UUID>.gif":
// new names for a recording's movie, frame folder and encoded GIF.
QString newMovieName();
QString newFrameFolderName();
QString newGIFName();
// "framelux-recovering-<UUID>.mov": the copy a recovery writes before it
// is delivered. No recording has such a name, so a copy an ended app left
// is never taken for one; the launch removes it.
QString newPartialCopyName();
// A name the recorder gives a recording ("framelux-…" with an upper-case UUID).
bool isRecorderName(const QString& name);
// The marker's path when it is a recorder-named entry directly inside the
// InProgress folder and not a symbolic link; none otherwise.
std::optional<QString> checkedPath(const QString& path);

// Written next to the files, atomically and privately.
void writeMarker(const RecoveryMarker& marker);
// Keeps the marker of a recording still being finished under a name of its
// own, so that the next recording can write "recovery.json".
void setMarkerAside();
// Removes every marker that names `path`.
void removeMarkerOf(const QString& path);
void removeMarker();
// "recovery.json" through the regular-file, size-capped path (never waits
// on a FIFO); none when missing or refused (the reason is logged).
std::optional<QByteArray> readMarker();
// Every marker file: "recovery.json" first, then those set aside.
QStringList markerFiles();
std::optional<QByteArray> readMarkerFile(const QString& file);

// The claim on the InProgress folder (a lock file in the data folder),
// shared by everything in this process that records or recovers: another
// process on the same data folder that holds it is recording, and its
// files are left alone. None when another process holds it.
std::shared_ptr<FileLock> claim();

// The recordings in the InProgress folder: the screen movies and GIF frame
// folders of the recorder's names (isRecorderName; links left out), by
// their path inside the folder's canonical path, oldest first.
QStringList recordings();

// Deletes the recorder's own entries of the InProgress folder (exactly the
// names it gives: "framelux-<UUID>.mov", "framelux-gif-<UUID>", …) except
// the given paths (files still in use); other entries, also others starting
// with "framelux-", and the markers stay. Links are removed, never followed.
// Each removal is logged with what the entry was.
void cleanLeftovers(const QStringList& spare);
// Deletes the copies recoveries left unfinished (newPartialCopyName())
// except the given paths, each removal logged as cleanLeftovers() logs it.
void cleanPartialCopies(const QStringList& spare);
// Removes finished GIFs and movies that earlier versions left in the
// runtime folder (Paths::privateTempFolder()).
void cleanRuntimeLeftovers();

} // namespace RecoveryFiles

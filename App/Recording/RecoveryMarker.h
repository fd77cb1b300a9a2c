#pragma once
// The InProgress folder and the marker "recovery.json" that names what a
// running recording writes, so that the next launch can deliver it when the
// app ends during a recording.

#include <QByteArray>
#include <QString>
#include <optional>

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

QString inProgressDir();
QString markerPath();
// "framelux-<UUID>.mov" and "framelux-gif-<UUID>": new names for a recording.
QString newMovieName();
QString newFrameFolderName();
// A name the recorder gives its files ("framelux-…" with an upper-case UUID).
bool isRecorderName(const QString& name);
// The marker's path when it is a recorder-named entry directly inside the
// InProgress folder and not a symbolic link; none otherwise.
std::optional<QString> checkedPath(const QString& path);

// Written next to the files, atomically (write, then rename).
void writeMarker(const RecoveryMarker& marker);
void removeMarker();
std::optional<QByteArray> readMarker();

// Deletes every entry of the InProgress folder except the marker and the
// given paths (the files of a recording that runs now).
void cleanLeftovers(const QStringList& spare);

} // namespace RecoveryFiles

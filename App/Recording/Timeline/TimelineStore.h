#pragma once
// The Timelines folder: a recording's timeline sidecar and its companion
// movies (the screen without the camera, and the camera alone), named after
// the recording's file name. Only movies in the History folder (their
// folder resolved through links and "..") have these files: for a movie
// anywhere else the paths are still named, but nothing is read or touched.
// Every operation is best effort: failures are logged and swallowed. Any
// thread; blocking, so keep large timelines off the GUI thread.

#include "Recording/Timeline/RecordingTimeline.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace TimelineStore {

enum class Companion { clean, camera };

QString directory();
// "<file name>.json" in the Timelines folder.
QString sidecarPath(const QString& movie);
// "<file name>.clean.mov" or "<file name>.camera.mov" in the Timelines
// folder; the file need not exist.
QString url(Companion companion, const QString& movie);
// Both companion paths, clean first; empty for a path without a file name.
QStringList companionPaths(const QString& movie);
// The companion's path when it is a regular file there.
std::optional<QString> existing(Companion companion, const QString& movie);

// The movie's timeline: none when it has no sidecar or one that is not a
// regular file, is larger than 256 MiB or does not decode (more caption
// lines than RecordingTimeline::maxCaptionLines, say). The one reader of
// sidecars. `why` gets the reason a sidecar that is there was not read.
std::optional<RecordingTimeline> load(const QString& movie, QString* why = nullptr);
// As load(), for a writer about to save a new timeline: a sidecar that is
// there but does not decode is first moved aside to "<name>.json.unreadable"
// (replacing one moved aside before), so what it held is not overwritten.
std::optional<RecordingTimeline> loadSettingAside(const QString& movie);
// Writes the sidecar atomically and privately; a timeline that cannot be
// encoded writes nothing and leaves an earlier sidecar as it was. None on
// success, else why nothing was written (also for a movie outside the
// history, which keeps no sidecar).
std::optional<QString> save(const RecordingTimeline& timeline, const QString& movie);
// Whether the movie is in the History folder, so it can have a sidecar.
bool keepsTimeline(const QString& movie);
// Moves `file` into the Timelines folder as the movie's companion,
// replacing an older one in one rename. Across file systems it is copied
// beside the destination and renamed over it, and the source is deleted
// only after a complete copy.
void keep(const QString& file, Companion companion, const QString& movie);
// Deletes the sidecar (and one set aside as unreadable) and both companion
// movies.
void remove(const QString& movie);
// Deletes both companion movies; the sidecar stays.
void removeCompanions(const QString& movie);
// Hands a recording's sidecar and companions over to its new file name.
// Only a sidecar that decodes moves (its bytes unchanged), and the
// companions follow it; files left under the new name by an earlier
// recording go either way.
void move(const QString& fromMovie, const QString& toMovie);

// Test seam: the rename keep() tries first and the copy it falls back on
// (empty members: the real ones).
struct FileMoves {
    std::function<bool(const QString& from, const QString& to)> rename;
    std::function<bool(const QString& from, const QString& to)> copy;
};
void setFileMovesForTesting(FileMoves moves);

} // namespace TimelineStore

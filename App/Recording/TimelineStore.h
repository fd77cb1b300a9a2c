#pragma once
// The Timelines folder: a recording's timeline sidecar and its companion
// movies, named after the recording's file name.

#include "Recording/RecordingTimeline.h"

#include <QString>
#include <QStringList>

namespace TimelineStore {

enum class Companion { clean, camera };

QString directory();
// "<file name>.json" in the Timelines folder.
QString sidecarPath(const QString& movie);
// The companion movies of a recording: "<file name>.clean.mov" and
// "<file name>.camera.mov".
QStringList companionPaths(const QString& movie);
// Deletes both companion movies, ignoring errors; the sidecar stays.
void removeCompanions(const QString& movie);
// Deletes the sidecar and both companion movies, ignoring errors.
void remove(const QString& movie);
// Hands a recording's sidecar and companions over to its new file name.
// Only a sidecar that reads as JSON moves (its content unchanged, written
// atomically), and the companions follow it; without one, nothing in the
// folder changes. Errors are logged and swallowed.
void move(const QString& fromMovie, const QString& toMovie);

// Writes the movie's sidecar atomically; errors are logged and swallowed.
void save(const RecordingTimeline& timeline, const QString& movie);
// Moves `file` into the Timelines folder as the movie's companion, replacing
// an older one. When it cannot be moved it is copied, and the source is
// deleted only after a complete copy.
void keep(const QString& file, Companion companion, const QString& movie);

} // namespace TimelineStore

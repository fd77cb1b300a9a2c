#pragma once
// The Timelines folder: a recording's timeline sidecar and its companion
// movies, named after the recording's file name.

#include <QString>
#include <QStringList>

namespace TimelineStore {

QString directory();
// The companion movies of a recording: "<file name>.clean.mov" and
// "<file name>.camera.mov".
QStringList companionPaths(const QString& movie);
// Deletes both companion movies, ignoring errors; the sidecar stays.
void removeCompanions(const QString& movie);

} // namespace TimelineStore

#pragma once
// The Projects folder: one editable project document per capture, named
// after the capture's whole file name plus ".framelux".

#include <QSet>
#include <QString>

namespace ProjectStore {

QString directory();
// The project file of a capture (given by its path or file name).
QString projectPath(const QString& capture);
// Whether the capture has a project file.
bool hasProject(const QString& capture);
// Deletes the capture's project file; a missing file or error is ignored.
void removeProject(const QString& capture);
// Deletes every project file whose capture name is not in the set (the
// empty set deletes them all). Errors are ignored.
void pruneOrphans(const QSet<QString>& keepingCaptureNames);

} // namespace ProjectStore

#pragma once
// The Projects folder: one editable project document per capture, named
// after the capture's whole file name plus ".framelux". The only code that
// writes, tests, deletes and prunes files there. Nothing here reports
// errors to the user.

#include <QSet>
#include <QString>
#include <optional>

struct ProjectDocument;

namespace ProjectStore {

QString directory();
// The project file of a capture (given by its path or file name).
QString projectPath(const QString& capture);
// Writes the document as the capture's project, replacing any earlier one
// atomically. The project file, or none when the folder, the encoding or
// the write failed (an earlier project then stays as it was).
std::optional<QString> save(const ProjectDocument& document, const QString& capture);
// Writes encoded document bytes as the capture's project (the same as
// save() for callers that encoded off the GUI thread).
std::optional<QString> saveEncoded(const QByteArray& bytes, const QString& capture);
// Whether anything exists at the capture's project path.
bool hasProject(const QString& capture);
// Deletes the capture's project file; a missing file or error is ignored.
void removeProject(const QString& capture);
// Deletes every project file (extension "framelux" in any case, hidden
// entries skipped) whose capture name is not in the set; the empty set
// deletes them all. Errors are ignored.
void pruneOrphans(const QSet<QString>& keepingCaptureNames);
// Whether the file lies directly in the Projects folder (compared by
// canonical folder, not by a prefix of the path).
bool isStoredProject(const QString& path);

} // namespace ProjectStore

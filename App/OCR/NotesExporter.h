#pragma once
// Keeps extracted text as a note. This desktop has no notes application to
// hand it to, so the text goes to a .txt file in the save folder instead and
// a toast names the file.

#include <QDateTime>
#include <QString>
#include <optional>

namespace NotesExporter {

// Writes text to a free .txt name in the save folder (made when missing) and
// toasts what happened: "Saved as <name>", or why nothing was saved. Returns
// the path written, empty when the write failed; `told` gets the toast's
// text, for callers that tell it too.
QString save(const QString& text, QString* told = nullptr);

// The sentence that tells where the text went: "Saved as <name>".
QString savedMessage(const QString& path);
// The sentence for a failed write, with the system's reason.
QString failedMessage(const QString& why);

// The name the text windows give a text file made at date: the file-name
// template with no app or window.
QString textFileName(const QDateTime& date);

// path itself when nothing exists there, else "stem (n).ext" in the same
// folder for the first free n from 2 on.
QString freePath(const QString& path);

// Writes text as UTF-8, atomically; the reason when that failed.
std::optional<QString> writeText(const QString& path, const QString& text);

} // namespace NotesExporter

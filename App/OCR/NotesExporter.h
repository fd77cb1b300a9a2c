#pragma once
// Keeps extracted text as a note. This desktop has no notes application to
// hand it to, so the text goes to a .txt file in the save folder instead and
// a toast names the file.

#include <QDateTime>
#include <QString>

namespace NotesExporter {

// Writes text to a free .txt name in the save folder and toasts what
// happened ("Saved as <name>"). A failing write is not reported. Returns the
// path it chose, for callers that tell it too.
QString save(const QString& text);

// The sentence that tells where the text went: "Saved as <name>".
QString savedMessage(const QString& path);

// The name the text windows give a text file made at date: the file-name
// template with no app or window.
QString textFileName(const QDateTime& date);

// path itself when nothing exists there, else "stem (n).ext" in the same
// folder for the first free n from 2 on.
QString freePath(const QString& path);

// Writes text as UTF-8, atomically; false when that failed.
bool writeText(const QString& path, const QString& text);

} // namespace NotesExporter

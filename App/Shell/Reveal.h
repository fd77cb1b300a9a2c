#pragma once
// Shows files selected in the user's file manager, and opens files, folders
// and web pages in the desktop's programs for them. A failure says so in a
// toast: nothing is ever left to happen silently.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace Reveal {
// Selects the file in the file manager, or opens its folder when no file
// manager answers the standard request. Returns at once.
void inFileManager(const QString& path);
// Selects all the files in one request (the first file's folder opens when
// no file manager answers). Nothing happens for an empty list.
void inFileManager(const QStringList& paths);
// Opens the address in the desktop's program for it; when none takes it,
// the toast "Couldn't open <what>: <why>". Returns at once.
void open(const QUrl& url, const QString& what);

// The same two, awaited by a caller that reports the outcome itself (an
// agent's call): none once a program took it, else why not, one plain
// phrase. The failure's toast is shown all the same.
QCoro::Task<std::optional<QString>> showInFileManager(QStringList paths);
QCoro::Task<std::optional<QString>> openAwaited(QUrl url, QString what);
} // namespace Reveal

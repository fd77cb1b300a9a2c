#pragma once
// Shows files selected in the user's file manager.

#include <QString>
#include <QStringList>

namespace Reveal {
// Selects the file in the file manager, or opens its folder when no file
// manager answers the standard request. Returns at once.
void inFileManager(const QString& path);
// Selects all the files in one request (the first file's folder opens when
// no file manager answers). Nothing happens for an empty list.
void inFileManager(const QStringList& paths);
} // namespace Reveal

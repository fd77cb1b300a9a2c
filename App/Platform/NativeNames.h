#pragma once
// File names are bytes; Qt's file classes take QStrings, which hold only
// names valid in the file-name encoding (UTF-8). A name handed to the app
// in another encoding (Latin-1 from an old disk) is reached through a link
// with a readable name instead.

#include <QByteArray>
#include <QString>

namespace NativeNames {

// A path through which Qt's file classes reach the file of this native
// name: the name itself when it survives the trip through a QString; else,
// for an absolute path, a symbolic link with a readable name in a new folder
// inside Paths::privateTempFolder() that leads to the file.
QString toPath(const QByteArray& name);

} // namespace NativeNames

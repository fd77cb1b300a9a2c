#pragma once
// Where Framelux keeps its files. The data folder is
// $XDG_DATA_HOME/Framelux (default ~/.local/share/Framelux); settings live
// in $XDG_CONFIG_HOME/Framelux. Folders are created on first use; the data
// folder and the folders in it are private to the user (0700).

#include <QString>

namespace Paths {

QString home();
QString dataFolder();        // the application's own folder
QString historyFolder();     // capture files
QString projectsFolder();    // editable project documents
QString timelinesFolder();   // recording timeline sidecars
QString inProgressFolder();  // recordings being written
QString crashesFolder();     // crash reports
QString configFolder();
QString defaultsFile();
// A private per-user folder for temporary files (mode 0700, checked to be
// ours): $XDG_RUNTIME_DIR/framelux when that is usable, else a folder in the
// system temp location named after the user id.
QString privateTempFolder();
// A new unique folder inside privateTempFolder() whose name starts with
// the given prefix (for example "framelux-share").
QString makeTempFolder(const QString& prefix);
// Big temporary media (exports, levelled sound, burned-in camera, GIF
// frames): a private folder inside the data folder, on the same file system
// as History (a finished file moves there without a copy) and never in the
// small RAM runtime folder. privateTempFolder() when it cannot be made ours.
QString mediaTempFolder();
// Removes what an earlier run left in mediaTempFolder() (at launch).
void clearMediaTempFolder();
// The folder holding this executable (framelux, framelux-mcp and
// framelux-share sit side by side).
QString binFolder();
// The user's Desktop folder (XDG user dirs), "~/Desktop" when unknown.
QString desktopFolder();

// Makes sure a folder exists with mode 0700, is a real directory (not a
// symbolic link) and is owned by the current user.
bool ensurePrivateFolder(const QString& path);

} // namespace Paths

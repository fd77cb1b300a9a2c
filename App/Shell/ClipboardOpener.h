#pragma once
// The one place that decides which editor opens a file (by its extension)
// and that turns clipboard contents into a new annotation document. Used by
// the open-file and open-clipboard links, the tray menu, the "open with"
// entry and the agent tools.

#include <QCoroTask>
#include <QString>
#include <QUrl>

class QImage;
class QMimeData;

namespace ClipboardOpener {

// Opens a file in the editor its extension calls for; whether one opened.
// An image file that cannot be read shows "Could not read <name>". Only
// regular files are opened, checked without blocking: a FIFO or device
// named like an image is refused at once.
bool open(const QString& filePath);
// The same, with the file checked and read on a worker thread: for paths
// that come from links and file hand-offs, which can be anywhere.
QCoro::Task<bool> openInBackground(QString filePath);
// Opens the file a local file: URL names (see localFile); false for any other URL.
bool open(const QUrl& fileUrl);
// The path a file: URL names on this machine, or empty: its host must be
// empty or "localhost". QUrl::isLocalFile takes any host, and the path of
// a file on another machine ("file://host/x") names some other file here.
QString localFile(const QUrl& url);
// The files on the clipboard, else its first image.
bool openClipboard();

// Opens every local file on the data in order (all are tried); whether any opened.
bool openFiles(const QMimeData& data);
// The data's image as a new annotation document (at one point per pixel).
bool openImage(const QMimeData& data);
bool openImage(QImage image);

} // namespace ClipboardOpener

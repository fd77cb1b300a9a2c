#pragma once
// Opening and copying one capture file from the main window's pages: a
// movie goes to the video editor, a GIF to the desktop's default app, and
// an image (or PDF) to a new editor window, through its project when it
// has one. Files are read and decoded off the GUI thread; FIFOs, devices
// and folders are never opened.

#include <QCoroTask>
#include <QString>

namespace CaptureOpener {
// Opens the capture; an unreadable file opens nothing and says nothing.
QCoro::Task<> open(QString path);
// Puts the capture on the clipboard: an image as itself, anything else (or
// an image that does not decode) as the file. A file that is gone leaves
// the clipboard as it was and says it could not be read.
QCoro::Task<> copy(QString path);
} // namespace CaptureOpener

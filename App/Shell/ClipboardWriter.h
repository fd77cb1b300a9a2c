#pragma once
// The one way images go onto the clipboard. An image goes as PNG bytes made
// once, off the GUI thread (or an image file's own bytes), which every paste
// receives as they are; large pastes are served in pieces the display
// server moves quickly. Readers in this process get the image itself.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

class QMimeData;

namespace ClipboardWriter {

// Replaces the clipboard's contents with data, which it takes. False when
// this process could not take the clipboard (on X11 the owner serves every
// paste, so it must be us).
bool put(QMimeData* data);

// Clipboard contents for an image: png as "image/png", and the image for
// readers in this process and for other image formats (decoded from png
// when first asked for, when not given).
QMimeData* imageData(QByteArray png, QImage image = QImage());

// The image as PNG, made off the GUI thread, then put: the bytes of file
// when that is a PNG file of the image's size (the capture's own file),
// else the image encoded. False when it could not be encoded or the
// clipboard could not be taken.
QCoro::Task<bool> putImage(QImage image, QString file = QString());

// An image file: its own bytes when it is a PNG, else its first image
// encoded as PNG, read off the GUI thread. False, with the clipboard left
// as it was, when the file does not read as an image; false too when the
// clipboard could not be taken.
QCoro::Task<bool> putImageFile(QString path);

} // namespace ClipboardWriter

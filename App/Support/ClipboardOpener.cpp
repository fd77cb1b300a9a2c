#include "Support/ClipboardOpener.h"

#include "Editor/EditorWindowController.h"
#include "Recording/VideoEditorWindow.h"
#include "Support/Toast.h"
#include "Support/Usage.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

namespace {

const QStringList kImageExtensions{"png", "jpg", "jpeg", "gif", "heic", "heif", "tiff", "bmp", "webp"};
const QStringList kMovieExtensions{"mp4", "mov", "m4v"};

QImage readImage(const QString& path) {
    QImageReader reader(path);
    // The contents decide, not the name: a mislabelled file still opens.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

namespace ClipboardOpener {

bool openImage(QImage image) {
    if (image.isNull()) return false;
    Usage::count(QStringLiteral("editor.open"));
    image.setDevicePixelRatio(1.0);
    EditorWindowController::presentImage(image);
    return true;
}

bool openImage(const QMimeData& data) {
    if (!data.hasImage()) return false;
    return openImage(qvariant_cast<QImage>(data.imageData()));
}

bool open(const QString& filePath) {
    const QString ext = QFileInfo(filePath).suffix().toLower();
    if (ext == QLatin1String("framelux")) return EditorWindowController::openProject(filePath);
    if (kImageExtensions.contains(ext)) {
        if (openImage(readImage(filePath))) return true;
        Toast::show(QStringLiteral("Could not read ") + QFileInfo(filePath).fileName(), 2.2);
        return false;
    }
    if (kMovieExtensions.contains(ext)) {
        VideoEditorWindowController::open(filePath);
        return true;
    }
    return false;
}

bool open(const QUrl& fileUrl) { return fileUrl.isLocalFile() && open(fileUrl.toLocalFile()); }

bool openFiles(const QMimeData& data) {
    bool opened = false;
    // Only local files: a web address on the clipboard is never fetched.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && open(url)) opened = true;
    return opened;
}

bool openClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data && openFiles(*data)) return true;
    if (data && openImage(*data)) return true;
    Toast::show(QStringLiteral("Clipboard has no image or file to open"), 2.2);
    return false;
}

} // namespace ClipboardOpener

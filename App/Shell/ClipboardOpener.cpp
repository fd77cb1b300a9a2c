#include "Shell/ClipboardOpener.h"

#include "Formats/ImageUtils.h"
#include "Formats/OpenableFiles.h"

#include "Platform/HeifReader.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"

#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QBuffer>

namespace ClipboardOpener {
bool openImage(QImage image);
}
using ClipboardOpener::openImage;

namespace {

// Image files larger than this are not read into memory.
constexpr qint64 kMaxImageFileBytes = qint64(1) << 30;

enum class Route { none, project, image, movie };

Route routeOf(const QString& filePath) {
    switch (OpenableFiles::kindOf(QFileInfo(filePath).fileName().toStdString())) {
    case OpenableFiles::Kind::project: return Route::project;
    case OpenableFiles::Kind::image: return Route::image;
    case OpenableFiles::Kind::movie: return Route::movie;
    case OpenableFiles::Kind::none: break;
    }
    return Route::none;
}

// Reads and decodes an image file; blocking, thread-safe. Only a regular
// file is read, and opening it never waits (a FIFO or device is refused).
// A picture larger than the app decodes is refused by the size it declares,
// and *tooLarge says so.
QImage readImage(const QString& path, std::optional<QString>* tooLarge) {
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, kMaxImageFileBytes);
    if (!bytes) return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The contents decide, not the name: a mislabelled file still opens.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (const QSize declared = reader.size(); declared.isValid() && (*tooLarge = ImageUtils::tooLarge(declared)))
        return {};
    QImage image = reader.read();
    // HEIC has no Qt reader here; the file was just found to be a regular one.
    if (image.isNull() && HeifReader::looksLikeHeif(path)) image = HeifReader::read(path);
    return image;
}

void couldNotRead(const QString& filePath, const std::optional<QString>& tooLarge) {
    const QString name = QFileInfo(filePath).fileName();
    if (tooLarge) Toast::show(name + QStringLiteral(" is ") + *tooLarge, 2.2);
    else Toast::show(QStringLiteral("Could not read ") + name, 2.2);
}

// What a worker found out about a file before it is presented.
struct Checked {
    QImage image;
    std::optional<QString> tooLarge; // why the image was not decoded
    bool regular = false;
};

// Hands a checked file to its editor.
bool present(Route route, const QString& filePath, const Checked& c) {
    switch (route) {
    case Route::project: return EditorWindowController::openProject(filePath);
    case Route::image:
        if (openImage(c.image)) return true;
        couldNotRead(filePath, c.tooLarge);
        return false;
    case Route::movie: VideoEditorWindowController::open(filePath); return true;
    case Route::none: return false;
    }
    return false;
}

Checked check(Route route, const QString& filePath) {
    Checked c;
    if (route == Route::image) c.image = readImage(filePath, &c.tooLarge);
    else c.regular = route != Route::none && SafeFiles::checkRegularFile(filePath);
    return c;
}

} // namespace

namespace ClipboardOpener {

bool openImage(QImage image) {
    if (image.isNull()) return false;
    Usage::count(QStringLiteral("editor.open"));
    image.setDevicePixelRatio(1.0);
    EditorWindowController::present(std::make_shared<EditorModel>(image, 1.0));
    return true;
}

bool openImage(const QMimeData& data) {
    if (!data.hasImage()) return false;
    return openImage(qvariant_cast<QImage>(data.imageData()));
}

bool open(const QString& filePath) {
    const Route route = routeOf(filePath);
    const Checked c = check(route, filePath);
    if (route != Route::image && !c.regular) return false;
    return present(route, filePath, c);
}

QCoro::Task<bool> openInBackground(QString filePath) {
    const Route route = routeOf(filePath);
    if (route == Route::none) co_return false;
    auto job = [route, filePath] { return check(route, filePath); };
    QCoro::Task<Checked> checking = runBlocking(std::move(job));
    const Checked c = co_await std::move(checking);
    if (route != Route::image && !c.regular) co_return false;
    // The path as it was handed over, once it is known to open.
    if (route == Route::image ? !c.image.isNull() : c.regular) qInfo("Framelux: open file %s", qPrintable(filePath));
    co_return present(route, filePath, c);
}

QString localFile(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
    QUrl here = url;
    here.setHost(QString());
    return here.toLocalFile();
}

bool open(const QUrl& fileUrl) {
    const QString path = localFile(fileUrl);
    return !path.isEmpty() && open(path);
}

bool openFiles(const QMimeData& data) {
    bool opened = false;
    // Only local files: a web address on the clipboard is never fetched.
    for (const QUrl& url : data.urls())
        if (open(url)) opened = true;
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

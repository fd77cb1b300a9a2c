#include "Shell/ClipboardWriter.h"

#include "Platform/ClipboardServing.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"
#include "Formats/ImageUtils.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <optional>

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kQtImage = QStringLiteral("application/x-qt-image");

// The largest image file copied as image data.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// PNG bytes with the image they hold, decoded only when a reader asks.
class ImageMimeData final : public QMimeData {
public:
    ImageMimeData(QByteArray png, QImage image) : m_image(std::move(image)) { setData(kPng, png); }

    bool hasFormat(const QString& type) const override { return type == kQtImage || QMimeData::hasFormat(type); }
    QStringList formats() const override { return QMimeData::formats() << kQtImage; }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (type != kQtImage) return QMimeData::retrieveData(type, preferred);
        if (m_image.isNull()) m_image = QImage::fromData(data(kPng), "PNG");
        return m_image;
    }

private:
    mutable QImage m_image;
};

// The bytes of a .png file whose header reads as PNG (of the given size,
// when one is given); none otherwise. The header is enough: decoding a 4K
// image only to hand on the same bytes would double the time to the
// clipboard.
std::optional<QByteArray> pngFileBytes(const QString& path, QSize size = QSize()) {
    if (QFileInfo(path).suffix().compare(u"png", Qt::CaseInsensitive) != 0) return std::nullopt;
    std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, kMaxFileBytes);
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes || !bytes->startsWith(signature)) return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    if (!reader.canRead() || !reader.size().isValid() || (size.isValid() && reader.size() != size)) return std::nullopt;
    // Pixels past the readers' allocation limit decode nowhere here: no
    // image anyone could paste.
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limitBytes > 0 && qint64(reader.size().width()) * reader.size().height() * 4 > limitBytes) return std::nullopt;
    return bytes;
}

// The PNG bytes of an image file (see putImageFile); none when it does not
// read as an image.
std::optional<QByteArray> filePng(const QString& path) {
    if (std::optional<QByteArray> bytes = pngFileBytes(path)) return bytes;
    const std::optional<QImage> decoded = ImageUtils::readImage(path);
    if (!decoded || decoded->isNull()) return std::nullopt;
    return ImageUtils::pngData(*decoded);
}

} // namespace

bool ClipboardWriter::put(QMimeData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        delete data;
        return false;
    }
    ClipboardServing::install();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

QMimeData* ClipboardWriter::imageData(QByteArray png, QImage image) {
    return new ImageMimeData(std::move(png), std::move(image));
}

QCoro::Task<bool> ClipboardWriter::putImage(QImage image, QString file) {
    auto encoding = runBlocking([image, file]() -> std::optional<QByteArray> {
        if (!file.isEmpty())
            if (std::optional<QByteArray> bytes = pngFileBytes(file, image.size())) return bytes;
        return ImageUtils::pngData(image);
    });
    const std::optional<QByteArray> png = co_await std::move(encoding);
    if (!png) co_return false;
    co_return put(imageData(*png, image));
}

QCoro::Task<bool> ClipboardWriter::putImageFile(QString path) {
    auto reading = runBlocking([path] { return filePng(path); });
    const std::optional<QByteArray> png = co_await std::move(reading);
    if (!png) co_return false;
    co_return put(imageData(*png));
}

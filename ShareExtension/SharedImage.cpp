#include "SharedImage.h"

#include "ShareInbox.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace SharedImage {

namespace {
// The most memory one decoded image may take, in MiB.
constexpr int kAllocationLimitMiB = 1024;
} // namespace

std::optional<std::string> write(const std::string& bytes, ShareInbox& inbox, std::string* error) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = "the piped data is not an image Framelux can read (" + reader.errorString().toStdString() + ")";
        return std::nullopt;
    }
    return inbox.write("Shared " + ShareNames::uuid() + ".png",
                       [&image](int fd, std::string* e) {
                           QFile file;
                           if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
                               *e = "cannot write the image: " + file.errorString().toStdString();
                               return false;
                           }
                           QImageWriter writer(&file, "png");
                           const bool ok = writer.write(image) && file.flush();
                           if (!ok) *e = "cannot write the image: " + writer.errorString().toStdString();
                           return ok;
                       },
                       error);
}

} // namespace SharedImage

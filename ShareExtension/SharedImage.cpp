#include "SharedImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace SharedImage {

namespace {
// The most memory one decoded image may take, in MiB.
constexpr int kAllocationLimitMiB = 1024;
} // namespace

bool toPng(const std::string& bytes, std::string* png, std::string* error) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = "the piped data is not an image Framelux can read (" + reader.errorString().toStdString() + ")";
        return false;
    }
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "png");
    if (!writer.write(image)) {
        *error = "cannot encode the image: " + writer.errorString().toStdString();
        return false;
    }
    png->assign(out.constData(), size_t(out.size()));
    return true;
}

} // namespace SharedImage

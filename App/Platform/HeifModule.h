#pragma once
// What the HEIF module (Engines::Module::heif, on libheif) does for
// HeifReader and HeifWriter.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class HeifModule {
public:
    // Whether the first bytes of a file name a HEIF brand libheif reads.
    virtual bool supportedHead(const QByteArray& head) = 0;
    virtual std::optional<QSize> size(const QString& path) = 0;
    virtual QImage read(const QString& path, QSize maxSize, qint64 maxDecodedBytes) = 0;
    virtual bool canEncode() = 0;
    // `pixels`: Format_RGB888 or Format_RGBA8888.
    virtual std::optional<QByteArray> encode(const QImage& pixels, int quality, const QByteArray& icc) = 0;

protected:
    ~HeifModule() = default;
};

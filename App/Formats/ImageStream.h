#pragma once
// Image file data handed on piece by piece as it is made, so that a file
// can be written while the rest of it is still being encoded.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace ImageUtils {

// ImageUtils::data and pngData, also handed to `sink` piece by piece: a PNG
// strip by strip as they are deflated (in order, one piece at a time, from
// the encoding threads), the other formats whole at the end.
std::optional<QByteArray> data(const QImage& image, const QString& format,
                               const std::function<void(QByteArrayView)>& sink);
std::optional<QByteArray> pngData(const QImage& image, const std::function<void(QByteArrayView)>& sink);
// The PNG file of pngData handed to `put` in order, piece by piece; false
// when it cannot be made.
bool emitPNG(const QImage& image, const std::function<void(QByteArrayView)>& put);

} // namespace ImageUtils

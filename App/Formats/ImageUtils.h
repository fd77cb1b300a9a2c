#pragma once
// The one place where bitmaps become file data, and the small pixel
// transforms several parts of the app share. Every image a transform makes
// is ARGB32 premultiplied in sRGB.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

class QScreen;

namespace ImageUtils {

// Whether images can be written in a format token: "png", "jpg", "heic",
// "webp" (exact, case-sensitive).
bool canEncode(const QString& format);
// The file-dialog name filters of the formats images can be written in
// ("PNG Image (*.png)"), the filter of `first` first.
QStringList saveNameFilters(const QString& first);
// The format a file name's extension asks for, when images can be written
// in it ("shot.JPEG" gives "jpg"); none otherwise.
std::optional<QString> formatOfFileName(const QString& name);

// File data in the format, with the user's colour-space and quality
// settings. heic and webp fall back to PNG where their encoder is missing or
// fails; other unknown tokens give PNG. None only when the last encoder fails.
// Encoding a large image takes a while: call it off the GUI thread.
std::optional<QByteArray> data(const QImage& image, const QString& format);
std::optional<QByteArray> pngData(const QImage& image);
std::optional<QByteArray> jpegData(const QImage& image, double quality);
std::optional<QByteArray> heicData(const QImage& image, double quality);
std::optional<QByteArray> webpData(const QImage& image, double quality);

// The first image of a file (an animation's first frame; HEIC through
// libheif), refused past the reader's allocation limit. None when the file
// holds no readable image.
std::optional<QImage> readImage(const QString& path);
// The pixel size the file's first image declares, read without decoding
// the pixels; none when the file declares none.
std::optional<QSize> imageSize(const QString& path);
// The most pixels a picture read from a file may have: 1 GiB at four bytes
// a pixel (the form pictures are worked on in), as the editor allows. Fixed:
// Qt's own allocation limit is one setting for the whole process.
inline constexpr qint64 maxDecodedPixels = qint64(1) << 28;
// Why a picture of this size is not decoded: "too large (30000 × 30000; at
// most 67.1 megapixels)"; none when it is within maxDecodedPixels().
std::optional<QString> tooLarge(QSize size);
// The same for the size a file declares; none when it declares none.
std::optional<QString> tooLarge(const QString& path);

// Whether every pixel is fully opaque (at once for formats without alpha).
bool isOpaque(const QImage& image);
// The same pixels read as another format of the same layout (RGB32 for
// opaque ARGB32 pixels), kept alive by a reference rather than copied.
QImage sharedAs(const QImage& image, QImage::Format format);

// The image itself when it is already sRGB (or untagged), else a copy
// converted to sRGB.
QImage convertedToSRGB(const QImage& image);

// Stretched to the size truncated to whole pixels, at least 1 x 1.
QImage scaled(const QImage& image, QSizeF size);

// Square blocks of max(scale, 6) pixels, the grid anchored at the origin.
std::optional<QImage> pixelate(const QImage& image, double scale);

// Gaussian blur whose edges repeat outward instead of fading.
std::optional<QImage> gaussianBlur(const QImage& image, double radius);

// A display's height in points and the strip at its top that a camera
// housing covers.
struct ScreenInsets {
    double frameHeight = 0;
    double topInset = 0;
};
// What this desktop reports for a screen: displays here report no housing.
std::optional<ScreenInsets> insetsOf(const QScreen* screen);
// A full-display capture without the rows under the camera housing (when
// cropNotch is on and the screen has one).
QImage croppingNotch(const QImage& image, const std::optional<ScreenInsets>& screen);

// A window capture on a transparent canvas with a soft shadow below it:
// 48 x scale pixels of margin on every side.
QImage withDropShadow(const QImage& image, double scale);

std::optional<QImage> rotated90(const QImage& image, bool clockwise);
std::optional<QImage> flipped(const QImage& image, bool horizontal);

} // namespace ImageUtils

#pragma once
// One Quick Access entry: a still image, a screen recording or a GIF.
//
// An item lives as long as its panel and then on in the restore list, so it
// never holds the full capture: only the file and a picture small enough
// for the panel. Actions that need the pixels read them back from the file.

#include <QImage>
#include <QString>

struct QAItem {
    enum class Kind { image, video, gif };

    Kind kind = Kind::image;
    double scale = 1;    // image items: pixels per point
    QSize pixelSize;     // image items: the capture's size in pixels
    QString fileURL;     // path of the capture's file, normally in the History folder
    QImage thumbnail;    // what the panel shows first and sizes itself by; null for none

    // The largest thumbnail kept, in pixels: the large panel at twice its size.
    static constexpr QSize maxThumbnailPixels{760, 520};

    // An image item for a capture stored at file; only a thumbnail of the
    // image is kept.
    static QAItem makeImage(const QImage& image, double scale, QString file);
    // The image itself when it fits in maxThumbnailPixels, else a smooth copy
    // scaled down to fit; the device pixel ratio is kept.
    static QImage thumbnailOf(const QImage& image);

    // The image's size in points.
    QSizeF pointSize() const { return QSizeF(pixelSize.width() / scale, pixelSize.height() / scale); }
    // The capture read back from its file, with its scale as device pixel
    // ratio so it copies and pins at its point size; null when unreadable.
    QImage loadImage() const;
};

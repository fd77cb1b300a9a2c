#pragma once
// One Quick Access entry: a still image, a screen recording or a GIF.

#include <QImage>
#include <QString>

struct QAItem {
    enum class Kind { image, video, gif };

    Kind kind = Kind::image;
    QImage image;        // image items: the captured bitmap
    double scale = 1;    // image items: pixels per point
    QString fileURL;     // path of the capture's file, normally in the History folder
    QImage thumbnail;    // what the panel shows first and sizes itself by; null for none

    static QAItem makeImage(QImage image, double scale, QString file, QImage thumbnail) {
        return {Kind::image, std::move(image), scale > 0 ? scale : 1, std::move(file), std::move(thumbnail)};
    }
    // The image's size in points.
    QSizeF pointSize() const { return QSizeF(image.width() / scale, image.height() / scale); }
    // The image with its scale as device pixel ratio, so it copies and pins at its point size.
    QImage imageAtScale() const {
        QImage copy = image;
        copy.setDevicePixelRatio(scale);
        return copy;
    }
};

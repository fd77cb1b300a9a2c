#pragma once
// Pictures with known subjects for the cut-out: textured shapes and a drawn
// figure over flat, gradient, noisy or busy backgrounds, one or two
// subjects, or none. Each comes with its true mask. Shared by the cut-out's
// tests and its benchmark.

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace CutOutScenes {

enum class Backdrop { flat, gradient, noisy, busy };
enum class Subject { texturedShape, figure, twoShapes, none };

struct Scene {
    QString name;
    QImage image;     // ARGB32 premultiplied, opaque
    QImage truth;     // Grayscale8: 255 on the subjects
    QRect extent;     // the subjects' bounding box
    int subjects = 0;
};

Scene make(Backdrop backdrop, Subject subject, QSize size = QSize(800, 600), quint32 seed = 1);
QString name(Backdrop backdrop);

// Intersection over union of a mask (alpha > 127) and the truth.
double iou(const QImage& alphaOrMask, const QImage& truth);

} // namespace CutOutScenes

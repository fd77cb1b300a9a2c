#pragma once
// Finds faces seen from the front in a picture: OpenCV's Haar cascade
// (haarcascade_frontalface_alt2.xml of the opencv-data package) on a small
// grey copy. Faces turned away, tilted or half hidden are missed, and so
// are faces under an eighth of the picture's shorter side.

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace FaceDetector {

// The width the picture is brought down to before looking (never enlarged).
constexpr int kWorkingWidth = 320;

// The faces in `picture`, in its pixels, largest first; none when there is
// no face, the picture is empty or the cascade cannot be loaded (that is
// said once in the log). Blocking; safe on many threads at once.
std::vector<QRect> faces(const QImage& picture);

// Where the cascade is read from.
QString cascadePath();

} // namespace FaceDetector

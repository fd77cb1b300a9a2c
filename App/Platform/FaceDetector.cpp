#include "Platform/FaceDetector.h"

#include "Platform/Engines.h"
#include "Platform/Error.h"
#include "Platform/VisionModule.h"

namespace FaceDetector {

QString cascadePath() {
    return QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
}

std::vector<QRect> faces(const QImage& picture) {
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8) return {};
    try {
        return Engines::get<VisionModule>(Engines::Module::vision).faces(picture, cascadePath());
    } catch (const AppError&) {
        return {}; // no module: no face finder (the loader said why)
    }
}

} // namespace FaceDetector

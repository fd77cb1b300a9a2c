#pragma once
// What the image-analysis module (Engines::Module::vision, on OpenCV's
// saliency, edge-aware filter and object detection) does for SubjectMasker
// and FaceDetector.

#include "Platform/SubjectMasker.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class VisionModule {
public:
    // SubjectMasker::find's work; throws AppError.
    virtual std::optional<SubjectMask> findSubjects(const QImage& image) = 0;
    // FaceDetector::faces's work with the cascade at `cascade`.
    virtual std::vector<QRect> faces(const QImage& picture, const QString& cascade) = 0;

protected:
    ~VisionModule() = default;
};

// The module's two halves (SubjectMaskerOpenCV.cpp, FaceDetectorOpenCV.cpp).
namespace VisionOpenCV {
std::optional<SubjectMask> findSubjects(const QImage& image);
std::vector<QRect> faces(const QImage& picture, const QString& cascade);
} // namespace VisionOpenCV

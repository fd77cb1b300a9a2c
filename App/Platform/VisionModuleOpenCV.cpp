// The image-analysis module's entry.

#include "Platform/Engines.h"
#include "Platform/VisionModule.h"

namespace {

class OpenCVVision final : public VisionModule {
public:
    std::optional<SubjectMask> findSubjects(const QImage& image) override { return VisionOpenCV::findSubjects(image); }
    std::vector<QRect> faces(const QImage& picture, const QString& cascade) override {
        return VisionOpenCV::faces(picture, cascade);
    }
};

} // namespace

FRAMELUX_MODULE_ENTRY(OpenCVVision)

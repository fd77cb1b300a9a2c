#include "Editor/BackgroundRemover.h"

#include "Platform/SubjectMasker.h"
#include "Platform/Task.h"

#include <QColorSpace>

namespace BackgroundRemover {

QString description(Failure failure) {
    switch (failure) {
    case Failure::noSubject:
        return QStringLiteral(
            "No clear subject found. Background removal works best on photos of people, products or objects.");
    case Failure::failed: return QStringLiteral("Background removal failed.");
    }
    return {};
}

Error::Error(Failure failure)
    : AppError(QStringLiteral("com.tarnwick.framelux.cutout"), failure == Failure::noSubject ? 1 : 2,
               description(failure)),
      m_failure(failure) {}

CutOut cutOutBlocking(const QImage& image, bool cropToSubject) {
    // The subjects' mask (the analysis's own errors pass through).
    const std::optional<SubjectMask> mask = SubjectMasker::find(image);
    if (!mask || mask->subjects < 1) throw Error(Failure::noSubject);
    if (mask->alpha.size() != image.size()) throw Error(Failure::failed);

    // The picture, or the subjects' box of it, as 8-bit RGBA in sRGB.
    const QRect region = cropToSubject ? mask->extent.intersected(image.rect()) : image.rect();
    if (region.isEmpty()) throw Error(Failure::noSubject);
    QImage out = (region == image.rect() ? image : image.copy(region)).convertToFormat(QImage::Format_RGBA8888);
    if (out.isNull() || out.size() != region.size()) throw Error(Failure::failed);
    if (out.colorSpace().isValid() && out.colorSpace() != QColorSpace(QColorSpace::SRgb))
        out.convertToColorSpace(QColorSpace::SRgb);
    out.setColorSpace(QColorSpace::SRgb);
    out.setDevicePixelRatio(image.devicePixelRatio());

    // Transparent outside the subjects.
    for (int y = 0; y < out.height(); ++y) {
        uchar* px = out.scanLine(y);
        const uchar* m = mask->alpha.constScanLine(y + region.top()) + region.left();
        for (int x = 0; x < out.width(); ++x, px += 4) px[3] = uchar((px[3] * m[x] + 127) / 255);
    }
    return {out, mask->subjects};
}

QCoro::Task<CutOut> cutOut(QImage image, bool cropToSubject) {
    // Awaited tasks are bound to names: g++ 12 destroys temporaries of a
    // co_await expression twice.
    auto cutting = runBlocking([image, cropToSubject] { return cutOutBlocking(image, cropToSubject); });
    CutOut result = co_await std::move(cutting);
    co_return result;
}

} // namespace BackgroundRemover

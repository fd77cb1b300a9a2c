#include "Platform/SubjectMasker.h"

#include "Platform/Engines.h"
#include "Platform/VisionModule.h"

#include <QMutex>

namespace {

QMutex g_maskerMutex;
SubjectMasker::Masker g_masker;

} // namespace

std::optional<SubjectMask> SubjectMasker::find(const QImage& image) {
    Masker masker;
    {
        QMutexLocker lock(&g_maskerMutex);
        masker = g_masker;
    }
    if (masker) return masker(image);
    return Engines::get<VisionModule>(Engines::Module::vision).findSubjects(image);
}

void SubjectMasker::setMasker(Masker masker) {
    QMutexLocker lock(&g_maskerMutex);
    g_masker = std::move(masker);
}

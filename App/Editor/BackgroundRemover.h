#pragma once
// Subject cut-out: lifts the foreground subjects out of a picture and makes
// everything else transparent. Used by the editor's "remove background"
// command and by the agent image tools.

#include "Platform/Error.h"

#include <QCoroTask>
#include <QImage>

namespace BackgroundRemover {

enum class Failure { noSubject, failed };

// The sentence shown for a failure.
QString description(Failure failure);

// A cut-out's own failure; other errors of the analysis pass through as they are.
class Error : public AppError {
public:
    explicit Error(Failure failure);
    Failure failure() const { return m_failure; }

private:
    Failure m_failure;
};

struct CutOut {
    QImage image;     // 8-bit RGBA (not premultiplied), sRGB, transparent outside the subjects
    int subjects = 0; // at least 1
};

// The subjects of image, at the image's size, or cropped to the subjects'
// bounding box when cropToSubject is set. Runs off the GUI thread. Throws
// Error(noSubject) when no clear subject is found, Error(failed) when the
// image cannot be made, and the analysis's own AppError unchanged.
QCoro::Task<CutOut> cutOut(QImage image, bool cropToSubject);
// The same, blocking, for code already on a worker thread.
CutOut cutOutBlocking(const QImage& image, bool cropToSubject);

} // namespace BackgroundRemover

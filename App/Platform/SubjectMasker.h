#pragma once
// Finds the foreground subjects of a picture: a soft mask of what stands
// out from its background, and how many separate subjects that is.
//
// The OpenCV backend knows no people or products: it lifts whatever stands
// out (salient, unlike the colours at the border, rich in edges) and refines
// that with GrabCut. Busy or same-coloured backgrounds, subjects cut by the
// frame, hair, fur, glass and soft shadows give ragged or wrong masks;
// touching subjects count as one. Tests install a fake with setMasker().

#include <QImage>
#include <QRect>
#include <functional>
#include <optional>

struct SubjectMask {
    // 0 (background) to 255 (subject), one byte per pixel of the image
    // (Format_Grayscale8, the image's pixel size), edges feathered.
    QImage alpha;
    int subjects = 0;   // separate subjects found, at least 1
    QRect extent;       // the subjects' bounding box, image pixels
};

namespace SubjectMasker {

// The subjects of image; none when there is no clear subject (nothing stands
// out, or what does covers almost nothing or almost everything). Blocking
// and thread-safe; works on a copy at most 1024 pixels across, so memory
// stays bounded whatever the image's size. Throws AppError when the image
// cannot be analysed (a mask of its size cannot be made).
std::optional<SubjectMask> find(const QImage& image);

using Masker = std::function<std::optional<SubjectMask>(const QImage& image)>;
// Process-wide; an empty function restores the OpenCV backend.
void setMasker(Masker masker);

} // namespace SubjectMasker

#pragma once
// The form the editor's model keeps its pictures in: ARGB32 premultiplied
// in sRGB at ratio 1. Thread-safe: a picture decoded off the GUI thread is
// put into it there, so that making a model of it on the GUI thread copies
// and converts nothing.

#include <QImage>

namespace ModelImage {

// The image in the model's form. Images already in it are shared, not
// copied; an image nothing else holds is converted in place where the
// format allows.
QImage of(QImage image);

} // namespace ModelImage

#pragma once
// Underscores the recogniser drops or splits off. Read one row at a time,
// Tesseract turns the underscore of `read_timeout_ms` into a word break
// ("read timeout ms") or keeps it but adds one ("read _timeout"). Both are
// put right by looking at the pixels between the words: an underscore is a
// flat stroke at the bottom of an otherwise empty gap, which an underline
// is not (it runs on under the letters beside it).

#include "Platform/TextEngine.h"

#include <QImage>
#include <QRect>

namespace TextUnderscores {

// Mends `line`, read from the `source` part of `grey` (Grayscale8, dark text
// on light, the whole image its boxes are normalised to).
void restore(RecognizedTextLine& line, const QImage& grey, const QRect& source);

} // namespace TextUnderscores

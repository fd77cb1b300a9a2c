#pragma once
// Glyph boxes fitted to their ink. Reading one row as a single line, the
// recogniser may give its characters the height of the whole strip it was
// handed (the row with its margins), so a found word's box would reach into
// the rows above and below. Each box is narrowed, top and bottom, to the
// pixel rows that hold ink within its columns.

#include "Platform/TextEngine.h"

#include <QImage>
#include <QRect>

namespace GlyphInk {

// The darkest and lightest grey levels of `area` of a Grayscale8 image.
struct Levels {
    int low = 255, high = 0;
};
Levels levels(const QImage& grey, const QRect& area);

// Fits the glyph boxes of `line`, read from the `source` part of `grey`
// (Grayscale8, dark text on light, the whole image its boxes are normalised
// to). Boxes with no ink of their own, or on a strip with no light
// background, stay as they are; the line's box becomes their union.
void fitBoxes(RecognizedTextLine& line, const QImage& grey, const QRect& source);

// The rows of `box` (pixels of the Grayscale8 image `grey`, y downwards)
// that hold the ink of its own text, over all of its columns. Ink is the
// side of the mid grey level fewer pixels fall on, so light text on a dark
// panel fits too. Of the bands of rows with ink, the text's is the one that
// covers the most columns times rows; bands just above or below it (dots,
// accents, underscores) join it. Ink of something else in the box (a block
// cursor on the row below, a glyph reaching down from the row above)
// stays outside. The box as it is when it shows no clear ink.
QRect ownInk(const QImage& grey, const QRect& box);

} // namespace GlyphInk

#pragma once
// The backdrops drawn behind a padded image: nothing, a flat colour, a
// gradient, a glass gradient with soft light blobs, the desktop behind a
// captured window, or a picture the user picked. The ids are a shared
// vocabulary: projects, beautify presets, the studio look of recordings and
// the agent tools store and name styles by them.

#include "Base/RawEnum.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

enum class BackgroundStyle {
    none, white, black, ocean, sunset, forest, lavender, candy, midnight, tarnwick,
    glassOcean, glassSunset, glassLavender, glassCandy, glassTarnwick, desktop, customImage
};
FL_RAW_ENUM(BackgroundStyle,
            {BackgroundStyle::none, "none"}, {BackgroundStyle::white, "white"}, {BackgroundStyle::black, "black"},
            {BackgroundStyle::ocean, "ocean"}, {BackgroundStyle::sunset, "sunset"},
            {BackgroundStyle::forest, "forest"}, {BackgroundStyle::lavender, "lavender"},
            {BackgroundStyle::candy, "candy"}, {BackgroundStyle::midnight, "midnight"},
            {BackgroundStyle::tarnwick, "tarnwick"}, {BackgroundStyle::glassOcean, "glassOcean"},
            {BackgroundStyle::glassSunset, "glassSunset"}, {BackgroundStyle::glassLavender, "glassLavender"},
            {BackgroundStyle::glassCandy, "glassCandy"}, {BackgroundStyle::glassTarnwick, "glassTarnwick"},
            {BackgroundStyle::desktop, "desktop"}, {BackgroundStyle::customImage, "customImage"})

namespace BackgroundStyles {

// The display name: "None", "Glass Ocean", "Tarnwick Glass", "Image", ...
QString label(BackgroundStyle style);
// The colour stops in sRGB: none for none, desktop and customImage; one for
// white and black; two or three for the gradients.
QList<QColor> swatchColors(BackgroundStyle style);
// desktop and customImage: their callers draw the image themselves.
bool isImageBacked(BackgroundStyle style);
// The styles whose id begins with "glass".
bool isGlass(BackgroundStyle style);
// Every style that needs no image, in declaration order (15).
const std::vector<BackgroundStyle>& pickerCases();

// Fills the rectangle in the painter's y-down space. none and the
// image-backed styles draw nothing; white and black fill with the painter's
// composition mode; the others draw their gradient at -55 degrees (bottom
// left to top right) and the glass styles then their glass layers.
void draw(BackgroundStyle style, QPainter& painter, const QRectF& rect);
// The glass layers over a rectangle: four light blobs tinted from the
// colours, a white wash and a sheen at -35 degrees, clipped to the
// rectangle. One colour serves as every colour; none draws nothing.
void drawGlassLayers(QPainter& painter, const QRectF& rect, const QList<QColor>& colors);
// A linear gradient of evenly spaced stops across the rectangle along a
// line through its centre at the angle (degrees, y down: negative angles
// rise to the right), ending where the farthest corners project.
void drawAngledGradient(QPainter& painter, const QRectF& rect, const QList<QColor>& colors, double degrees);

} // namespace BackgroundStyles

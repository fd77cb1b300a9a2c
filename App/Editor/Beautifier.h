#pragma once
// Turns a plain image into a presentation image with a beautify preset
// (background style, padding, corner radius), exactly as the editor would
// render the same image with that preset chosen. The output pipeline and
// batch export use it through their beautify hook; Quick Access calls it.

#include "Editor/BackgroundStyle.h"
#include "Settings/BeautifyPreset.h"

#include <QImage>
#include <optional>

namespace Beautifier {

// The image on its preset's background, `padding` larger on every side, in
// the image's own pixels. Without a preset, the active preset of the preset
// store. A transparent subject (a cut-out or a window with its own
// transparency) keeps its outline: no rounded clip and no shadow. When no
// image can be made, the input comes back unchanged.
QImage apply(const QImage& image, const std::optional<BeautifyPreset>& preset, bool transparentSubject);
// The image with the active preset applied, as Quick Access's Beautify
// makes it; none when no image could be made.
std::optional<QImage> withActivePreset(const QImage& image);

// The background a preset's style id names; glassTarnwick for an id that
// names no style.
BackgroundStyle backgroundFor(const QString& styleId);

} // namespace Beautifier

#pragma once
// How large a flattened edit may be. Every output of the editor (copy,
// save, done, print, pin) and EditorModel::renderFinal refuse a result past
// EditorModel::kMaxImageSide pixels a side or maxPixels in all, before any
// of it is allocated.

#include <QImage>
#include <QString>
#include <optional>

class EditorModel;

namespace RenderLimits {

inline constexpr qint64 maxPixels = 400'000'000;

// Whether the model's flattened result is within the limits.
bool fits(const EditorModel& model);
// "Could not <action>: the result would be over 20000 pixels", the toast of
// an output refused for its size (a combine's too).
QString tooLargeText(const QString& action);
// renderFinal() for an output; a result past the limits shows
// tooLargeText(action) and gives none.
std::optional<QImage> renderForOutput(const EditorModel& model, const QString& action);

} // namespace RenderLimits

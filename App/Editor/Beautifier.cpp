#include "Editor/Beautifier.h"

#include "Editor/AnnotationRenderer.h"
#include "Editor/EditorModel.h"
#include "Editor/RenderLimits.h"
#include "Capture/OutputPipeline.h"
#include "Settings/PresetStore.h"
#include "Shell/ItemServices.h"
#include "Shell/Toast.h"

#include <QColorSpace>
#include <QPainter>
#include <cmath>

namespace Beautifier {

BackgroundStyle backgroundFor(const QString& styleId) {
    return fromRaw<BackgroundStyle>(styleId).value_or(BackgroundStyle::glassTarnwick);
}

QImage apply(const QImage& image, const std::optional<BeautifyPreset>& preset, bool transparentSubject) {
    const BeautifyPreset chosen = preset ? *preset : PresetStore::shared().active();
    EditorModel model(image, 1);
    model.setPadding(double(chosen.padding));
    model.setCornerRadius(double(chosen.radius));
    model.setBackground(backgroundFor(chosen.style));
    if (transparentSubject) {
        model.setWindowCapture(true);
        model.setWindowShadow(false);
    }
    const std::optional<QImage> out = model.renderFinal();
    return out ? *out : image;
}

std::optional<QImage> withActivePreset(const QImage& image) {
    QImage out = apply(image, std::nullopt, false);
    // apply() hands the input back when it could make nothing.
    if (out.isNull() || out.cacheKey() == image.cacheKey()) return std::nullopt;
    return out;
}

} // namespace Beautifier

namespace {

// contentSize rounded, at least 1 x 1; none when it is not finite.
std::optional<QSizeF> finalSize(QSizeF content) {
    if (!std::isfinite(content.width()) || !std::isfinite(content.height())) return std::nullopt;
    return QSizeF(std::max(1.0, std::round(content.width())), std::max(1.0, std::round(content.height())));
}

} // namespace

bool RenderLimits::fits(const EditorModel& model) {
    const std::optional<QSizeF> size = finalSize(model.contentSize());
    const double side = EditorModel::kMaxImageSide;
    return size && size->width() <= side && size->height() <= side &&
           size->width() * size->height() <= double(maxPixels);
}

QString RenderLimits::tooLargeText(const QString& action) {
    return QStringLiteral("Could not %1: the result would be over %2 pixels").arg(action).arg(EditorModel::kMaxImageSide);
}

std::optional<QImage> RenderLimits::renderForOutput(const EditorModel& model, const QString& action) {
    if (!fits(model)) {
        Toast::show(tooLargeText(action), 2.2);
        return std::nullopt;
    }
    return model.renderFinal();
}

std::optional<QImage> EditorModel::renderFinal() const {
    // Refused before anything is allocated: see RenderLimits.
    if (!RenderLimits::fits(*this)) return std::nullopt;
    const QSizeF size = *finalSize(contentSize());
    QImage out = AnnotationRenderer::flatten(*this, size.toSize());
    if (out.isNull()) return std::nullopt;
    return out;
}

void EditorModel::applyPreset(const BeautifyPreset& preset) {
    pushUndo();
    setBackground(Beautifier::backgroundFor(preset.style));
    setPadding(double(preset.padding));
    setCornerRadius(double(preset.radius));
}

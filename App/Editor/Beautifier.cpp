#include "Editor/Beautifier.h"

#include "Editor/AnnotationRenderer.h"
#include "Editor/EditorModel.h"
#include "Capture/OutputPipeline.h"
#include "Settings/PresetStore.h"
#include "Support/ItemServices.h"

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

} // namespace Beautifier

std::optional<QImage> EditorModel::renderFinal() const {
    const QSizeF content = contentSize();
    if (!std::isfinite(content.width()) || !std::isfinite(content.height())) return std::nullopt;
    const double w = std::max(1.0, std::round(content.width())), h = std::max(1.0, std::round(content.height()));
    if (w > 4 * kMaxImageSide || h > 4 * kMaxImageSide) return std::nullopt;
    QImage out = AnnotationRenderer::flatten(*this, QSize(int(w), int(h)));
    if (out.isNull()) return std::nullopt;
    return out;
}

void EditorModel::applyPreset(const BeautifyPreset& preset) {
    pushUndo();
    setBackground(Beautifier::backgroundFor(preset.style));
    setPadding(double(preset.padding));
    setCornerRadius(double(preset.radius));
}

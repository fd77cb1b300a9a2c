// remove_background: the subjects cut out of a capture and put on
// transparency, a style, a solid colour or another picture.
#include "Agent/AgentColors.h"
#include "Agent/AgentImage.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/BackgroundRemover.h"
#include "Editor/EditorModel.h"

#include <QColorSpace>
#include <QFileInfo>
#include <cmath>

namespace AnnotateActions {

namespace {

const QString needsBackdrop = QStringLiteral("background \"image\" needs background_capture_id or background_path.");

// What goes behind the subject.
struct Backdrop {
    enum class Kind { transparent, image, style, colour } kind = Kind::transparent;
    BackgroundStyle style = BackgroundStyle::none;
    QColor colour;
};

Backdrop classify(const QString& text) {
    const QString lower = text.toLower();
    if (lower == u"transparent" || lower == u"none" || lower == u"clear") return {};
    if (lower == u"image") return {Backdrop::Kind::image};
    if (const std::optional<BackgroundStyle> style = background(text); style && !BackgroundStyles::isImageBacked(*style))
        return {Backdrop::Kind::style, *style};
    if (const std::optional<QColor> colour = AgentColors::parse(text))
        return {Backdrop::Kind::colour, BackgroundStyle::none, *colour};
    throw ToolError(QStringLiteral("Unknown background ") + ToolOutput::quoted(text) +
                    QStringLiteral(". Use transparent, a style id (list_styles), a color, or image."));
}

// The number within 0...max; absent and NaN give the default.
double clampedOr(std::optional<double> value, double fallback, double max) {
    if (!value || std::isnan(*value)) return fallback;
    return std::clamp(*value, 0.0, max);
}

// The backdrop picture of a file: page 1 of a PDF, else its image.
QCoro::Task<QImage> backdropPicture(ToolArgs args, ToolContext context) {
    if (!args.string(QStringLiteral("background_capture_id")) && !args.string(QStringLiteral("background_path")))
        throw ToolError(needsBackdrop);
    auto resolving =
        AgentFiles::resolve(args, context, QStringLiteral("background_capture_id"), QStringLiteral("background_path"));
    const QString path = co_await std::move(resolving);
    auto reading = runBlocking([path] { return picture(path); });
    const std::optional<QImage> picture = co_await std::move(reading);
    if (!picture || picture->isNull())
        throw ToolError(AgentImage::unreadable(path, QStringLiteral("Could not read ") + QFileInfo(path).fileName() +
                                                         QStringLiteral(" as an image.")));
    co_return *picture;
}

} // namespace

QImage solid(const QColor& color) {
    QImage image(8, 8, QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.fill(color.toRgb());
    return image;
}

QCoro::Task<ToolOutput> removeBackground(ToolArgs args, ToolContext context) {
    // The input, and its subjects cut out off the GUI thread.
    auto loading = AgentFiles::image(args, context);
    AgentFiles::LoadedImage input = co_await std::move(loading);
    context.progress(0.2, 1.0, QStringLiteral("Finding the subject\u2026"));
    const bool crop = args.boolean(QStringLiteral("crop_to_subject")).value_or(false);
    BackgroundRemover::CutOut cut;
    try {
        auto cutting = BackgroundRemover::cutOut(input.image, crop);
        cut = co_await std::move(cutting);
    } catch (const AppError& e) {
        throw ToolError(e.message());
    }

    // A new model on the cut-out at the project's scale, shown like a
    // window capture with transparency (its shadow follows the outline).
    AgentFiles::LoadedImage cutInput = input;
    cutInput.image = cut.image;
    auto making = model(cutInput, false);
    std::shared_ptr<EditorModel> edit = co_await std::move(making);
    edit->setWindowCapture(true);

    // The backdrop.
    const QString text = args.string(QStringLiteral("background")).value_or(QStringLiteral("transparent")).trimmed();
    const Backdrop backdrop = classify(text);
    const bool transparent = backdrop.kind == Backdrop::Kind::transparent;
    edit->setWindowShadow(args.boolean(QStringLiteral("shadow")).value_or(!transparent));
    switch (backdrop.kind) {
    case Backdrop::Kind::transparent: break;
    case Backdrop::Kind::image: {
        auto reading = backdropPicture(args, context);
        const QImage picture = co_await std::move(reading);
        edit->setCustomBackground(picture);
        edit->setBackground(BackgroundStyle::customImage);
        break;
    }
    case Backdrop::Kind::style: edit->setBackground(backdrop.style); break;
    case Backdrop::Kind::colour:
        edit->setCustomBackground(solid(backdrop.colour));
        edit->setBackground(BackgroundStyle::customImage);
        break;
    }
    edit->setPadding(clampedOr(args.real(QStringLiteral("padding")), transparent ? 0 : stylePadding, maxPadding));
    edit->setCornerRadius(clampedOr(args.real(QStringLiteral("corner_radius")), transparent ? 0 : 14, maxCornerRadius));

    // Saved like every edit.
    const QString summary = QStringLiteral("Removed the background (%1 subject%2)")
                                .arg(cut.subjects)
                                .arg(cut.subjects == 1 ? QString() : QStringLiteral("s"));
    auto saving = save(edit, std::move(input), std::move(args), std::move(context), summary);
    ToolOutput output = co_await std::move(saving);
    output.json["subjects_found"] = cut.subjects;
    output.json["background"] = (transparent ? QStringLiteral("transparent") : text).toStdString();
    co_return output;
}

} // namespace AnnotateActions

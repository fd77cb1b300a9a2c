// The model an image tool edits, and the background arguments applied to it.
#include "Agent/AgentImage.h"
#include "Agent/CaptureActions.h"
#include "Agent/StyleVocabulary.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditorModel.h"
#include "Editor/ProjectDocument.h"
#include "Platform/SafeFiles.h"
#include "Settings/PresetStore.h"
#include "History/HistoryRecord.h"
#include "Formats/ImageUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace AnnotateActions {

namespace {

// The project file's document; none when it cannot be read or decoded.
std::optional<ProjectDocument> readProject(const QString& path) {
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(path, ProjectDocument::kMaxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return ProjectDocument::decode(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The value within 0...max; below 0 gives 0.
double clamped(double value, double max) { return std::clamp(value, 0.0, max); }

QString withoutBlanks(QString text) { return text.remove(u' ').toLower(); }

} // namespace

QCoro::Task<std::shared_ptr<EditorModel>> model(AgentFiles::LoadedImage input, bool keepExisting) {
    std::optional<ProjectDocument> document;
    if (input.project) {
        const QString path = *input.project;
        auto reading = runBlocking([path] { return readProject(path); });
        document = co_await std::move(reading);
    }
    std::shared_ptr<EditorModel> made;
    if (keepExisting && document) made = EditorModel::make(*document);
    if (!made) {
        const double scale = document && !std::isnan(document->scale) ? std::max(1.0, document->scale) : 1.0;
        made = std::make_shared<EditorModel>(input.image, scale);
    }
    made->sourcePath = input.path;
    co_return made;
}

std::optional<QImage> picture(const QString& path) {
    if (QFileInfo(path).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0) return AgentImage::renderPDF(path, 1);
    return EditorModel::readPicture(path);
}

std::optional<QSize> pictureSize(const QString& path) {
    if (QFileInfo(path).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0) return AgentImage::renderedPDFSize(path, 1);
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video) return std::nullopt;
    return ImageUtils::imageSize(path);
}

std::optional<BackgroundStyle> background(const QString& text) {
    const QString key = text.toLower().remove(u' ');
    for (const auto& [id, label] : StyleVocabulary::backgroundStyles())
        if (id.toLower() == key || withoutBlanks(label) == key) return fromRaw<BackgroundStyle>(id);
    return std::nullopt;
}

void applyBackground(const ToolArgs& args, EditorModel& model) {
    bool changed = false;
    if (const std::optional<QString> name = args.string(QStringLiteral("preset"))) {
        model.applyPreset(CaptureActions::findPreset(*name));
        changed = true;
    }
    // A padding or radius that does not read as a number is absent.
    const std::optional<double> padding = args.real(QStringLiteral("padding"));
    const std::optional<double> radius = args.real(QStringLiteral("corner_radius"));
    std::optional<QString> styleText = args.string(QStringLiteral("style"));
    if (!styleText) styleText = args.string(QStringLiteral("background"));
    if (styleText) {
        const std::optional<BackgroundStyle> style = background(*styleText);
        if (!style)
            throw ToolError(QStringLiteral("Unknown background ") + ToolOutput::quoted(*styleText) +
                            QStringLiteral(". list_styles \u2192 backgrounds has them all."));
        if (*style == BackgroundStyle::desktop && !model.backdropImage())
            throw ToolError(QStringLiteral("\u201Cdesktop\u201D only works on window captures taken with editable "
                                           "projects on."));
        model.setBackground(*style);
        if (*style != BackgroundStyle::none && model.padding() == 0 && !padding)
            model.setPadding(stylePadding);
        changed = true;
    }
    if (padding) {
        model.setPadding(clamped(*padding, maxPadding));
        changed = true;
    }
    if (radius) {
        model.setCornerRadius(clamped(*radius, maxCornerRadius));
        changed = true;
    }
    const std::optional<bool> shadow = args.boolean(QStringLiteral("window_shadow"));
    if (shadow) model.setWindowShadow(*shadow);
    else if (!changed) model.applyPreset(PresetStore::shared().active());
}

} // namespace AnnotateActions

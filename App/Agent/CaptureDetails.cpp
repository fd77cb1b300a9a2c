// get_capture: everything Framelux knows about one capture, read afresh on
// every call. Only resolving the capture can fail; every later step
// leaves out what it cannot read.

#include "Agent/LibraryActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentWorkGate.h"
#include "Agent/PreviewCache.h"
#include "Agent/PreviewRedaction.h"
#include "Agent/VideoActions.h"
#include "Editor/Annotation.h"
#include "Editor/ColorPalette.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryIndex.h"
#include "OCR/TextRecognizer.h"
#include "Platform/SafeFiles.h"
#include "Formats/ImageUtils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

namespace LibraryActions {

namespace {

using AgentJSON::text;

// Adds the keys of `more` that `into` does not have: the earlier source wins.
void mergeMissing(Json& into, const Json& more) {
    for (auto it = more.begin(); it != more.end(); ++it)
        if (!into.contains(it.key())) into[it.key()] = it.value();
}

// The capture's project document; none when it is missing or does not
// decode. Reads the file: off the GUI thread.
std::optional<ProjectDocument> readProject(const QString& capture) {
    const std::optional<QByteArray> bytes =
        SafeFiles::readRegularFile(ProjectStore::projectPath(capture), ProjectDocument::kMaxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return ProjectDocument::decode(*bytes);
    } catch (const ProjectError& e) {
        qInfo("Framelux: the project of %s does not decode: %s", qPrintable(QFileInfo(capture).fileName()),
              qPrintable(e.reason()));
        return std::nullopt;
    }
}

// The annotation objects and canvas of a project document. Measures text
// with the GUI's fonts: on the GUI thread.
Json projectFacts(const ProjectDocument& doc, const QString& capture) {
    Json annotations = Json::array();
    for (const Annotation& a : doc.annotations) {
        Json item{{"type", text(toRaw(a.tool))},
                  {"rect", AgentJSON::rect(a.bounds())},
                  {"color", text(ColorPalette::hex(a.color))}};
        if (!a.text.isEmpty()) item["text"] = text(a.text);
        if (a.tool == EditorTool::counter || a.tool == EditorTool::step) item["number"] = a.number;
        annotations.push_back(std::move(item));
    }
    Json canvas{{"padding", doc.padding},
                {"corner_radius", doc.cornerRadius},
                {"background", text(doc.background)},
                {"window_capture", doc.isWindowCapture}};

    QBuffer buffer;
    buffer.setData(doc.imagePNG);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize base = reader.size();
    const std::optional<QSize> file = AgentImage::pixelSize(capture);
    if (base.isValid() && !base.isEmpty() && reader.canRead() && file)
        canvas["base_image"] = Json{{"width", base.width()},
                                    {"height", base.height()},
                                    {"x", qint64((file->width() - base.width()) * 0.5)},
                                    {"y", qint64((file->height() - base.height()) * 0.5)}};
    return Json{{"annotations", std::move(annotations)}, {"canvas", std::move(canvas)}};
}

// The text read out of the capture: the index's text, else (images, PDFs
// and documents only) what recognition reads from the image or the first
// page now. Never written back to the index.
QCoro::Task<std::optional<QString>> captureText(QString path, CancellationToken cancellation) {
    if (const std::optional<HistoryRecord> record = HistoryIndex::shared().record(QFileInfo(path).fileName());
        record && !record->text.isEmpty())
        co_return record->text;
    if (HistoryRecord::kindOf(path) != HistoryRecord::Kind::image) co_return std::nullopt;
    AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(cancellation);
    co_await turn;
    auto reading = runBlocking([path]() -> std::optional<QImage> {
        if (QFileInfo(path).suffix().toLower() == u"pdf") return AgentImage::renderPDF(path, 1);
        return ImageUtils::readImage(path);
    });
    const std::optional<QImage> image = co_await std::move(reading);
    if (!image || cancellation.isCancelled()) co_return std::nullopt;
    QString recognised;
    try {
        auto recognizing = TextRecognizer::recognize(*image, cancellation);
        recognised = co_await std::move(recognizing);
    } catch (const std::exception& e) {
        if (!cancellation.isCancelled())
            qWarning("Framelux: no text read from %s: %s", qPrintable(QFileInfo(path).fileName()), e.what());
    }
    co_return recognised;
}

} // namespace

QCoro::Task<ToolOutput> get(ToolArgs args, ToolContext context) {
    // Paths into Framelux's own folders ask for history access like ids do.
    auto resolving = AgentFiles::resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString path = co_await std::move(resolving);
    const QString name = QFileInfo(path).fileName();

    ToolOutput output;
    output.summary = QStringLiteral("Opened ") + name;
    Json json = AgentFiles::describe(path);
    mergeMissing(json, summary(path));
    if (HistoryRecord::kindOf(path) != HistoryRecord::Kind::image) {
        auto probing = VideoActions::mediaInfo(path);
        const Json facts = co_await std::move(probing);
        mergeMissing(json, facts);
    }

    if (args.boolean(QStringLiteral("include_text")).value_or(true)) {
        auto reading = captureText(path, context.cancellation);
        std::optional<QString> found = co_await std::move(reading);
        context.checkCancelled();
        if (found && AgentAccess::shared().redactForAgents()) {
            // Without a scanner to mask it, sensitive text is withheld.
            if (PreviewRedaction::masksText()) found = PreviewRedaction::redactText(*found);
            else found.reset();
        }
        if (found) {
            if (found->size() > maxTextLength) {
                const qsizetype full = found->size();
                qsizetype cut = maxTextLength;
                if (found->at(cut - 1).isHighSurrogate()) --cut;
                found->truncate(cut);
                output.notes << QStringLiteral("text: the first %1 of %2 characters are shown.").arg(cut).arg(full);
            }
            json["text"] = text(*found);
        }
    }

    if (args.boolean(QStringLiteral("include_annotations")).value_or(false)) {
        auto reading = runBlocking([path] { return readProject(path); });
        const std::optional<ProjectDocument> project = co_await std::move(reading);
        if (project) mergeMissing(json, projectFacts(*project, path));
    }
    output.json = std::move(json);

    if (args.boolean(QStringLiteral("include_image")).value_or(true)) {
        AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(context.cancellation);
        co_await turn;
        auto loading = PreviewCache::shared().load(path, 0.2);
        const std::optional<PreviewCache::Reduced> image = co_await std::move(loading);
        if (image) {
            auto attaching =
                AgentFiles::attachReducedPreview(image->image, image->scale, &output, true, context.cancellation);
            co_await std::move(attaching);
        }
    }
    co_return output;
}

} // namespace LibraryActions

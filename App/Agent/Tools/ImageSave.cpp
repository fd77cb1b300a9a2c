// The one result pipeline of the editing tools: render, store (new or in
// place), project, history, notice, output options, editor, preview.
#include "Agent/AgentImage.h"
#include "Agent/MCPSession.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Editor/EditOutput.h"
#include "Editor/RenderLimits.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "History/HistoryRecord.h"
#include "Platform/Defaults.h"
#include "Platform/SafeFiles.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QFileInfo>

namespace AnnotateActions {

namespace {

constexpr double toastSeconds = 2.2;

// How the picture is encoded. A new capture takes the asked format, else
// the user's; JPEG only for an opaque render, or over white when asked for
// explicitly. A replaced capture keeps the format of its name.
struct Encoding {
    QString format;
    bool flatten = false;
};

Encoding newCaptureEncoding(const std::optional<QString>& asked, const QImage& rendered) {
    const bool explicitly = asked && ImageUtils::canEncode(*asked);
    QString format = explicitly ? *asked : Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QString());
    if (!ImageUtils::canEncode(format)) format = QStringLiteral("png");
    if (format != u"jpg" || ImageUtils::isOpaque(rendered)) return {format, false};
    if (explicitly) return {format, true};
    return {QStringLiteral("png"), false};
}

// What the thread pool makes of the model.
struct Made {
    std::optional<QImage> rendered;
    QImage written; // the pixels the file holds
    QString format;
    std::optional<QByteArray> data;
    std::optional<EditorModel::ProjectContent> project;
    std::shared_ptr<HistoryManager::Written> file; // a new capture's bytes
};

Made make(const EditorModel& copy, std::optional<QString> replacedFormat, std::optional<QString> asked, bool projects) {
    Made m;
    m.rendered = copy.renderFinal();
    if (!m.rendered) return m;
    const Encoding encoding = replacedFormat ? Encoding{*replacedFormat, *replacedFormat == u"jpg"}
                                             : newCaptureEncoding(asked, *m.rendered);
    m.format = encoding.format;
    m.written = encoding.flatten ? AgentImage::flattened(*m.rendered) : *m.rendered;
    m.data = ImageUtils::data(m.written, m.format);
    // An encoder that fell back to PNG: a new capture is then a PNG.
    if (m.data && !EditOutput::isEncodedAs(*m.data, m.format)) {
        if (replacedFormat || !EditOutput::isEncodedAs(*m.data, QStringLiteral("png"))) m.data.reset();
        else m.format = QStringLiteral("png");
    }
    if (projects) m.project = copy.projectContent();
    if (m.data && !replacedFormat) {
        m.file = HistoryManager::shared().startWriting();
        if (m.file) {
            m.file->append(*m.data);
            if (!m.file->finish()) m.file.reset();
        }
    }
    return m;
}

// The capture's app and window, for the new capture's name and record.
CaptureContext sourceContext(const std::optional<QString>& path) {
    CaptureContext context;
    if (!path || !AgentFiles::isInHistory(*path)) return context;
    if (const std::optional<HistoryRecord> record = HistoryIndex::shared().record(QFileInfo(*path).fileName())) {
        context.appName = record->app;
        context.windowTitle = record->window;
    }
    return context;
}

bool openInEditor(const QString& stored, const QImage& picture, double scale) {
    if (ProjectStore::hasProject(stored)) return EditorWindowController::openProject(ProjectStore::projectPath(stored));
    Usage::count(QStringLiteral("editor.open"));
    auto opened = std::make_shared<EditorModel>(picture, scale);
    opened->sourcePath = stored;
    EditorWindowController::present(std::move(opened));
    return true;
}

} // namespace

QCoro::Task<ToolOutput> save(std::shared_ptr<EditorModel> model, AgentFiles::LoadedImage input, ToolArgs args,
                             ToolContext context, QString summary) {
    QStringList notes;
    std::optional<QString> replacing;
    if (args.string(QStringLiteral("save")) == u"replace" && input.path && AgentFiles::isInHistory(*input.path)) {
        if (ImageUtils::formatOfFileName(*input.path)) {
            replacing = input.path;
        } else {
            const QString name = QFileInfo(*input.path).fileName();
            notes << ToolOutput::quoted(name) + QStringLiteral(" was left as it is: Framelux doesn't write ") +
                         QFileInfo(name).suffix().toUpper() + QStringLiteral(" files, so the edit is a new capture.");
        }
    }
    const std::optional<QString> asked = args.string(QStringLiteral("format"));
    const bool projects = Defaults::shared().boolean(QStringLiteral("saveEditableProjects"));

    // Rendered, redactions burned in, encoded and written on the pool, from
    // the state at this moment.
    // A result past the size limits is refused before anything of it is made.
    if (!RenderLimits::fits(*model)) throw ToolError(RenderLimits::tooLargeText(QStringLiteral("save")) + u'.');
    const std::unique_ptr<const EditorModel> state = EditOutput::outputCopy(*model);
    const EditorModel* copy = state.get();
    const std::optional<QString> replacedFormat =
        replacing ? ImageUtils::formatOfFileName(*replacing) : std::optional<QString>();
    auto making = runBlocking([copy, replacedFormat, asked, projects] { return make(*copy, replacedFormat, asked, projects); });
    Made made = co_await std::move(making);
    if (!made.rendered) throw ToolError(QStringLiteral("Could not render the image."));
    if (asked && !replacing && made.format != *asked)
        notes << ToolOutput::quoted(*asked) + QStringLiteral(" can't be written here; the capture is ") +
                     made.format.toUpper() + QStringLiteral(".");

    QString stored;
    if (replacing) {
        if (!made.data) throw ToolError(QStringLiteral("Could not encode the image."));
        stored = *replacing;
        const QByteArray bytes = *made.data;
        auto writing = runBlocking([stored, bytes] { return SafeFiles::replaceInPlace(stored, bytes); });
        if (const std::optional<QString> failure = co_await std::move(writing))
            throw ToolError(QStringLiteral("Could not update ") + ToolOutput::quoted(QFileInfo(stored).fileName()) +
                            QStringLiteral(": ") + *failure + QStringLiteral("."));
        HistoryManager::shared().index(stored, {});
    } else {
        const std::optional<QString> name =
            made.file ? HistoryManager::shared().store(*made.file, made.format, sourceContext(input.path), 1)
                      : std::nullopt;
        if (!name) throw ToolError(QStringLiteral("Could not save the image."));
        stored = *name;
        if (context.session) context.session->ownedCaptures.insert(QFileInfo(stored).fileName());
    }
    const QString name = QFileInfo(stored).fileName();
    model->sourcePath = stored;

    // The project goes with these pixels; an older one would reopen over them.
    bool projectSaved = false;
    if (made.project) {
        EditorModel::ProjectContent content = std::move(*made.project);
        content.document.sourceFileName = name;
        auto saving = runBlocking([content, stored] {
            const std::optional<ProjectDocument> document = content.encoded();
            return document && ProjectStore::saveEncoded(document->encode(), stored).has_value();
        });
        projectSaved = co_await std::move(saving);
    }
    if (!projectSaved && replacing) ProjectStore::removeProject(stored);

    HistoryEvents::shared().post();
    if (const std::optional<QString> notice = context.announcement(QStringLiteral("edited ") + name))
        Toast::show(*notice, toastSeconds);

    ToolOutput output;
    output.json = AgentFiles::describe(stored);
    output.summary = summary + QStringLiteral(" \u2192 ") + name;
    output.notes = notes;
    try {
        auto applying = AgentFiles::applyOutputOptions(args, stored, made.written, &output);
        co_await std::move(applying);
    } catch (const ToolError& e) {
        throw ToolError(e.message() + QStringLiteral(" The edit was saved as ") + ToolOutput::quoted(name) +
                            QStringLiteral("."),
                        e.denied());
    }
    if (args.boolean(QStringLiteral("open_in_editor")).value_or(false) && openInEditor(stored, made.written, copy->scale()))
        output.json["opened_in_editor"] = true;

    auto previewing = AgentFiles::attachPreview(made.written, &output,
                                                args.boolean(QStringLiteral("return_image")).value_or(true),
                                                context.cancellation);
    co_await std::move(previewing);
    co_return output;
}

} // namespace AnnotateActions

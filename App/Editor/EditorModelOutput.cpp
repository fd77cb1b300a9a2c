// How an edit leaves the editor: saved through a dialog or into the save
// folder, copied, exported as a project, finished, or read as text.
#include "Editor/EditorModel.h"
#include "Editor/RenderLimits.h"

#include "Capture/OutputPipeline.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/SafeFiles.h"
#include "Settings/Prefs.h"
#include "Shell/ClipboardWriter.h"
#include "Capture/FileNamer.h"
#include "Formats/ImageStream.h"
#include "Formats/ImageUtils.h"
#include "Shell/ItemServices.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>

namespace {


// The imageFormat setting when it can be written, else "png".
QString outputFormat() {
    const QString f = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    return ImageUtils::canEncode(f) ? f : QStringLiteral("png");
}

QString newFileName(const QString& ext) {
    return FileNamer::filename(ext, Clock::current().now(), CaptureContext{}, 1);
}

QString tildePath(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
    return path;
}

QString withExtension(const QString& path, const QString& ext) {
    return QFileInfo(path).suffix().compare(ext, Qt::CaseInsensitive) == 0 ? path : path + u'.' + ext;
}

} // namespace

void EditorModel::countOutput(const QString& key) const {
    Usage::count(key);
    if (m_background != BackgroundStyle::none) Usage::count(QStringLiteral("editor.background"));
}

QCoro::Task<std::optional<QString>> EditorModel::saveToDefaultLocation() {
    const std::optional<QImage> rendered = RenderLimits::renderForOutput(*this, QStringLiteral("save"));
    if (!rendered) co_return std::nullopt;
    const QString format = outputFormat();
    const QString folder = Prefs::saveDirectory();
    const QString name = newFileName(format);
    const QImage image = *rendered;
    // A new file of a free name in the folder (made when missing), with the
    // mode the user's umask gives; it appears only once complete.
    // The file is written while it is encoded (a large PNG takes seconds).
    auto writing = runBlocking([image, format, folder, name]() -> SafeFiles::NewFile {
        SafeFiles::AtomicFile file(QDir(folder).filePath(name),
                                   {SafeFiles::Access::user, SafeFiles::Flush::toDisk, false, true});
        if (!file.open()) return {{}, file.errorString()};
        bool written = true;
        const std::optional<QByteArray> data = ImageUtils::data(
            image, format, [&](QByteArrayView piece) { written = written && file.write(piece.data(), piece.size()); });
        if (!written) return {{}, file.errorString()};
        if (!data) return {{}, QStringLiteral("the image could not be encoded")};
        return SafeFiles::publishUnderFreeName(file, folder, name);
    });
    const SafeFiles::NewFile written = co_await std::move(writing);
    if (written.path.isEmpty()) {
        qWarning("Framelux: could not save into %s: %s", qPrintable(folder), qPrintable(written.error));
        Toast::show(QStringLiteral("Save failed: ") + written.error, Toast::kSeconds);
        co_return std::nullopt;
    }
    co_return written.path;
}

QCoro::Task<> EditorModel::saveViaPanel() {
    const std::optional<QImage> rendered = RenderLimits::renderForOutput(*this, QStringLiteral("save"));
    if (!rendered) co_return;
    const QString preferred = outputFormat();
    countOutput(QStringLiteral("editor.save_as"));

    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Save Image");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = newFileName(preferred);
    request.nameFilters = ImageUtils::saveNameFilters(preferred);
    auto asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty() || chosen.first().isEmpty()) co_return;
    // The name's extension picks the format; a name without one of ours
    // gets the preferred format's.
    QString path = chosen.first();
    const std::optional<QString> named = ImageUtils::formatOfFileName(path);
    const QString format = named.value_or(preferred);
    if (!named) path += u'.' + preferred;
    const QImage image = *rendered;
    auto writing = runBlocking([path, image, format]() -> std::optional<QString> {
        const std::optional<QByteArray> data = ImageUtils::data(image, format);
        if (!data) return QStringLiteral("the image could not be encoded");
        // A place the user chose: a new file takes their umask's mode.
        return SafeFiles::replaceInPlace(path, *data, SafeFiles::Access::user);
    });
    const std::optional<QString> failure = co_await std::move(writing);
    if (failure) {
        qWarning("Framelux: could not save %s: %s", qPrintable(path), qPrintable(*failure));
        Toast::show(QStringLiteral("Save failed: ") + *failure, Toast::kSeconds);
        co_return;
    }
    // Saved over a capture (or into the History folder): its text is read
    // from what was written before anyone is told the capture changed.
    if (HistoryManager::shared().holds(path))
        HistoryEvents::shared().postAfter(HistoryIndex::shared().reread(path));
}

QCoro::Task<> EditorModel::exportProject() {
    // The state at the moment the dialog opens.
    const std::optional<ProjectContent> content = projectContent();
    if (!content) {
        Toast::show(QStringLiteral("Could not save project: the redactions could not be applied"), Toast::kSeconds);
        co_return;
    }
    QPointer<EditorModel> self(this);
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Export Editable Project");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = newFileName(QString::fromLatin1(ProjectDocument::kExtension));
    request.nameFilters = {ProjectDocument::nameFilter()};
    auto asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty() || chosen.first().isEmpty()) co_return;
    const QString path = withExtension(chosen.first(), QString::fromLatin1(ProjectDocument::kExtension));

    const ProjectContent c = *content;
    auto writing = runBlocking([c, path]() -> QString {
        const std::optional<ProjectDocument> document = c.encoded();
        if (!document) return QStringLiteral("the image could not be encoded");
        return SafeFiles::replaceInPlace(path, document->encode(), SafeFiles::Access::user).value_or(QString());
    });
    const QString error = co_await std::move(writing);
    if (!error.isEmpty()) {
        qWarning("Framelux: could not export the project to %s: %s", qPrintable(path), qPrintable(error));
        Toast::show(QStringLiteral("Could not save project: ") + error, Toast::kSeconds);
        co_return;
    }
    if (self) self->projectFilePath = path;
    Toast::show(QStringLiteral("Editable project saved. Reopen it any time"), Toast::kSeconds);
}

QCoro::Task<> EditorModel::copyToClipboard() {
    const std::optional<QImage> rendered = RenderLimits::renderForOutput(*this, QStringLiteral("copy"));
    if (!rendered) co_return;
    countOutput(QStringLiteral("editor.copy"));
    QImage image = *rendered;
    // The point size is the pixel size over the scale: 72 x scale dpi.
    const int dotsPerMeter = qRound(72.0 * m_scale / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // Qt's PNG writer records the resolution (pHYs), which other programs
    // read as the image's size in points.
    auto encoding = runBlocking([image]() -> std::optional<QByteArray> {
        QByteArray out;
        QBuffer buffer(&out);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
        return out;
    });
    const std::optional<QByteArray> png = co_await std::move(encoding);
    if (!ClipboardWriter::put(ClipboardWriter::imageData(png.value_or(QByteArray()), image))) co_return;
    Toast::show(QStringLiteral("Copied"), Toast::kSeconds);
}

QCoro::Task<> EditorModel::done() {
    if (!RenderLimits::fits(*this)) {
        // The editor stays open with the edit: nothing of it could be kept.
        Toast::show(RenderLimits::tooLargeText(QStringLiteral("save")), Toast::kSeconds);
        co_return;
    }
    QPointer<EditorModel> self(this);
    countOutput(QStringLiteral("editor.done"));
    auto saving = saveToDefaultLocation();
    const std::optional<QString> saved = co_await std::move(saving);
    // A failed save keeps the editor open with the edit; the toast said why.
    if (!saved) co_return;
    Toast::show(QStringLiteral("Saved to ") + tildePath(*saved), Toast::kSeconds);
    if (!self) co_return;
    auto persisting = persistProject();
    co_await std::move(persisting);
    if (self && self->onDone) self->onDone();
}

// The same recognition and window as for history items and pins.
void EditorModel::extractText() { ItemServices::extractText(m_baseImage); }

#include "Main/CaptureOpener.h"
#include "Shell/Reveal.h"

#include "Agent/AgentImage.h"
#include "Editor/EditorModel.h"
#include "Editor/ModelImage.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryRecord.h"
#include "Main/ThumbnailStore.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/ClipboardWriter.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace CaptureOpener {

namespace {


struct Opened {
    std::optional<ProjectDocument> project;
    std::optional<QImage> image;
};

// Whether the file is a regular file (FIFOs, devices and folders are not).
bool isRegular(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

std::optional<QImage> readPicture(const QString& path) {
    if (!isRegular(path)) return std::nullopt;
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return AgentImage::renderPDF(path, 1);
    // The thumbnails' ceiling on decoded pixels holds here too.
    if (const std::optional<QSize> size = ImageUtils::imageSize(path);
        size && qint64(size->width()) * size->height() * 4 > ThumbnailStore::kMaxDecodedBytes)
        return std::nullopt;
    return ImageUtils::readImage(path);
}

// The capture's project when it reads and decodes, else its picture.
Opened readCapture(const QString& path) {
    Opened opened;
    const QString project = ProjectStore::projectPath(path);
    if (QFileInfo::exists(project)) {
        try {
            if (const std::optional<QByteArray> bytes =
                    SafeFiles::readRegularFile(project, ProjectDocument::kMaxFileBytes))
                opened.project = ProjectDocument::decode(*bytes);
        } catch (...) {
            // A damaged project is passed over: the picture opens instead.
        }
    }
    if (!opened.project) {
        // Put into the editor's form here, so that the model made of it on
        // the GUI thread neither copies nor converts a large picture there.
        if (std::optional<QImage> picture = readPicture(path)) opened.image = ModelImage::of(std::move(*picture));
    }
    return opened;
}

} // namespace

QCoro::Task<> open(QString path) {
    switch (HistoryRecord::kindOf(path)) {
    case HistoryRecord::Kind::video: VideoEditorWindowController::open(path); co_return;
    case HistoryRecord::Kind::gif: Reveal::open(QUrl::fromLocalFile(path), QFileInfo(path).fileName()); co_return;
    case HistoryRecord::Kind::image: break;
    }
    QCoro::Task<Opened> reading = runBlocking([path] { return readCapture(path); });
    Opened opened = co_await std::move(reading);
    if (opened.project) {
        std::shared_ptr<EditorModel> model = EditorModel::make(*opened.project);
        if (!model) {
            Toast::show(QStringLiteral("That project could not be opened"), Toast::kSeconds);
            co_return;
        }
        model->sourcePath = path;
        model->projectFilePath.reset();
        EditorWindowController::present(std::move(model));
        co_return;
    }
    if (!opened.image || opened.image->isNull()) co_return;
    Usage::count(QStringLiteral("editor.open"));
    QImage picture = std::move(*opened.image);
    opened.image.reset();
    auto model = std::make_shared<EditorModel>(picture, 1.0);
    model->sourcePath = path;
    EditorWindowController::present(std::move(model));
}

QCoro::Task<> copy(QString path) {
    if (!isRegular(path)) {
        Toast::show(QStringLiteral("Could not read %1").arg(QFileInfo(path).fileName()), Toast::kSeconds);
        co_return;
    }
    bool copied = false;
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::image) {
        QCoro::Task<bool> putting = ClipboardWriter::putImageFile(path);
        copied = co_await std::move(putting);
    }
    if (!copied) {
        const QUrl url = QUrl::fromLocalFile(path);
        auto* data = new QMimeData;
        data->setUrls({url});
        data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
        ClipboardWriter::put(data);
    }
    Toast::show(QStringLiteral("Copied"), Toast::kSeconds);
}

} // namespace CaptureOpener

// Restoring a model from a project document, building documents, and
// writing an edit back into the capture history with its project.
#include "Editor/EditorModel.h"

#include "Editor/EditOutput.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryEvents.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Platform/Defaults.h"
#include "Platform/SafeFiles.h"
#include "Formats/ImageUtils.h"
#include "Shell/Toast.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryFile>

#include <cmath>
#include <unistd.h>

namespace {

int& runningPersists() {
    static int count = 0;
    return count;
}

// Counts a running persist for as long as it lives.
struct PersistGuard {
    PersistGuard() {
        static const bool hooked = [] {
            if (auto* app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, [] { EditorModel::waitForRunningPersists(); });
            return true;
        }();
        (void)hooked;
        ++runningPersists();
    }
    ~PersistGuard() { --runningPersists(); }
    PersistGuard(const PersistGuard&) = delete;
    PersistGuard& operator=(const PersistGuard&) = delete;
};

// A PNG within the size a document may hold; none otherwise.
std::optional<QImage> decodePNG(const QByteArray& bytes) {
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n")) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 || size.width() > EditorModel::kMaxProjectSide ||
        size.height() > EditorModel::kMaxProjectSide ||
        qint64(size.width()) * size.height() > EditorModel::kMaxProjectPixels)
        return std::nullopt;
    reader.setAllocationLimit(1100); // 250 MP at four bytes a pixel
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Into the model's pixel format here, where the pixels are not shared:
    // opaque and premultiplied images convert in place, so a large capture
    // is never copied on its way into the model.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// A new capture's bytes in a hidden file of the History folder (hidden
// files are never listed as captures), flushed to disk, for
// HistoryManager::storeMovingFile to publish under the capture's name on the
// GUI thread. Any thread. The file, or none (and nothing left behind).
std::optional<QString> writeIncoming(const QString& folder, const QByteArray& data) {
    QDir().mkpath(folder);
    QTemporaryFile temp(folder + QStringLiteral("/.incoming-XXXXXX"));
    if (!temp.open()) return std::nullopt;
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (temp.write(data) != data.size() || !temp.flush() || ::fsync(temp.handle()) != 0) return std::nullopt;
    temp.close();
    temp.setAutoRemove(false);
    return temp.fileName();
}

QString imageFormatSetting() {
    const QString f = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    return f.isEmpty() ? QStringLiteral("png") : f;
}

} // namespace

// --- restoring -------------------------------------------------------------------

std::shared_ptr<EditorModel> EditorModel::make(const ProjectDocument& document) {
    const std::optional<QImage> image = decodePNG(document.imagePNG);
    if (!image) return nullptr;
    const double scale = std::isnan(document.scale) ? 1.0 : std::max(1.0, document.scale);
    auto model = std::make_shared<EditorModel>(*image, scale);
    model->setAnnotations(document.annotations);
    model->setPadding(document.padding);
    model->setCornerRadius(document.cornerRadius);
    model->setBackground(fromRaw<BackgroundStyle>(document.background).value_or(BackgroundStyle::none));
    model->setWindowCapture(document.isWindowCapture);
    model->setWindowShadow(document.windowShadow);
    if (document.backdropPNG) model->setBackdropImage(decodePNG(*document.backdropPNG));
    if (document.customBackgroundPNG) model->setCustomBackground(decodePNG(*document.customBackgroundPNG));
    model->openedFromProject = true;
    model->recalcBadgeCounters();
    return model;
}

// --- building documents ------------------------------------------------------------

std::optional<ProjectDocument> EditorModel::ProjectContent::encoded() const {
    ProjectDocument d = document;
    const std::optional<QByteArray> png = ImageUtils::pngData(image);
    if (!png) return std::nullopt;
    d.imagePNG = *png;
    if (backdrop) d.backdropPNG = ImageUtils::pngData(*backdrop);
    if (customBackground) d.customBackgroundPNG = ImageUtils::pngData(*customBackground);
    return d;
}

std::optional<EditorModel::ProjectContent> EditorModel::projectContent() const {
    const Flattened flat = flattenedRedactions();
    ProjectContent c;
    switch (flat.status) {
    case Flattened::Status::failed: return std::nullopt;
    case Flattened::Status::baked:
        c.image = flat.image;
        c.document.annotations = flat.annotations;
        break;
    case Flattened::Status::noBlurs:
        c.image = m_baseImage;
        c.document.annotations = m_annotations;
        break;
    }
    ProjectDocument& d = c.document;
    d.savedAt = QDateTime::currentDateTimeUtc();
    d.scale = m_scale;
    d.padding = m_padding;
    d.cornerRadius = m_cornerRadius;
    d.background = toRaw(m_background);
    d.nextCounter = m_nextCounter;
    d.nextStep = m_nextStep;
    if (sourcePath) d.sourceFileName = QFileInfo(*sourcePath).fileName();
    d.isWindowCapture = m_isWindowCapture;
    d.windowShadow = m_windowShadow;
    c.backdrop = m_backdropImage;
    c.customBackground = m_customBackground;
    return c;
}

std::optional<ProjectDocument> EditorModel::makeProject() const {
    const std::optional<ProjectContent> content = projectContent();
    if (!content) return std::nullopt;
    return content->encoded();
}

// --- persisting -------------------------------------------------------------------

bool EditorModel::persistRunning() { return runningPersists() > 0; }

void EditorModel::waitForRunningPersists() {
    while (runningPersists() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QCoro::Task<bool> EditorModel::persistProject() {
    if (!Defaults::shared().boolean(QStringLiteral("saveEditableProjects"))) co_return false;
    PersistGuard running;
    QPointer<EditorModel> self(this);
    const QString historyFolder = HistoryManager::shared().directory();

    // In place only over a capture of the History folder whose format we
    // can write; anything else becomes a new capture.
    std::optional<QString> inPlaceFormat;
    if (sourcePath && QFileInfo(*sourcePath).isFile() && HistoryManager::shared().holds(*sourcePath))
        inPlaceFormat = ImageUtils::formatOfFileName(*sourcePath);
    const QString newFormat = ImageUtils::canEncode(imageFormatSetting()) ? imageFormatSetting() : QStringLiteral("png");
    const QString format = inPlaceFormat ? *inPlaceFormat : newFormat;
    const std::optional<QString> projectFile = projectFilePath;
    const QString source = sourcePath.value_or(QString());

    // Rendering, burning in the redactions, encoding and writing the new
    // capture's bytes run on the pool, from a copy of the state at this
    // moment; the GUI thread only names and publishes the files.
    struct Made {
        bool rendered = false;
        std::optional<ProjectContent> content;
        std::optional<QByteArray> data;
        std::optional<QString> incoming; // a new capture's bytes, written
    };
    const std::unique_ptr<const EditorModel> state = EditOutput::outputCopy(*this);
    const EditorModel* copy = state.get();
    const bool inPlace = inPlaceFormat.has_value();
    auto making = runBlocking([copy, format, inPlace, historyFolder]() -> Made {
        Made m;
        const std::optional<QImage> rendered = copy->renderFinal();
        if (!rendered) return m;
        m.rendered = true;
        m.content = copy->projectContent();
        if (!m.content) return m;
        m.data = ImageUtils::data(*rendered, format);
        if (m.data && !inPlace) m.incoming = writeIncoming(historyFolder, *m.data);
        return m;
    });
    Made made = co_await std::move(making);
    if (!made.rendered) co_return false;
    if (!made.content) {
        qWarning("Framelux: the redactions could not be burned in; the edit is not stored");
        co_return false;
    }

    QString target;
    bool rewriteFailed = false;
    // The text the index read from the capture goes with its old pixels;
    // the rewrite is announced once the new ones have been read.
    std::optional<QCoro::Task<>> rereading;
    if (inPlaceFormat) {
        target = source;
        std::optional<QString> failure;
        if (!made.data || !EditOutput::isEncodedAs(*made.data, format)) {
            failure = QStringLiteral("the image could not be encoded");
        } else {
            const QByteArray bytes = *made.data;
            auto writing = runBlocking([target, bytes] { return SafeFiles::replaceInPlace(target, bytes); });
            failure = co_await std::move(writing);
            if (!failure) rereading.emplace(HistoryIndex::shared().reread(target));
        }
        if (failure) {
            rewriteFailed = true;
            qWarning("Framelux: could not rewrite the capture %s: %s", qPrintable(target), qPrintable(*failure));
            Toast::show(QStringLiteral("Could not update the capture: ") + *failure, 2.2);
        }
    } else {
        if (!made.data) co_return false;
        const std::optional<QString> stored =
            made.incoming ? HistoryManager::shared().storeMovingFile(*made.incoming, format, CaptureContext{})
                          : std::nullopt;
        if (!stored) {
            if (made.incoming) QFile::remove(*made.incoming);
            qWarning("Framelux: could not store the edit as a new capture");
            co_return false;
        }
        target = *stored;
    }
    if (self) self->sourcePath = target;

    ProjectContent c = std::move(*made.content);
    c.document.sourceFileName = QFileInfo(target).fileName();
    auto saving = runBlocking([c, target, projectFile]() -> bool {
        const std::optional<ProjectDocument> document = c.encoded();
        if (!document) return false;
        const QByteArray bytes = document->encode();
        if (!ProjectStore::saveEncoded(bytes, target))
            qWarning("Framelux: could not save the project of %s", qPrintable(target));
        if (projectFile) {
            if (const std::optional<QString> why = SafeFiles::replaceInPlace(*projectFile, bytes, SafeFiles::Access::user))
                qWarning("Framelux: could not rewrite the project file %s: %s", qPrintable(*projectFile), qPrintable(*why));
        }
        return true;
    });
    const bool saved = co_await std::move(saving);
    if (rereading) HistoryEvents::shared().postAfter(std::move(*rereading));
    if (!saved) co_return false;
    if (self) self->didPersistProject = true;
    if (!rereading) HistoryEvents::shared().post();
    co_return !rewriteFailed;
}

QCoro::Task<> EditorModel::persistProjectOnCloseIfNeeded() {
    if (didPersistProject) co_return;
    if (openedFromProject || !m_annotations.isEmpty() || m_padding > 0 || m_background != BackgroundStyle::none) {
        auto persisting = persistProject();
        co_await std::move(persisting);
    }
}

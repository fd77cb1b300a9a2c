// The actions of a Quick Access item: open, edit, beautify, pin, text,
// copy, save, reveal, share and close.

#include "Editor/Beautifier.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryBatch.h"
#include "History/HistoryManager.h"
#include "History/QAItemView.h"
#include "History/QuickAccessManager.h"
#include "Pin/PinController.h"
#include "Platform/Defaults.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorWindow.h"
#include "Settings/Prefs.h"
#include "Shell/ClipboardWriter.h"
#include "Capture/FileNamer.h"
#include "Formats/ImageUtils.h"
#include "Shell/ItemServices.h"
#include "Shell/Reveal.h"
#include "Formats/SafeCopy.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace {

QCoro::Task<> saveCopy(QString source) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Save As…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = FileNamer::filename(QFileInfo(source).suffix(), QDateTime::currentDateTime(), CaptureContext{}, 1);
    const QStringList chosen = co_await FileDialogPresenter::current().present(request);
    if (chosen.isEmpty()) co_return;
    // Failures are not reported; the destination is replaced only by a
    // complete copy, and never when it is the capture itself.
    SafeCopy::replace(source, chosen.front());
}

QString resultText(const ItemServices::RecognizedText& r) {
    return r.text.isEmpty() ? r.codes.join(u'\n') : r.text;
}

// The item's capture read back from its file, or null after saying it is gone.
QImage loadOrSay(const QAItem& item) {
    QImage image = item.loadImage();
    if (image.isNull()) Toast::show(QStringLiteral("The capture's file could not be read"), 2.2);
    return image;
}

} // namespace

void QAItemView::copyItem() {
    Usage::count(QStringLiteral("quick.copy"));
    if (m_item.kind == QAItem::Kind::image) {
        const QImage image = loadOrSay(m_item);
        if (image.isNull()) return;
        detach([](QImage image, QString file) -> QCoro::Task<> {
            auto putting = ClipboardWriter::putImage(image, file);
            if (co_await std::move(putting)) Toast::show(QStringLiteral("Copied"), 2.2);
        }(image, m_item.fileURL));
        return;
    }
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_item.fileURL)});
    ClipboardWriter::put(data);
    Toast::show(QStringLiteral("Copied"), 2.2);
}

void QAItemView::saveItem() {
    Usage::count(QStringLiteral("quick.save"));
    detach(saveCopy(m_item.fileURL));
}

void QAItemView::copyText() {
    Usage::count(QStringLiteral("quick.copy_text"));
    auto& recognize = ItemServices::hooks().recognize;
    if (m_item.kind != QAItem::Kind::image || !recognize) return;
    const QImage image = loadOrSay(m_item);
    if (image.isNull()) return;
    Toast::show(QStringLiteral("Reading text…"), 1.0);
    recognize(image, [](ItemServices::RecognizedText r) {
        const QString text = resultText(r);
        if (text.isEmpty()) {
            Toast::show(QStringLiteral("No text found"), 2.2);
            return;
        }
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
        Toast::show(QStringLiteral("Copied %1 characters").arg(text.size()), 2.2);
    });
}

void QAItemView::extractText() {
    Usage::count(QStringLiteral("quick.extract_text"));
    if (m_item.kind != QAItem::Kind::image || !ItemServices::hooks().recognize) return;
    const QImage image = loadOrSay(m_item);
    if (image.isNull()) return;
    ItemServices::extractText(image);
}

void QAItemView::annotate() {
    Usage::count(QStringLiteral("quick.annotate"));
    openItem();
}

void QAItemView::editVideo() {
    Usage::count(QStringLiteral("quick.edit_video"));
    VideoEditorWindowController::open(m_item.fileURL);
}

void QAItemView::openItem() {
    switch (m_item.kind) {
    case QAItem::Kind::video:
        VideoEditorWindowController::open(m_item.fileURL);
        return;
    case QAItem::Kind::gif:
        Reveal::open(QUrl::fromLocalFile(m_item.fileURL), QFileInfo(m_item.fileURL).fileName());
        return;
    case QAItem::Kind::image: break;
    }
    // The capture's editable project, when it has one (opening it reports
    // its own failure, and the flattened capture opens instead).
    const QString project = ProjectStore::projectPath(m_item.fileURL);
    if (QFileInfo::exists(project) && EditorWindowController::openProject(project)) {
        if (m_panel) m_panel->dismiss();
        return;
    }
    Usage::count(QStringLiteral("editor.open"));
    const QImage image = loadOrSay(m_item);
    if (image.isNull()) return;
    auto model = std::make_shared<EditorModel>(image, m_item.scale);
    model->sourcePath = m_item.fileURL;
    EditorWindowController::present(std::move(model));
    if (m_panel) m_panel->dismiss();
}

void QAItemView::beautifyItem() {
    Usage::count(QStringLiteral("quick.beautify"));
    if (m_item.kind != QAItem::Kind::image) return;
    const QImage image = loadOrSay(m_item);
    if (image.isNull()) return;
    const std::optional<QImage> styled = Beautifier::withActivePreset(image);
    if (!styled || styled->isNull()) return;
    const QString format = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    const std::optional<QByteArray> data = ImageUtils::data(*styled, format);
    if (!data) return;
    const QString ext = ImageUtils::canEncode(format) ? format : QStringLiteral("png");
    const std::optional<QString> stored = HistoryManager::shared().store(*data, ext, CaptureContext{}, 1);
    if (!stored) return;
    QImage atScale = *styled;
    atScale.setDevicePixelRatio(m_item.scale);
    if (Defaults::shared().boolean(QStringLiteral("copyToClipboard")))
        detach([](QImage image, QString file) -> QCoro::Task<> {
            auto putting = ClipboardWriter::putImage(image, file);
            co_await std::move(putting);
        }(atScale, *stored));
    const QAItem next = QAItem::makeImage(atScale, m_item.scale, *stored);
    if (m_panel) m_panel->dismiss();
    QuickAccessManager::shared().add(next);
}

void QAItemView::pinItem() {
    Usage::count(QStringLiteral("quick.pin"));
    if (m_item.kind == QAItem::Kind::image) {
        const QImage image = loadOrSay(m_item);
        if (image.isNull()) return;
        PinController::show(image);
    }
    if (m_panel) m_panel->dismiss();
}

void QAItemView::revealItem() { Reveal::inFileManager(m_item.fileURL); }

void QAItemView::closeItem() {
    if (m_panel) m_panel->dismiss();
}

void QAItemView::airDropItem() {
    Usage::count(QStringLiteral("quick.airdrop"));
    HistoryBatch::sendNearby({m_item.fileURL});
}

void QAItemView::shareItem() {
    Usage::count(QStringLiteral("quick.share"));
    HistoryBatch::share({m_item.fileURL}, this);
}

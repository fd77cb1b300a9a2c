#include "Capture/OutputPipeline.h"

#include "Capture/CapturesUnderWay.h"
#include "History/HistoryManager.h"
#include "OCR/TextResultWindowController.h"
#include "Overlay/QuickAccessHook.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/SafeFiles.h"
#include "Platform/Sounds.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "Shell/ClipboardWriter.h"
#include "Capture/FileNamer.h"
#include "Formats/ImageStream.h"
#include "Formats/ImageUtils.h"
#include "Shell/PostCaptureAction.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace OutputPipeline {
namespace {


Beautifier& beautifierSlot() {
    static Beautifier beautifier;
    return beautifier;
}

bool pref(const char* key) { return Defaults::shared().boolean(QString::fromLatin1(key)); }
bool decide(const std::optional<bool>& field, const char* key) { return field ? *field : pref(key); }

bool shiftHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

// Files in the user's own folders (the auto-save copies) are new files
// like any other program's there: the mode the user's umask gives them,
// whatever the private copy in the history has. Written under a temporary
// name and given a free one once complete; the reason when that failed.
SafeFiles::NewFile writeNewFile(const QString& folder, const QString& fileName, const QByteArray& data) {
    return SafeFiles::writeNewFile(folder, fileName, data, SafeFiles::Access::user);
}

SafeFiles::NewFile copyNewFile(const QString& source, const QString& folder, const QString& fileName) {
    return SafeFiles::copyNewFile(source, folder, fileName, SafeFiles::Access::user);
}

QString chosenFormat(const DeliveryOptions& options) {
    if (options.format && ImageUtils::canEncode(*options.format)) return *options.format;
    const QString stored = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    return ImageUtils::canEncode(stored) ? stored : QStringLiteral("png");
}

struct Encoded {
    QByteArray file;      // in the chosen format
    QByteArray clipboard; // PNG for the clipboard (empty when not copied)
    std::shared_ptr<HistoryManager::Written> written; // the file, written ahead into the history
};

// Takes the next counter value when the template names one.
void takeCounter(CaptureContext& context) {
    if (!Prefs::filenameTemplate().contains(QStringLiteral("{counter}"))) return;
    Defaults& defaults = Defaults::shared();
    const qint64 n = std::max<qint64>(1, defaults.integer(QStringLiteral("captureCounter")));
    defaults.set(QStringLiteral("captureCounter"), n + 1);
    context.counter = n;
}

} // namespace

void setBeautifier(Beautifier beautifier) { beautifierSlot() = std::move(beautifier); }
Beautifier beautifier() { return beautifierSlot(); }

QString numberedName(const QString& fileName, int n) { return SafeFiles::numberedName(fileName, n); }

QString freePath(const QString& folder, const QString& fileName) {
    QString candidate = QDir(folder).filePath(fileName);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QDir(folder).filePath(numberedName(fileName, n));
    return candidate;
}

QCoro::Task<std::optional<QString>> deliverImage(QImage image, double scale, bool copyOnly, bool windowCapture,
                                                 CaptureContext context, DeliveryOptions options) {
    if (image.isNull()) co_return std::nullopt;
    // A quit waits for the capture to reach the History.
    const CapturesUnderWay::Hold underWay;
    if (scale <= 0) scale = 1;

    // Downscale high-density captures to one pixel per point.
    if (decide(options.downscaleRetina, "downscaleRetina") && scale > 1) {
        const QSizeF target(image.width() / scale, image.height() / scale);
        auto scaling = runBlocking([image, target] { return ImageUtils::scaled(image, target); });
        image = co_await std::move(scaling);
        scale = 1;
    }
    image.setDevicePixelRatio(scale);

    // Beautify (never a copy-only capture). An explicit choice decides
    // alone; the preference yields to a held Shift key.
    const bool beautify = options.autoBeautify ? *options.autoBeautify : (pref("autoBeautify") && !shiftHeld());
    if (beautify && !copyOnly && beautifierSlot()) {
        const BeautifyPreset preset = options.preset ? *options.preset : PresetStore::shared().active();
        // Off the GUI thread: a large capture on a glass background takes
        // longer than a frame.
        auto styling = runBlocking([beautifier = beautifierSlot(), image, scale, preset, windowCapture] {
            return beautifier(image, scale, preset, windowCapture);
        });
        const QImage result = co_await std::move(styling);
        if (!result.isNull()) {
            image = result;
            image.setDevicePixelRatio(scale);
        }
    }

    // Format and encoding, off the GUI thread.
    const QString format = chosenFormat(options);
    const bool copy = copyOnly || decide(options.copyToClipboard, "copyToClipboard");
    // Without a name to wait for, the history file is written in the same
    // job: only its naming is left to the GUI thread (the disk takes it
    // meanwhile, and it is flushed once named).
    const bool naming = !copyOnly && decide(options.askForName, "askForName");
    const bool writeAhead = !copyOnly && !naming;
    auto encoding = runBlocking([image, format, copy, writeAhead]() -> std::optional<Encoded> {
        std::shared_ptr<HistoryManager::Written> written =
            writeAhead ? HistoryManager::shared().startWriting() : nullptr;
        std::function<void(QByteArrayView)> sink;
        if (written) sink = [&written](QByteArrayView piece) { written->append(piece); };
        std::optional<QByteArray> data = ImageUtils::data(image, format, sink);
        if (!data) return std::nullopt;
        // A failed write leaves the bytes to be stored the usual way.
        if (written && !written->finish()) written.reset();
        Encoded e{*data, {}, std::move(written)};
        if (copy) e.clipboard = format == QLatin1String("png") ? *data : ImageUtils::pngData(image).value_or(QByteArray());
        return e;
    });
    if (options.whileStoringPNG && format == QLatin1String("png")) options.whileStoringPNG(image);
    const std::optional<Encoded> encoded = co_await std::move(encoding);
    if (!encoded) co_return std::nullopt;

    // Counter, taken before any name prompt so a cancel still uses it up.
    if (!copyOnly) takeCounter(context);

    // Name prompt.
    if (naming) {
        const QString proposed = FileNamer::filename(format, Clock::current().now(), context, scale);
        auto asking = FileNamer::askForName(proposed);
        const std::optional<QString> name = co_await std::move(asking);
        if (!name) {
            Toast::show(QStringLiteral("Capture discarded"), Toast::kSeconds);
            co_return std::nullopt;
        }
        context.explicitName = *name;
    }

    // The history: name, write, prune, index. A failed write goes on
    // without a stored file.
    HistoryManager& history = HistoryManager::shared();
    QString notStored;
    const std::optional<QString> stored = encoded->written
                                              ? history.store(*encoded->written, format, context, scale, &notStored)
                                              : history.store(encoded->file, format, context, scale, &notStored);
    if (!stored)
        qWarning("Framelux: could not write the capture into the history folder: %s", qPrintable(notStored));
    bool onClipboard = false;

    // Clipboard.
    if (copy) {
        // Without PNG bytes, pastes get the image encoded as they ask.
        onClipboard = ClipboardWriter::put(ClipboardWriter::imageData(encoded->clipboard, image));
        if (!onClipboard) {
            qWarning("Framelux: could not put the capture on the clipboard");
            if (copyOnly) {
                Toast::show(QStringLiteral("Could not copy to clipboard"), Toast::kSeconds);
                co_return stored;
            }
        }
    }

    // Sound and announcement.
    if (decide(options.playSound, "captureSound")) Sounds::play(Sounds::Sound::pop);
    if (options.announcement && options.announceAfterwards) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [text = *options.announcement] { Toast::show(text, Toast::kSeconds); },
            Qt::QueuedConnection);
    } else if (options.announcement) {
        Toast::show(*options.announcement, Toast::kSeconds);
    }

    // A copy is done here.
    if (copyOnly) {
        Toast::show(QStringLiteral("Copied to clipboard"), Toast::kSeconds);
        co_return stored;
    }

    // Auto-save copy, also when the history write failed.
    QString notSaved;
    if (decide(options.autoSave, "autoSaveToDisk")) {
        const QString name = FileNamer::filename(format, Clock::current().now(), context, scale);
        const QString folder = Prefs::saveDirectory();
        const QByteArray data = encoded->file;
        auto writing = runBlocking([folder, name, data] { return writeNewFile(folder, name, data); });
        const SafeFiles::NewFile saved = co_await std::move(writing);
        if (saved.path.isEmpty()) {
            qWarning("Framelux: could not write the auto-save copy into %s: %s", qPrintable(folder), qPrintable(saved.error));
            notSaved = QStringLiteral("Could not save a copy in %1: %2").arg(folder, saved.error);
        }
    }

    // A capture that could not be kept says so and why; what reached the
    // clipboard stays there.
    if (!stored) {
        QString text = QStringLiteral("Could not store the capture: ") +
                       (notStored.isEmpty() ? QStringLiteral("the history folder takes no file") : notStored);
        if (onClipboard) text += QStringLiteral(". It is on the clipboard");
        Toast::show(text, Toast::kSeconds);
        co_return std::nullopt;
    }
    if (!notSaved.isEmpty()) Toast::show(notSaved, Toast::kSeconds);

    // Quick Access.
    if (decide(options.showQuickAccess, "showQuickAccess")) QuickAccess::add(*stored, image, scale);

    // Post-capture action.
    PostCaptureAction::run(*stored, QStringLiteral("image"), context);
    co_return stored;
}

QCoro::Task<std::optional<QString>> deliverMedia(QString tempPath, bool isGIF, DeliveryOptions options,
                                                 std::function<void(const QString&)> onStored) {
    const QString suffix = QFileInfo(tempPath).suffix().toLower();
    const QString ext = isGIF ? QStringLiteral("gif") : suffix.isEmpty() ? QStringLiteral("mp4") : suffix;

    const std::optional<QString> stored = HistoryManager::shared().storeMovingFile(tempPath, ext, CaptureContext{});
    if (!stored) {
        Toast::show(QStringLiteral("Could not store recording"), Toast::kSeconds);
        co_return std::nullopt;
    }
    if (onStored) onStored(*stored);

    if (decide(options.copyToClipboard, "copyToClipboard")) {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(*stored)});
        if (!ClipboardWriter::put(data)) qWarning("Framelux: could not put the recording on the clipboard");
    }

    if (decide(options.autoSave, "autoSaveToDisk")) {
        const QString folder = Prefs::saveDirectory();
        const QString name = FileNamer::filename(ext, Clock::current().now(), CaptureContext{}, 1);
        const QString source = *stored;
        auto copying = runBlocking([source, folder, name] { return copyNewFile(source, folder, name); });
        const SafeFiles::NewFile copied = co_await std::move(copying);
        if (copied.path.isEmpty())
            qWarning("Framelux: could not write the auto-save copy of %s into %s: %s", qPrintable(name), qPrintable(folder),
                     qPrintable(copied.error));
    }

    if (decide(options.playSound, "captureSound")) Sounds::play(Sounds::Sound::pop);

    if (decide(options.showQuickAccess, "showQuickAccess")) {
        QuickAccess::addMedia(*stored, isGIF);
    } else {
        const QString fallback = isGIF ? QStringLiteral("GIF saved to history") : QStringLiteral("Recording saved to history");
        Toast::show(options.announcement.value_or(fallback), Toast::kSeconds);
    }

    PostCaptureAction::run(*stored, isGIF ? QStringLiteral("gif") : QStringLiteral("video"), CaptureContext{});
    co_return stored;
}

void deliverText(const QString& text, const QStringList& codes) {
    const QString content = text.isEmpty() ? codes.join(u'\n') : text;
    // Nothing found leaves whatever the user had copied before.
    bool copied = true;
    if (!content.isEmpty()) {
        auto* data = new QMimeData;
        data->setText(content);
        copied = ClipboardWriter::put(data);
    }
    if (pref("captureSound")) Sounds::play(Sounds::Sound::pop);

    if (!codes.isEmpty()) {
        TextResultWindowController::show(text, codes);
        Toast::show(codes.size() == 1 ? QStringLiteral("Found a code")
                                      : QStringLiteral("Found %1 codes").arg(codes.size()),
                    Toast::kSeconds);
        return;
    }
    if (text.isEmpty()) {
        Toast::show(QStringLiteral("No text found"), Toast::kSeconds);
    } else if (!copied) {
        Toast::show(QStringLiteral("Could not copy to clipboard"), Toast::kSeconds);
    } else {
        Toast::show(QStringLiteral("Copied %1 characters of text").arg(TextResultView::characterCount(text)),
                    Toast::kSeconds);
    }
}

} // namespace OutputPipeline

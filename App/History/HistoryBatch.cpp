#include "History/HistoryBatch.h"

#include "History/ZipWriter.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopApps.h"
#include "Platform/NearbyShare.h"
#include "Platform/PdfPages.h"
#include "Platform/PlatformWords.h"
#include "Platform/SafeFiles.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "Formats/ImageUtils.h"
#include "Formats/SafeCopy.h"
#include "Shell/Toast.h"
#include "Platform/LabelText.h"

#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace HistoryBatch {

namespace {

const QString kFolderName = QStringLiteral("Framelux captures");
// Readers refuse pages longer than this many points on a side.
constexpr double kMaxPagePoints = 14400;

QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

bool isStoredFormat(const QString& path) {
    static const QSet<QString> compressed{"png", "jpg", "jpeg", "gif", "heic", "heif", "webp",
                                          "mp4", "mov", "m4v", "zip", "pdf"};
    return compressed.contains(lowerSuffix(path));
}

// Tells progress about every file, but the caller at most every 100 ms.
class Ticker {
public:
    Ticker(const Progress& progress, int total) : m_progress(progress), m_total(total) { m_clock.start(); }
    void tick(int done) {
        if (!m_progress || (done < m_total && m_clock.elapsed() < 100)) return;
        m_clock.restart();
        m_progress(done, m_total);
    }

private:
    const Progress& m_progress;
    int m_total;
    QElapsedTimer m_clock;
};

bool isFolder(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString chosenFormat() {
    const QString stored = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    return ImageUtils::canEncode(stored) ? stored : QStringLiteral("png");
}

QString plural(int n, const QString& one, const QString& many) { return QString::number(n) + (n == 1 ? one : many); }

// Progress shown in the toast while a long export runs (GUI thread only).
Progress toastProgress(const QString& verb) {
    QPointer<QObject> guard(qApp);
    return [guard, verb](int done, int total) {
        QMetaObject::invokeMethod(guard, [verb, done, total] {
            if (done < total) Toast::show(QStringLiteral("%1 %2 of %3…").arg(verb).arg(done).arg(total), 5);
        }, Qt::QueuedConnection);
    };
}

} // namespace

bool isStillImage(const QString& path) {
    static const QSet<QString> moving{"mp4", "mov", "m4v", "gif"};
    return !moving.contains(lowerSuffix(path));
}

QStringList stillImages(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths)
        if (isStillImage(p)) out << p;
    return out;
}

namespace {

// Reads the pictures of a PDF a few pages ahead of the one being written,
// on threads of its own: a page's decoding then overlaps the compression of
// the pages before it, which takes the writing thread's time.
class PagesAhead {
public:
    PagesAhead(const QStringList& files, int threads, int ahead)
        : m_files(files), m_ahead(ahead), m_pictures(size_t(files.size())) {
        threads = std::clamp(threads, 1, std::max(1, int(files.size())));
        for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    }
    ~PagesAhead() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    // The picture of page i (none when it does not read), waiting for it;
    // pages are taken in order.
    std::optional<QImage> take(int i) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_pictures[size_t(i)].has_value(); });
        std::optional<QImage> picture = std::move(*m_pictures[size_t(i)]);
        m_pictures[size_t(i)].reset();
        m_taken = i + 1;
        lock.unlock();
        m_changed.notify_all();
        return picture;
    }

private:
    void work() {
        for (;;) {
            int i;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || (m_next < m_files.size() && m_next < m_taken + m_ahead); });
                if (m_stop || m_next >= m_files.size()) return;
                i = int(m_next++);
            }
            const QString& file = m_files[i];
            std::optional<QImage> picture =
                lowerSuffix(file) == u"pdf" ? PdfPages::render(file, 1) : ImageUtils::readImage(file);
            {
                std::lock_guard lock(m_mutex);
                m_pictures[size_t(i)].emplace(std::move(picture));
            }
            m_changed.notify_all();
        }
    }

    const QStringList& m_files;
    const int m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<std::optional<QImage>>> m_pictures; // read, not yet taken
    qsizetype m_next = 0;                                         // the next to read
    int m_taken = 0;                                              // pages taken so far
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace

int writePDF(const QStringList& images, const QString& destination, const Progress& progress, QStringList* skipped) {
    if (destination.isEmpty() || isFolder(destination)) return 0;
    // Complete or absent: the PDF takes its name once every page is in.
    SafeFiles::AtomicDevice file(destination, {SafeFiles::Access::asReplaced, SafeFiles::Flush::toDisk, true});
    if (!file.open(QIODevice::WriteOnly)) return 0;
    QPdfWriter writer(&file);
    writer.setResolution(72); // one unit is one point
    writer.setCreator(QStringLiteral("Framelux"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    int pages = 0;
    Ticker ticker(progress, int(images.size()));
    // Two readers, at most three pictures read or being read ahead.
    PagesAhead ahead(images, std::clamp(QThread::idealThreadCount() - 1, 1, 2), 3);
    for (int i = 0; i < images.size(); ++i) {
        ticker.tick(i);
        const std::optional<QImage> image = ahead.take(i);
        if (!image || image->isNull()) { // unreadable: skipped
            if (skipped) *skipped << images[i];
            continue;
        }
        // One point per pixel; a page past what readers accept is scaled
        // down as a whole, the image keeping every pixel.
        QSizeF page(image->width(), image->height());
        const double longest = std::max(page.width(), page.height());
        if (longest > kMaxPagePoints) page *= kMaxPagePoints / longest;
        page = QSizeF(std::max(1.0, page.width()), std::max(1.0, page.height()));
        if (!writer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch))) return 0;
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (pages == 0) {
            if (!painter.begin(&writer)) return 0;
        } else if (!writer.newPage()) {
            return 0;
        }
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), page), *image);
        ++pages;
    }
    ticker.tick(int(images.size()));
    if (pages == 0) return 0; // the temporary file goes with `file`
    painter.end();
    return file.commit() ? pages : 0;
}

std::optional<int> zip(const QStringList& files, const QString& destination, const Progress& progress,
                       QString* unreadable) {
    ZipWriter archive(destination); // refuses a folder
    if (!archive.isOpen() || !archive.addFolder(kFolderName)) return std::nullopt;
    QSet<QString> names;
    int added = 0;
    Ticker ticker(progress, int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        ticker.tick(i);
        const QString& path = files[i];
        const QString own = QFileInfo(path).fileName();
        if (own.isEmpty()) continue;
        QString name = own;
        for (int n = 2; names.contains(name); ++n) name = OutputPipeline::numberedName(own, n);
        // Only regular files we can read; their bytes are read by commit().
        if (!archive.addFile(path, kFolderName + u'/' + name, isStoredFormat(path))) {
            if (!unreadable) continue;
            *unreadable = path;
            return std::nullopt;
        }
        names.insert(name);
        ++added;
    }
    // Committing reads and writes every file: most of the time goes there.
    const int total = int(files.size());
    const auto fraction = [&](double done) { progress(int(done * total), total); };
    if (!archive.commit(progress ? std::function<void(double)>(fraction) : nullptr)) return std::nullopt;
    return added;
}

int beautifyInto(const QStringList& images, const QString& folder, const QString& format, const BeautifyPreset& preset,
                 const OutputPipeline::Beautifier& beautifier, const Progress& progress) {
    int written = 0;
    Ticker ticker(progress, int(images.size()));
    for (int i = 0; i < images.size(); ++i) {
        ticker.tick(i);
        const std::optional<QImage> image = ImageUtils::readImage(images[i]);
        if (!image || image->isNull()) continue; // unreadable: skipped
        const QImage styled = beautifier ? beautifier(*image, 1, preset, false) : *image;
        if (styled.isNull()) continue;
        const std::optional<QByteArray> data = ImageUtils::data(styled, format);
        if (!data) continue;
        const QString name = QFileInfo(images[i]).completeBaseName() + QStringLiteral(" styled.") + format;
        const QString target = QDir(folder).filePath(name);
        if (isFolder(target)) continue;
        if (SafeCopy::write(target, *data)) ++written;
        continue;
        ++written;
    }
    ticker.tick(int(images.size()));
    return written;
}

QCoro::Task<> exportPDF(QStringList paths) {
    const QStringList images = stillImages(paths);
    if (images.isEmpty()) {
        Toast::show(QStringLiteral("Select some screenshots first"), Toast::kSeconds);
        co_return;
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Export as PDF…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = QStringLiteral("Framelux captures.pdf");
    request.nameFilters = {QStringLiteral("PDF documents (*.pdf)")};
    QCoro::Task<QStringList> asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty()) co_return;
    const QString destination = chosen.front();
    const Progress progress = toastProgress(QStringLiteral("Writing page"));
    QCoro::Task<int> writing = runBlocking([images, destination, progress] { return writePDF(images, destination, progress); });
    const int pages = co_await std::move(writing);
    if (pages < 1) Toast::show(QStringLiteral("Could not write the PDF"), Toast::kSeconds);
    else Toast::show(QStringLiteral("Saved %1 pages to %2").arg(pages).arg(QFileInfo(destination).fileName()), Toast::kSeconds);
}

QCoro::Task<> exportZIP(QStringList paths) {
    if (paths.isEmpty()) co_return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = QStringLiteral("Export as ZIP…");
    request.directory = Prefs::saveDirectory();
    request.suggestedName = QStringLiteral("Framelux captures.zip");
    request.nameFilters = {QStringLiteral("ZIP archives (*.zip)")};
    QCoro::Task<QStringList> asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty()) co_return;
    const QString destination = chosen.front();
    const Progress progress = toastProgress(QStringLiteral("Zipping"));
    QCoro::Task<std::optional<int>> zipping = runBlocking([paths, destination, progress] { return zip(paths, destination, progress); });
    const std::optional<int> count = co_await std::move(zipping);
    if (!count) Toast::show(QStringLiteral("Could not create the archive"), Toast::kSeconds);
    else Toast::show(QStringLiteral("Zipped %1 captures").arg(*count), Toast::kSeconds);
}

QCoro::Task<> beautifyAndExport(QStringList paths) {
    const QStringList images = stillImages(paths);
    if (images.isEmpty()) {
        Toast::show(QStringLiteral("Select some screenshots first"), Toast::kSeconds);
        co_return;
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::openFolder;
    request.title = QStringLiteral("Export Here");
    request.directory = Prefs::saveDirectory();
    QCoro::Task<QStringList> asking = FileDialogPresenter::current().present(request);
    const QStringList chosen = co_await std::move(asking);
    if (chosen.isEmpty()) co_return;
    const QString folder = chosen.front();
    const QString format = chosenFormat();
    const BeautifyPreset preset = PresetStore::shared().active();
    const OutputPipeline::Beautifier beautifier = OutputPipeline::beautifier();
    const Progress progress = toastProgress(QStringLiteral("Beautifying"));
    QCoro::Task<int> writing = runBlocking(
        [images, folder, format, preset, beautifier, progress] { return beautifyInto(images, folder, format, preset, beautifier, progress); });
    const int written = co_await std::move(writing);
    Toast::show(QStringLiteral("Exported ") + plural(written, QStringLiteral(" styled image"), QStringLiteral(" styled images")),
                Toast::kSeconds);
}

void share(const QStringList& paths, QWidget* anchor) {
    if (paths.isEmpty()) return;
    QMimeDatabase mimes;
    QStringList types;
    for (const QString& p : paths) {
        const QString type = mimes.mimeTypeForFile(p).name();
        if (!types.contains(type)) types << type;
    }
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::shared_ptr<const DesktopAppIndex> apps = DesktopAppIndex::current();
    for (const DesktopApp& app : apps->forMimeTypes(types)) {
        QObject::connect(menu->addAction(labelText(app.name)), &QAction::triggered, menu, [app, paths] {
            if (!DesktopAppIndex::launch(app, paths))
                Toast::show(QStringLiteral("%1 could not be started").arg(app.name), Toast::kSeconds);
        });
    }
    if (!menu->isEmpty()) menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Email…")), &QAction::triggered, menu, [paths] {
        QStringList args;
        for (const QString& p : paths) args << QStringLiteral("--attach") << p;
        if (!QProcess::startDetached(QStringLiteral("xdg-email"), args))
            Toast::show(QStringLiteral("No e-mail program could be started"), Toast::kSeconds);
    });
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(at);
}

namespace {
QCoro::Task<> sendNearbyTo(NearbyDevice device, QStringList paths) {
    const QString what = paths.size() == 1 ? QFileInfo(paths.front()).fileName()
                                           : QStringLiteral("%1 files").arg(paths.size());
    Toast::show(QStringLiteral("Sending %1 to %2").arg(what, device.name), Toast::kSeconds);
    auto sending = NearbyShare::send(device, paths);
    if (const std::optional<QString> failure = co_await std::move(sending))
        Toast::show(QStringLiteral("Could not send to %1: %2").arg(device.name, *failure), Toast::kSeconds);
}
} // namespace

void sendNearby(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const std::vector<NearbyDevice> devices = NearbyShare::devices();
    NearbyShare::refresh();
    if (devices.empty()) {
        Toast::show(QStringLiteral("Nearby sharing is not available on this computer"), Toast::kSeconds);
        return;
    }
    if (devices.size() == 1) {
        detach(sendNearbyTo(devices.front(), paths));
        return;
    }
    // Several devices in reach: the user picks one.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("nearbyDevices"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const NearbyDevice& device : devices)
        QObject::connect(menu->addAction(labelText(device.name)), &QAction::triggered, menu,
                         [device, paths] { detach(sendNearbyTo(device, paths)); });
    menu->popup(QCursor::pos());
}

} // namespace HistoryBatch

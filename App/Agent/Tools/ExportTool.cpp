// export_captures: captures written out of Framelux as files (copied, or
// converted and shrunk), as one PDF or as one ZIP archive. Everything is
// checked and every target chosen before the first byte is written; the
// writing runs on the thread pool, a file at a time.
#include "Agent/AgentImage.h"
#include "Agent/AgentWorkGate.h"
#include "Agent/Tools/AnnotateActions.h"
#include "Capture/OutputPipeline.h"
#include "History/HistoryBatch.h"
#include "History/HistoryRecord.h"
#include "Platform/MediaProbe.h"
#include "Platform/Paths.h"
#include "Settings/Prefs.h"
#include "Formats/ImageUtils.h"
#include "Formats/SafeCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace AnnotateActions {

namespace {

const QString pdfName = QStringLiteral("Framelux captures.pdf");
const QString zipName = QStringLiteral("Framelux captures.zip");
constexpr double maxWidthLimit = 100000;

using AgentJSON::text;

QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// Whether a file reads as what its extension says it is: a picture in an
// image format this computer reads, a PDF with pages, a movie or a GIF.
// Blocking.
bool readsAsItsKind(const QString& path) {
    const QString ext = lowerSuffix(path);
    switch (HistoryRecord::kindOf(path)) {
    case HistoryRecord::Kind::video: {
        const MediaProbeResult probe = MediaProbe::probe(path);
        return probe.opened && !probe.size.isEmpty();
    }
    case HistoryRecord::Kind::gif:
        return ImageUtils::imageSize(path).has_value();
    case HistoryRecord::Kind::image:
        break;
    }
    if (ext == u"pdf") return AgentImage::pageCount(path) > 0;
    static const QSet<QString> readable = [] {
        QSet<QString> formats{QStringLiteral("heic"), QStringLiteral("heif")};
        for (const QByteArray& format : QImageReader::supportedImageFormats()) formats.insert(QString::fromLatin1(format).toLower());
        return formats;
    }();
    return readable.contains(ext) && ImageUtils::imageSize(path).has_value();
}

// The folder an export writes into, once the place is allowed
// (AgentFiles::checkDestination): refused when it cannot be made (a file
// stands in its way) or written. Never writes.
void checkUsable(const QString& folder) {
    QString existing = folder;
    while (!QFileInfo::exists(existing) && existing != u"/") existing = QFileInfo(existing).absolutePath();
    if (!QFileInfo(existing).isDir())
        throw ToolError(QStringLiteral("Could not make the folder ") + folder + QStringLiteral(": ") + existing +
                        QStringLiteral(" is a file."));
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) != 0)
        throw ToolError(QStringLiteral("Framelux can't write into ") + existing + QStringLiteral("."));
}

// One file of a files export: copied, or decoded and written as `format`.
struct Planned {
    QString source;
    QString target;
    std::optional<QString> format; // re-encoded as this (png, jpg, heic, webp)
};

// The extension and format of one capture's file. A picture re-encoded
// under "original" keeps its own extension when this computer writes that
// format (compared without letter case), else becomes a PNG.
std::pair<QString, std::optional<QString>> targetKind(const QString& path, const QString& format, bool resize) {
    const QString own = QFileInfo(path).suffix();
    const bool picture = HistoryRecord::kindOf(path) == HistoryRecord::Kind::image;
    if (!picture || (format == u"original" && !resize)) return {own, std::nullopt};
    if (format != u"original") return {format, format};
    if (const std::optional<QString> written = ImageUtils::formatOfFileName(QStringLiteral("x.") + own))
        return {own, *written};
    return {QStringLiteral("png"), QStringLiteral("png")};
}

// Plain copies sent to the thread pool at once: each takes well under a
// millisecond, less than a trip there and back.
constexpr size_t copiesPerTrip = 64;
// Pictures re-encoded in one turn: decoding, scaling and encoding one
// picture keeps one core busy, so a run of them is spread over a few
// threads, each holding one picture at a time.
constexpr size_t encodesPerTrip = 16;
int encodersAtOnce() { return std::clamp(QThread::idealThreadCount() / 2, 1, 4); }

// Writes one planned file; false when the capture gave no picture that
// could be encoded (skipped). Throws when the file cannot be written. The
// files are not flushed to the disk one by one (as `cp` does not), which
// made copying hundreds of captures many times slower.
bool writeOne(const Planned& file, std::optional<qint64> maxWidth) {
    if (!file.format) {
        if (!SafeCopy::replace(file.source, file.target, SafeCopy::Sync::no))
            throw ToolError(QStringLiteral("Could not copy ") + QFileInfo(file.source).fileName() + QStringLiteral(" to ") +
                            file.target + QStringLiteral("."));
        return true;
    }
    std::optional<QImage> image =
        lowerSuffix(file.source) == u"pdf" ? AgentImage::renderPDF(file.source, 1) : ImageUtils::readImage(file.source);
    if (!image || image->isNull()) return false;
    if (maxWidth && image->width() > *maxWidth) {
        const double factor = double(*maxWidth) / image->width();
        image = ImageUtils::scaled(*image, QSizeF(double(*maxWidth), std::max(1.0, std::round(image->height() * factor))));
    }
    const std::optional<QByteArray> bytes = AgentFiles::encodedAs(*image, *file.format);
    if (!bytes) return false;
    if (!SafeCopy::write(file.target, *bytes, SafeCopy::Sync::no))
        throw ToolError(QStringLiteral("Could not write ") + file.target + QStringLiteral("."));
    return true;
}

// What became of each file of a run of re-encodes, in the run's order.
enum class Outcome : char { notDone, written, skipped };

// Writes a run of re-encoded files on up to encodersAtOnce() threads. Files
// are taken in order and no new one once `cancel` is set; progress counts
// every file finished. When a file cannot be written, no new file is taken
// and the error of the earliest such file is thrown once the others are done.
std::vector<Outcome> writeRun(const std::vector<Planned>& run, std::optional<qint64> maxWidth,
                              const CancellationToken& cancel, const HistoryBatch::Progress& progress, int before,
                              int total) {
    std::vector<Outcome> outcome(run.size(), Outcome::notDone);
    std::atomic<size_t> next{0};
    std::atomic_bool failed{false};
    std::mutex mutex; // the error and the progress count
    int finished = before;
    std::optional<size_t> errorAt;
    std::exception_ptr error;
    const auto work = [&] {
        for (;;) {
            if (cancel.isCancelled() || failed) return;
            const size_t k = next++;
            if (k >= run.size()) return;
            try {
                outcome[k] = writeOne(run[k], maxWidth) ? Outcome::written : Outcome::skipped;
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!errorAt || k < *errorAt) {
                    errorAt = k;
                    error = std::current_exception();
                }
                failed = true;
                return;
            }
            std::lock_guard lock(mutex);
            progress(++finished, total);
        }
    };
    std::vector<std::thread> helpers;
    const int threads = int(std::min<size_t>(size_t(encodersAtOnce()), run.size()));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
    return outcome;
}

std::optional<qint64> maxWidthOf(const ToolArgs& args) {
    if (!args.has(QStringLiteral("max_width")) || args.raw().at("max_width").is_null()) return std::nullopt;
    const std::optional<double> value = args.real(QStringLiteral("max_width"));
    const double rounded = value ? std::round(*value) : NAN;
    if (!(rounded >= 16 && rounded <= maxWidthLimit))
        throw ToolError(QStringLiteral("`max_width` must be a number of pixels from 16 to 100000."));
    return qint64(rounded);
}

QString formatOf(const ToolArgs& args) {
    const QString format = args.string(QStringLiteral("format")).value_or(QStringLiteral("original")).toLower();
    static const QStringList known{"original", "png", "jpg", "heic", "webp"};
    if (!known.contains(format))
        throw ToolError(QStringLiteral("Unknown `format` ") + ToolOutput::quoted(format) +
                        QStringLiteral(". Use original, png, jpg, heic or webp."));
    if (format != u"original" && !ImageUtils::canEncode(format))
        throw ToolError(QStringLiteral("This computer can't write ") + format.toUpper() +
                        QStringLiteral(" files. Use png or jpg."));
    return format;
}

QString pluralCaptures(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" capture") : QStringLiteral(" captures"));
}

// Progress of a writer on the thread pool, handed to the GUI thread.
HistoryBatch::Progress progressOf(const ToolContext& context) {
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    return [app, context](int done, int total) {
        if (QCoreApplication* receiver = app.data())
            QMetaObject::invokeMethod(receiver, [context, done, total] { context.progress(done, total); },
                                      Qt::QueuedConnection);
    };
}

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) throw ToolError(QStringLiteral("Could not make the folder ") + folder + QStringLiteral("."));
}

} // namespace

QString fileDestination(const std::optional<QString>& destination, const QString& defaultName, const QString& ext) {
    if (!destination) return QDir(Prefs::saveDirectory()).filePath(defaultName);
    const QString path = AgentFiles::checkDestination(*destination, QStringLiteral("destination"));
    if (QFileInfo(path).isDir()) return QDir(path).filePath(defaultName);
    if (lowerSuffix(path) == ext) return path;
    return path + u'.' + ext;
}

QCoro::Task<ToolOutput> exportCaptures(ToolArgs args, ToolContext context) {
    const QStringList items = args.strings(QStringLiteral("captures"));
    if (items.isEmpty()) throw ToolError(QStringLiteral("Pass `captures` (ids or paths)."));
    if (items.size() > maxExported)
        throw ToolError(QStringLiteral("Pass at most ") + QString::number(maxExported) +
                        QStringLiteral(" `captures` at a time; this call has ") + QString::number(items.size()) +
                        QStringLiteral("."));
    const QString as = args.string(QStringLiteral("as")).value_or(QStringLiteral("files"));
    const bool overwrite = args.boolean(QStringLiteral("overwrite")).value_or(false);
    const std::optional<QString> destination = args.string(QStringLiteral("destination"));
    // The files' own arguments are checked before any capture is opened.
    const bool files = as != u"pdf" && as != u"zip";
    const QString format = files ? formatOf(args) : QString();
    const std::optional<qint64> maxWidth = files ? maxWidthOf(args) : std::nullopt;

    QStringList paths;
    for (const QString& item : items) {
        auto resolving = AgentFiles::resolveID(item, context);
        paths << co_await std::move(resolving);
    }
    auto checking = runBlocking([paths]() -> QString {
        for (const QString& path : paths)
            if (!readsAsItsKind(path)) return path;
        return QString();
    });
    const QString odd = co_await std::move(checking);
    if (!odd.isEmpty())
        throw ToolError(QFileInfo(odd).fileName() +
                        QStringLiteral(" is not an image, PDF, movie or GIF file; only those are exported."));

    QStringList written, skipped;
    if (as == u"pdf" || as == u"zip") {
        const bool pdf = as == u"pdf";
        const QStringList inputs = pdf ? HistoryBatch::stillImages(paths) : paths;
        if (inputs.isEmpty()) throw ToolError(QStringLiteral("A PDF can only hold images."));
        QString target = fileDestination(destination, pdf ? pdfName : zipName, as);
        checkUsable(QFileInfo(target).absolutePath());
        target = AgentFiles::writableTarget(target, overwrite, paths);
        makeFolder(QFileInfo(target).absolutePath());
        const HistoryBatch::Progress progress = progressOf(context);
        if (pdf) {
            auto writing = runBlocking([inputs, target, progress] {
                QStringList left;
                const int pages = HistoryBatch::writePDF(inputs, target, progress, &left);
                return std::pair{pages, left};
            });
            const std::pair<int, QStringList> wrote = co_await std::move(writing);
            if (wrote.first < 1) throw ToolError(QStringLiteral("Could not write the PDF."));
            skipped = wrote.second;
        } else {
            auto zipping = runBlocking([inputs, target, progress] {
                QString unreadable;
                const std::optional<int> count = HistoryBatch::zip(inputs, target, progress, &unreadable);
                return std::pair{count.has_value(), unreadable};
            });
            const std::pair<bool, QString> zipped = co_await std::move(zipping);
            if (!zipped.second.isEmpty())
                throw ToolError(QStringLiteral("Could not read ") + QFileInfo(zipped.second).fileName() +
                                QStringLiteral("; nothing was archived."));
            if (!zipped.first) throw ToolError(QStringLiteral("Could not create the ZIP."));
        }
        written << target;
    } else {
        const QString folder =
            AgentFiles::checkDestination(destination.value_or(Prefs::saveDirectory()), QStringLiteral("destination"));
        if (QFileInfo::exists(folder) && !QFileInfo(folder).isDir())
            throw ToolError(folder + QStringLiteral(" is a file. `destination` names a folder when exporting files."));
        checkUsable(folder);
        // Every target chosen before anything is written: two captures of
        // one name take "name (2)", or with overwrite the later replaces the
        // earlier.
        std::vector<Planned> plan;
        QSet<QString> claimed;
        const auto isClaimed = [&claimed](const QString& path) { return claimed.contains(path); };
        for (const QString& path : paths) {
            const std::pair<QString, std::optional<QString>> kind = targetKind(path, format, maxWidth.has_value());
            const QString base = QFileInfo(path).completeBaseName();
            const QString name = kind.first.isEmpty() ? base : base + u'.' + kind.first;
            const QString target = AgentFiles::writableTarget(QDir(folder).filePath(name), overwrite, paths, isClaimed);
            claimed.insert(target);
            plan.push_back({path, target, kind.second});
        }
        makeFolder(folder);
        const HistoryBatch::Progress progress = progressOf(context);
        const int total = int(plan.size());
        for (size_t i = 0; i < plan.size();) {
            context.checkCancelled();
            if (!plan[i].format) {
                // A run of copies in one trip, the cancel checked between files.
                const size_t end = std::min(plan.size(), i + copiesPerTrip);
                std::vector<Planned> run;
                for (size_t k = i; k < end && !plan[k].format; ++k) run.push_back(plan[k]);
                const CancellationToken cancel = context.cancellation;
                auto copying = runBlocking([run, cancel, progress, i, total] {
                    size_t done = 0;
                    for (; done < run.size() && !cancel.isCancelled(); ++done) {
                        writeOne(run[done], std::nullopt);
                        progress(int(i + done + 1), total);
                    }
                    return done;
                });
                const size_t copied = co_await std::move(copying);
                for (size_t k = 0; k < copied; ++k) written << run[k].target;
                i += copied;
                continue;
            }
            // A run of re-encodes in one turn. A PDF page is rendered on
            // its own, never beside other work.
            std::vector<Planned> run{plan[i]};
            if (lowerSuffix(plan[i].source) != u"pdf")
                for (size_t k = i + 1; k < plan.size() && run.size() < encodesPerTrip && plan[k].format &&
                                       lowerSuffix(plan[k].source) != u"pdf";
                     ++k)
                    run.push_back(plan[k]);
            AgentWorkGate::Turn turn = AgentWorkGate::shared().enter(context.cancellation);
            co_await turn;
            const CancellationToken cancel = context.cancellation;
            auto writing = runBlocking([run, maxWidth, cancel, progress, i, total] {
                return writeRun(run, maxWidth, cancel, progress, int(i), total);
            });
            const std::vector<Outcome> outcome = co_await std::move(writing);
            for (size_t k = 0; k < run.size() && outcome[k] != Outcome::notDone; ++k, ++i) {
                if (outcome[k] == Outcome::written) written << run[k].target;
                else skipped << run[k].source;
            }
            context.checkCancelled();
        }
        if (written.isEmpty())
            throw ToolError(QStringLiteral("Nothing was exported: no picture could be read from ") +
                            QFileInfo(skipped.value(0)).fileName() +
                            (skipped.size() > 1 ? QStringLiteral(" or the others") : QString()) + QStringLiteral("."));
    }

    ToolOutput output;
    Json list = Json::array();
    for (const QString& path : written) list.push_back(text(path));
    output.json["written"] = list;
    output.json["count"] = written.size();
    output.json["as"] = text(as);
    if (!skipped.isEmpty()) {
        Json left = Json::array();
        QStringList names;
        for (const QString& path : skipped) {
            left.push_back(text(path));
            names << QFileInfo(path).fileName();
        }
        output.json["skipped"] = left;
        output.notes << QStringLiteral("Skipped ") + pluralCaptures(skipped.size()) +
                            QStringLiteral(" whose picture could not be read or encoded: ") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(".");
    }
    output.summary = QStringLiteral("Exported ") + pluralCaptures(paths.size()) + QStringLiteral(" as ") + as;
    co_return output;
}

} // namespace AnnotateActions

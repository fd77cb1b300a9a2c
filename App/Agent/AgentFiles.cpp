#include "Agent/AgentFiles.h"

#include "Agent/AgentImage.h"
#include "Agent/DocumentPages.h"
#include "Agent/MCPSession.h"
#include "Capture/OutputPipeline.h"
#include "Editor/EditOutput.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryManager.h"
#include "History/HistoryRecord.h"
#include "History/QuickAccessManager.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"
#include "Settings/Prefs.h"
#include "Shell/ClipboardOpener.h"
#include "Shell/ClipboardWriter.h"
#include "Formats/ImageUtils.h"
#include "Formats/SafeCopy.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AgentFiles {

QString expandHome(const QString& path) {
    if (path == u"~") return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

namespace {

using AgentJSON::text;

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString canonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

bool isInside(const QString& path, const QString& folder) {
    const QString base = canonicalFolder(folder);
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

// Both clean and absolute.
bool lexicallyInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder == u"/" ? folder : folder + QLatin1Char('/'));
}

// The path with the links of its longest existing part resolved, the rest
// as written.
QString resolvedAsFarAsItExists(const QString& path) {
    QString existing = path;
    QString rest;
    while (!QFileInfo::exists(existing) && existing != u"/") {
        rest.prepend(QLatin1Char('/') + QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return path;
    return QDir::cleanPath(canonical + rest);
}

// Spaces that people type differently, then composition and case.
QString normalised(QString s) {
    for (const char16_t space : {u'\u00A0', u'\u2007', u'\u2009', u'\u202F', u'\u3000'}) s.replace(QChar(space), u' ');
    return s.normalized(QString::NormalizationForm_C).toLower();
}

bool owns(const ToolContext& context, const QString& name) {
    return context.session && context.session->ownedCaptures.contains(name);
}

QString historyAction(const QString& shown) {
    return QStringLiteral("open ") + ToolOutput::quoted(shown) + QStringLiteral(" from your capture history");
}

// The first usable file of the clipboard, else its image.
std::optional<LoadedImage> clipboardImage() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data) return std::nullopt;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            // A file: URL naming another machine names some other file here.
            const QString path = ClipboardOpener::localFile(url);
            if (path.isEmpty()) continue;
            const QString ext = QFileInfo(path).suffix().toLower();
            if (ext == u"mp4" || ext == u"mov" || ext == u"m4v" || ext == u"gif") continue;
            if (!isRegularFile(path)) break;
            const std::optional<QImage> image =
                ext == u"pdf" ? AgentImage::renderPDF(path, 1) : ImageUtils::readImage(path);
            if (image) return LoadedImage{*image, path, std::nullopt};
            break;
        }
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return LoadedImage{image, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

// The image formats a copy of an image (or a PDF's first page) is
// re-encoded into, by the target's extension.
const QHash<QString, QString>& reencodedFormats() {
    static const QHash<QString, QString> formats{
        {"png", "png"}, {"jpg", "jpg"}, {"jpeg", "jpg"}, {"heic", "heic"}, {"webp", "webp"}};
    return formats;
}

bool sameExtension(const QString& a, const QString& b) {
    static const QHash<QString, QString> spellings{{"jpeg", "jpg"}, {"tif", "tiff"}, {"heif", "heic"}};
    return spellings.value(a, a) == spellings.value(b, b);
}

// Refuses a target whose extension does not name what the copy holds: a
// recording keeps its own extension; an image or PDF keeps its own or
// takes one of the image formats it is re-encoded into.
void checkCopyExtension(const QString& source, const QString& target) {
    const QString sourceExt = QFileInfo(source).suffix().toLower();
    const QString targetExt = QFileInfo(target).suffix().toLower();
    const bool recording = HistoryRecord::kindOf(source) != HistoryRecord::Kind::image;
    if (sameExtension(sourceExt, targetExt) || (!recording && reencodedFormats().contains(targetExt))) return;
    const QString allowed = recording ? QStringLiteral(".") + sourceExt
                                      : QStringLiteral(".png, .jpg, .heic or .webp") +
                                            (reencodedFormats().contains(sourceExt) ? QString()
                                                                                    : QStringLiteral(" (or .") + sourceExt + u')');
    throw ToolError(QStringLiteral("Can't save a copy as ") + ToolOutput::quoted(QFileInfo(target).fileName()) +
                    QStringLiteral(": this ") + (recording ? QStringLiteral("recording") : QStringLiteral("capture")) +
                    QStringLiteral(" is saved as ") + allowed + QStringLiteral(". Pass a folder or a name ending in that."));
}

// Whether content of the type `held` is what a file of this name says it
// is (an image named .png holds PNG data, a movie named .mp4 a movie).
bool nameSays(const QString& path, const QMimeType& held) {
    const QMimeType named = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return named.isValid() && !named.isDefault() && held.isValid() && !held.isDefault() &&
           (held == named || held.inherits(named.name()) || named.inherits(held.name()));
}

// Only a file that holds what its name says is replaced.
bool holdsWhatItsNameSays(const QString& path) {
    return nameSays(path, QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

QString copyFile(const QString& source, QString target, const std::optional<QImage>& given, bool overwrite) {
    checkCopyExtension(source, target);
    target = writableTarget(target, overwrite, {source});

    const QString sourceExt = QFileInfo(source).suffix().toLower();
    const QString targetExt = QFileInfo(target).suffix().toLower();
    const QHash<QString, QString>& formats = reencodedFormats();
    if (!sameExtension(sourceExt, targetExt) && formats.contains(targetExt)) {
        std::optional<QImage> image = given;
        if (!image) image = sourceExt == u"pdf" ? AgentImage::renderPDF(source, 1) : ImageUtils::readImage(source);
        if (image) {
            const QString format = formats.value(targetExt);
            // An encoder that is missing or fails falls back to PNG, which a
            // file of that name must not hold.
            const std::optional<QByteArray> bytes = encodedAs(*image, format);
            if (!bytes)
                throw ToolError(QStringLiteral("Could not encode the copy as ") + format.toUpper() +
                                QStringLiteral(". Save it as .png or .jpg."));
            if (!writeAtomically(target, *bytes))
                throw ToolError(QStringLiteral("Could not write ") + target + QStringLiteral("."));
            return target;
        }
        throw ToolError(QStringLiteral("Could not convert ") + QFileInfo(source).fileName() + QStringLiteral(" to ") +
                        targetExt.toUpper() + QStringLiteral("."));
    }
    if (!SafeCopy::replace(source, target))
        throw ToolError(QStringLiteral("Could not copy ") + QFileInfo(source).fileName() + QStringLiteral(" to ") +
                        target + QStringLiteral("."));
    return target;
}

} // namespace

QString absolutePath(const QString& given, const QString& argument) {
    const QString expanded = expandHome(given);
    if (!QDir::isAbsolutePath(expanded))
        throw ToolError(QLatin1Char('`') + argument + QStringLiteral("` must be an absolute path (or start with \"~/\"): ") +
                        ToolOutput::quoted(given) + QStringLiteral("."));
    return QDir::cleanPath(expanded);
}

QString resolvePath(const QString& path, const QString& argument) {
    const QString clean = absolutePath(path, argument);
    if (!isRegularFile(clean)) throw ToolError(QStringLiteral("File not found: ") + clean);
    return clean;
}

QCoro::Task<> checkPrivate(QString path, ToolContext context, QString shownName) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString history = HistoryManager::shared().directory();
    const bool inHistory = isInside(canonical, history);
    if (!inHistory && !isInside(canonical, ProjectStore::directory()) && !isInside(canonical, Paths::timelinesFolder()))
        co_return;
    if (inHistory && QFileInfo(canonical).absolutePath() == canonicalFolder(history) &&
        owns(context, QFileInfo(canonical).fileName()))
        co_return;
    auto asking = context.require(AgentAccess::Category::history, historyAction(shownName));
    co_await std::move(asking);
}

QCoro::Task<QString> resolveID(QString id, ToolContext context) {
    if (id.startsWith(u'/') || id.startsWith(u'~')) {
        const QString path = resolvePath(id);
        auto checking = checkPrivate(path, context, id);
        co_await std::move(checking);
        co_return path;
    }
    if (id.contains(u'/') || id.startsWith(u'.'))
        throw ToolError(QStringLiteral("Invalid capture id ") + ToolOutput::quoted(id) + QStringLiteral("."));

    const QString dir = HistoryManager::shared().directory();
    QString name;
    if (isRegularFile(dir + QLatin1Char('/') + id)) {
        name = id;
    } else {
        const QString wanted = normalised(id);
        const QStringList listing =
            QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
        for (const QString& candidate : listing)
            if (normalised(candidate) == wanted && isRegularFile(dir + QLatin1Char('/') + candidate)) {
                name = candidate;
                break;
            }
    }
    if (name.isEmpty())
        throw ToolError(QStringLiteral("No capture ") + ToolOutput::quoted(id) +
                        QStringLiteral(" in Framelux's history. It may have been deleted. Use search_history to find "
                                       "captures."));
    const QString path = dir + QLatin1Char('/') + name;
    if (owns(context, name)) co_return path;
    auto asking = context.require(AgentAccess::Category::history, historyAction(id));
    co_await std::move(asking);
    co_return path;
}

QCoro::Task<QString> resolve(ToolArgs args, ToolContext context, QString idKey, QString pathKey) {
    if (const std::optional<QString> id = args.string(idKey)) {
        auto resolving = resolveID(*id, context);
        QString path = co_await std::move(resolving);
        co_return path;
    }
    if (const std::optional<QString> given = args.string(pathKey)) {
        const QString path = resolvePath(*given, pathKey);
        auto checking = checkPrivate(path, context, *given);
        co_await std::move(checking);
        co_return path;
    }
    throw ToolError(QStringLiteral("Pass `") + idKey + QStringLiteral("` (from Framelux's history) or `") + pathKey +
                    QStringLiteral("` (an absolute file path)."));
}

QCoro::Task<LoadedImage> image(ToolArgs args, ToolContext context) {
    if (args.boolean(QStringLiteral("from_clipboard")).value_or(false)) {
        std::optional<LoadedImage> loaded = clipboardImage();
        if (!loaded) throw ToolError(QStringLiteral("The clipboard has no image."));
        co_return std::move(*loaded);
    }
    auto resolving = resolve(args, context, QStringLiteral("capture_id"), QStringLiteral("path"));
    const QString path = co_await std::move(resolving);
    const QString name = QFileInfo(path).fileName();
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::video)
        throw ToolError(name + QStringLiteral(" is a video. Use edit_video or video_info."));

    const QString ext = QFileInfo(path).suffix().toLower();
    const bool document = DocumentPages::isDocument(path);
    if (ext != u"pdf" && !document) {
        auto reading = runBlocking([path] { return ImageUtils::readImage(path); });
        const std::optional<QImage> image = co_await std::move(reading);
        if (!image)
            throw ToolError(AgentImage::unreadable(path, QStringLiteral("Could not read ") + name + QStringLiteral(" as an image.")));
        LoadedImage loaded{*image, path, std::nullopt};
        const QString project = ProjectStore::projectPath(name);
        if (isInHistory(path) && isRegularFile(project)) loaded.project = project;
        co_return loaded;
    }

    QString pdf = path;
    if (document) {
        auto converting = DocumentPages::pdf(path, context.cancellation);
        pdf = co_await std::move(converting);
    }
    auto counting = runBlocking([pdf] { return AgentImage::pageCount(pdf); });
    const int count = co_await std::move(counting);
    const QString unreadable =
        QStringLiteral("Could not open ") + name + QStringLiteral(". It may be damaged or password protected.");
    if (count < 1) throw ToolError(unreadable);

    qint64 page = 1;
    if (args.has(QStringLiteral("page"))) {
        const std::optional<double> value = args.real(QStringLiteral("page"));
        const double rounded = value ? std::round(*value) : NAN;
        const bool fits = std::isfinite(rounded) && std::abs(rounded) < 9.2e18;
        const QString shown = fits ? QString::number(qint64(rounded))
                                   : args.string(QStringLiteral("page")).value_or(QStringLiteral("?"));
        if (!fits || rounded < 1 || rounded > count)
            throw ToolError(name + QStringLiteral(" has ") + QString::number(count) + QStringLiteral(" page") +
                            (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("; page ") + shown +
                            QStringLiteral(" doesn't exist."));
        page = qint64(rounded);
    }
    auto rendering = runBlocking([pdf, page] { return AgentImage::renderPDF(pdf, int(page)); });
    const std::optional<QImage> rendered = co_await std::move(rendering);
    if (!rendered)
        throw ToolError(QStringLiteral("Could not render page ") + QString::number(page) + QStringLiteral(" of ") + name +
                        QStringLiteral("."));
    co_return LoadedImage{*rendered, std::nullopt, std::nullopt, path, int(page)};
}

QCoro::Task<QString> store(QImage image, std::optional<QString> format, ToolContext context,
                           CaptureContext captureContext) {
    QString chosen;
    if (format && ImageUtils::canEncode(*format)) {
        chosen = *format;
    } else {
        chosen = Defaults::shared().string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
        if (!ImageUtils::canEncode(chosen)) chosen = QStringLiteral("png");
    }
    if (chosen == u"jpg" && AgentImage::hasAlpha(image)) chosen = QStringLiteral("png");
    auto encoding = runBlocking([image, chosen] { return ImageUtils::data(image, chosen); });
    const std::optional<QByteArray> bytes = co_await std::move(encoding);
    if (!bytes) throw ToolError(QStringLiteral("Could not save the image."));
    const std::optional<QString> stored = HistoryManager::shared().store(*bytes, chosen, captureContext, 1);
    if (!stored) throw ToolError(QStringLiteral("Could not save the image."));
    if (context.session) context.session->ownedCaptures.insert(QFileInfo(*stored).fileName());
    co_return *stored;
}

QString uniqueSibling(const QString& path) {
    const QFileInfo info(path);
    return OutputPipeline::freePath(info.absolutePath(), info.fileName());
}

WritablePlaces WritablePlaces::current(bool withSaveFolder) {
    WritablePlaces places;
    places.home = QDir::cleanPath(Paths::home());
    QString user;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) user = QFile::decodeName(pw->pw_name);
    if (!user.isEmpty() && !user.contains(u'/') && user != u"." && user != u"..")
        places.drives = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
    if (withSaveFolder) {
        const QString save = Prefs::saveDirectory();
        if (QDir::isAbsolutePath(save)) places.saveFolder = QDir::cleanPath(save);
    }
    places.own = {Paths::dataFolder(), Paths::configFolder()};
    return places;
}

const QStringList& destinationArguments() {
    static const QStringList names{QStringLiteral("save_to"), QStringLiteral("destination"), QStringLiteral("srt_path")};
    return names;
}

QString checkDestination(const QString& given, const QString& argument, const WritablePlaces& places) {
    const QString named = QLatin1Char('`') + argument + QLatin1Char('`');
    for (const QChar c : given)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            throw ToolError(named + QStringLiteral(" can't contain line breaks or other control characters."));
    const QString path = absolutePath(given, argument);
    const QString shown = ToolOutput::shortened(path, ToolOutput::maxQuotedLength);

    // The place the path lies in: the innermost of the home, the drives
    // and the save folder, as written or with its own links resolved.
    QString root;
    bool inHome = false;
    const auto consider = [&](const QString& place, bool home) {
        if (place.isEmpty() || !QDir::isAbsolutePath(place)) return;
        for (const QString& form : {QDir::cleanPath(place), canonicalFolder(place)})
            if (form.size() > root.size() && lexicallyInside(path, form)) {
                root = form;
                inHome = home;
            }
    };
    consider(places.home, true);
    for (const QString& drive : places.drives) consider(drive, false);
    consider(places.saveFolder, false);
    if (root.isEmpty()) {
        QStringList allowed{QStringLiteral("your home folder")};
        if (!places.drives.isEmpty()) allowed << QStringLiteral("a drive you mounted (") + places.drives.front() + u')';
        if (!places.saveFolder.isEmpty()) allowed << QStringLiteral("the save folder (") + places.saveFolder + u')';
        const QString list = allowed.size() < 3 ? allowed.join(QStringLiteral(" or "))
                                                : allowed.mid(0, allowed.size() - 1).join(QStringLiteral(", ")) +
                                                      QStringLiteral(" or ") + allowed.back();
        throw ToolError(named + QStringLiteral(" must lie inside ") + list + QStringLiteral("; ") + shown +
                        QStringLiteral(" does not."));
    }

    // No link below that place, the last part included.
    const QStringList parts = path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked = root == u"/" ? QString() : root;
    for (const QString& part : parts) {
        walked += QLatin1Char('/') + part;
        struct stat st {};
        if (::lstat(QFile::encodeName(walked).constData(), &st) != 0) break;
        if (S_ISLNK(st.st_mode))
            throw ToolError(named + QStringLiteral(" can't pass through a symbolic link: ") +
                            ToolOutput::shortened(walked, ToolOutput::maxQuotedLength) +
                            QStringLiteral(" is one. Name the folder it stands for."));
    }

    // Never Framelux's own folders, wherever they are.
    const QString resolved = resolvedAsFarAsItExists(path);
    for (const QString& own : places.own)
        if (lexicallyInside(path, QDir::cleanPath(own)) || isInside(resolved, own))
            throw ToolError(QStringLiteral("Framelux doesn't save copies into its own folder ") + canonicalFolder(own) +
                            QStringLiteral(". Choose another place."));

    // No hidden folder or file of the home (settings, keys, shell start-up files).
    if (inHome && !parts.isEmpty() && parts.front().startsWith(QLatin1Char('.')))
        throw ToolError(named + QStringLiteral(" can't lie in a hidden folder of your home (such as ~/.config or ~/.ssh): ") +
                        shown + QStringLiteral("."));
    return path;
}

QString writableTarget(const QString& target, bool overwrite, const QStringList& inputs,
                       const std::function<bool(const QString&)>& claimed) {
    // The folder by the one rule; a link in the file's own place is taken
    // like any other file below.
    checkDestination(QFileInfo(target).absolutePath(), QStringLiteral("destination"));
    const auto taken = [&](const QString& path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() || (claimed && claimed(path));
    };
    if (!taken(target)) return target;
    // A link is never written through, nor replaced.
    const bool link = QFileInfo(target).isSymLink();
    const bool onInput =
        !link && std::any_of(inputs.begin(), inputs.end(), [&](const QString& in) { return sameFile(in, target); });
    const bool replaceable = overwrite && !onInput && !link &&
                             ((claimed && claimed(target)) || (isRegularFile(target) && holdsWhatItsNameSays(target)));
    if (replaceable) return target;
    if (overwrite && !onInput)
        throw ToolError(QStringLiteral("Won't overwrite ") + target +
                        QStringLiteral(": only a regular file that holds what its name says is replaced."));
    const QFileInfo info(target);
    QString candidate = target;
    for (int n = 2; taken(candidate); ++n) candidate = info.absolutePath() + u'/' + OutputPipeline::numberedName(info.fileName(), n);
    return candidate;
}

std::optional<QByteArray> encodedAs(const QImage& image, const QString& format) {
    const QImage pixels = format == u"jpg" ? AgentImage::flattened(image) : image;
    std::optional<QByteArray> bytes = ImageUtils::data(pixels, format);
    if (bytes && !EditOutput::isEncodedAs(*bytes, format)) bytes.reset();
    return bytes;
}

bool writeAtomically(const QString& target, const QByteArray& bytes) { return SafeCopy::write(target, bytes); }

QCoro::Task<QString> saveCopy(QString source, QString destination, std::optional<QImage> image, bool overwrite) {
    const QString dest = checkDestination(destination, QStringLiteral("save_to"));
    const QString sourceName = QFileInfo(source).fileName();
    QString target;
    if (QFileInfo(dest).isDir()) {
        target = dest + QLatin1Char('/') + sourceName;
    } else if (!QFileInfo(dest).suffix().isEmpty()) {
        checkCopyExtension(source, dest); // before any folder is made for it
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            throw ToolError(QStringLiteral("Could not create the folder ") + QFileInfo(dest).absolutePath() +
                            QStringLiteral("."));
        target = dest;
    } else {
        if (!QDir().mkpath(dest))
            throw ToolError(QStringLiteral("Could not create the folder ") + dest + QStringLiteral("."));
        target = dest + QLatin1Char('/') + sourceName;
    }
    auto copying = runBlocking([source, target, image, overwrite] { return copyFile(source, target, image, overwrite); });
    QString written = co_await std::move(copying);
    co_return written;
}

QCoro::Task<> applyOutputOptions(ToolArgs args, QString path, std::optional<QImage> image, ToolOutput* output) {
    const HistoryRecord::Kind kind = HistoryRecord::kindOf(path);
    if (args.boolean(QStringLiteral("copy_to_clipboard")).value_or(false)) {
        bool copied = false;
        if (image && kind == HistoryRecord::Kind::image) {
            auto putting = ClipboardWriter::putImage(*image, path);
            copied = co_await std::move(putting);
        }
        if (!copied) {
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(path)});
            ClipboardWriter::put(data);
        }
        output->json["copied_to_clipboard"] = true;
    }
    if (args.boolean(QStringLiteral("show_thumbnail")).value_or(false)) {
        if (kind == HistoryRecord::Kind::image && image)
            QuickAccessManager::shared().add(QAItem::makeImage(*image, 1, path));
        else if (kind != HistoryRecord::Kind::image)
            QuickAccessManager::shared().addMedia(path, kind == HistoryRecord::Kind::gif);
    }
    if (const std::optional<QString> destination = args.string(QStringLiteral("save_to"))) {
        auto copying = saveCopy(path, *destination, image, args.boolean(QStringLiteral("overwrite")).value_or(false));
        const QString copy = co_await std::move(copying);
        output->json["saved_copy"] = text(copy);
    }
}

bool isInHistory(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath() == QDir::cleanPath(HistoryManager::shared().directory());
}

Json describe(const QString& path) {
    Json out{{"path", text(path)}, {"kind", text(toRaw(HistoryRecord::kindOf(path)))}};
    if (isInHistory(path)) {
        const QString name = QFileInfo(path).fileName();
        out["capture_id"] = text(name);
        out["editable_project"] = isRegularFile(ProjectStore::projectPath(name));
    }
    const std::optional<QSize> size = AgentImage::pixelSize(path);
    if (size) {
        out["width"] = size->width();
        out["height"] = size->height();
    } else if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::image &&
               QFileInfo(path).suffix().compare(u"pdf", Qt::CaseInsensitive) != 0 && !DocumentPages::isDocument(path)) {
        out["kind"] = "file"; // no picture, movie, PDF or document: what any name may hide
    }
    const QFileInfo info(path);
    if (info.exists()) out["bytes"] = qint64(info.size());
    return out;
}

} // namespace AgentFiles

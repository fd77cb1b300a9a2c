#include "Agent/OutputActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentSchema.h"
#include "Agent/DocumentPages.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "Editor/ProjectStore.h"
#include "History/HistoryBatch.h"
#include "History/HistoryRecord.h"
#include "History/QAItem.h"
#include "History/QuickAccessManager.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Pin/PinController.h"
#include "Platform/NearbyShare.h"
#include "Platform/PlatformWords.h"
#include "Platform/SafeFiles.h"
#include "Platform/Task.h"
#include "Recording/VideoEditorWindow.h"
#include "Shell/ClipboardOpener.h"
#include "Shell/ClipboardWriter.h"
#include "Formats/ImageUtils.h"
#include "Shell/ItemServices.h"
#include "Shell/Reveal.h"
#include "Shell/Toast.h"
#include "WebService/Usage.h"

#include <QClipboard>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <cmath>

namespace OutputActions {

namespace {

using AgentJSON::text;

QMimeData* fileReference(const QString& path) {
    auto* data = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(path);
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\n") + url.toEncoded());
    return data;
}

bool isVideo(const QString& path) { return HistoryRecord::kindOf(path) == HistoryRecord::Kind::video; }

// The first image of the file (page 1 of a PDF); none when nothing loads.
QCoro::Task<std::optional<QImage>> firstImage(QString path) {
    auto loading = runBlocking([path]() -> std::optional<QImage> {
        if (QFileInfo(path).suffix().toLower() == u"pdf") return AgentImage::renderPDF(path, 1);
        return ImageUtils::readImage(path);
    });
    std::optional<QImage> image = co_await std::move(loading);
    co_return image;
}

// The scale a capture's editable project records; none without a
// readable project.
std::optional<double> projectScale(const std::optional<QString>& project) {
    if (!project) return std::nullopt;
    const std::optional<QByteArray> bytes = SafeFiles::readRegularFile(*project, ProjectDocument::kMaxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        const ProjectDocument document = ProjectDocument::decode(*bytes);
        if (std::isfinite(document.scale)) return document.scale;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QCoro::Task<QString> captureFile(ToolArgs args, ToolContext context) {
    auto resolving = AgentFiles::resolve(std::move(args), std::move(context), QStringLiteral("capture_id"),
                                         QStringLiteral("path"));
    QString path = co_await std::move(resolving);
    co_return path;
}

ToolError unreadable(const QString& path) {
    return ToolError(AgentImage::unreadable(
        path, QFileInfo(path).fileName() + QStringLiteral(" could not be read as an image. Nothing was opened.")));
}

// Opens the capture in the editor its kind calls for.
QCoro::Task<> openInEditor(QString path) {
    if (isVideo(path)) {
        VideoEditorWindowController::open(path);
        co_return;
    }
    const QString project = ProjectStore::projectPath(QFileInfo(path).fileName());
    if (AgentFiles::isInHistory(path) && SafeFiles::checkRegularFile(project)) {
        if (!EditorWindowController::openProject(project)) {
            Toast::show(QStringLiteral("That project could not be opened"), 2.2);
            throw ToolError(QStringLiteral("The editable project of ") + QFileInfo(path).fileName() +
                            QStringLiteral(" could not be opened."));
        }
        co_return;
    }
    auto loading = firstImage(path);
    const std::optional<QImage> image = co_await std::move(loading);
    if (!image || image->isNull()) throw unreadable(path);
    Usage::count(QStringLiteral("editor.open"));
    QImage flat = *image;
    flat.setDevicePixelRatio(1);
    auto model = std::make_shared<EditorModel>(flat, 1.0);
    if (AgentFiles::isInHistory(path)) model->sourcePath = path;
    EditorWindowController::present(model);
}

QCoro::Task<> toQuickAccess(QString path) {
    const HistoryRecord::Kind kind = HistoryRecord::kindOf(path);
    if (kind != HistoryRecord::Kind::image) {
        QuickAccessManager::shared().addMedia(path, kind == HistoryRecord::Kind::gif);
        co_return;
    }
    auto loading = firstImage(path);
    const std::optional<QImage> image = co_await std::move(loading);
    if (!image || image->isNull()) throw unreadable(path);
    QuickAccessManager::shared().add(QAItem::makeImage(*image, 1.0, path));
}

} // namespace

const QStringList& settingsTabs() {
    static const QStringList tabs = [] {
        QStringList out;
        for (SettingsTab tab : allCases<SettingsTab>()) out << toRaw(tab);
        return out;
    }();
    return tabs;
}

qsizetype characterCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

bool openableByDefaultApp(const QString& path) {
    const QFileInfo info(QFileInfo(path).canonicalFilePath());
    if (!info.exists() || !info.isFile() || info.isExecutable()) return false;
    if (!SafeFiles::checkRegularFile(info.filePath())) return false;
    static const QStringList kinds{"png", "jpg", "jpeg", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp",
                                   "mp4", "mov", "m4v", "pdf"};
    const QString ext = info.suffix().toLower();
    return kinds.contains(ext) || DocumentPages::isDocument(info.filePath());
}

QCoro::Task<ToolOutput> copy(ToolArgs args, ToolContext context) {
    const auto given = args.raw().find("text");
    if (given != args.raw().end() && given->is_string() && !given->get<std::string>().empty()) {
        const QString copied = QString::fromStdString(given->get<std::string>());
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(copied);
        }
        ToolOutput output;
        output.json = Json{{"copied", "text"}, {"characters", characterCount(copied)}};
        output.summary = QStringLiteral("Copied text");
        co_return output;
    }

    auto resolving = captureFile(args, context);
    const QString path = co_await std::move(resolving);
    const QString name = QFileInfo(path).fileName();
    bool image = false;
    if (HistoryRecord::kindOf(path) == HistoryRecord::Kind::image) {
        auto putting = ClipboardWriter::putImageFile(path);
        image = co_await std::move(putting);
    }
    if (!image) ClipboardWriter::put(fileReference(path));
    ToolOutput output;
    output.json = Json{{"copied", image ? "image" : "file"}, {"capture", text(name)}};
    output.summary = QStringLiteral("Copied ") + name;
    co_return output;
}

QCoro::Task<ToolOutput> pin(ToolArgs args, ToolContext context) {
    const QString action = args.string(QStringLiteral("action")).value_or(QStringLiteral("pin"));
    ToolOutput output;
    if (action == u"hide_all" || action == u"show_all") {
        const bool hide = action == u"hide_all";
        // hideAll() toggles, with its toast; only a real change calls it.
        if (PinController::pinCount() > 0 && PinController::pinsHidden() != hide) PinController::hideAll();
        output.json = Json{{"pins_hidden", PinController::pinsHidden()}};
        output.summary = hide ? QStringLiteral("Hid pins") : QStringLiteral("Showed pins");
        co_return output;
    }
    if (action == u"close_all") {
        PinController::closeAll();
        output.json = Json{{"pins", 0}};
        output.summary = QStringLiteral("Closed pins");
        co_return output;
    }

    auto loading = AgentFiles::image(args, context);
    const AgentFiles::LoadedImage loaded = co_await std::move(loading);
    const QScreen* primary = QGuiApplication::primaryScreen();
    double scale = projectScale(loaded.project).value_or(primary ? primary->devicePixelRatio() : 2.0);
    if (!(scale >= 1)) scale = 1;
    QImage image = loaded.image;
    image.setDevicePixelRatio(scale);
    const QSizeF points(image.width() / scale, image.height() / scale);

    std::optional<QRectF> near;
    const auto at = args.raw().find("at");
    if (at != args.raw().end())
        if (const std::optional<QPointF> point = ToolArgs::point(*at);
            point && std::isfinite(point->x()) && std::isfinite(point->y())) {
            // At is the top-left corner; the pin sits on the rectangle's
            // bottom-left corner. Kept within X11's 16-bit coordinates.
            const QPointF corner(std::clamp(point->x(), -32768.0, 32767.0), std::clamp(point->y(), -32768.0, 32767.0));
            near = QRectF(corner, points);
        }
    PinController::show(image, near);

    const std::optional<QString> file = loaded.path ? loaded.path : loaded.document;
    output.json = Json{{"pinned", file ? text(QFileInfo(*file).fileName()) : std::string("clipboard image")}};
    output.summary = QStringLiteral("Pinned an image");
    co_return output;
}

QCoro::Task<ToolOutput> show(ToolArgs args, ToolContext context) {
    const QString view = args.string(QStringLiteral("view")).value_or(QStringLiteral("editor"));
    ToolOutput output;
    output.json = Json{{"shown", text(view)}};

    if (const std::optional<MainSection> section = fromRaw<MainSection>(view);
        section && section != MainSection::settings) {
        MainWindowController::show(*section);
        output.summary = QStringLiteral("Opened ") + view;
        co_return output;
    }
    if (view == u"history") {
        // The library page is where the history lives; it needs no capture.
        MainWindowController::show(MainSection::library);
        output.summary = QStringLiteral("Opened history");
        co_return output;
    }
    if (view == u"welcome") {
        OnboardingWindowController::show();
        output.summary = QStringLiteral("Opened the welcome tour");
        co_return output;
    }
    if (view == u"settings") {
        if (const std::optional<QString> raw = args.string(QStringLiteral("settings_tab")))
            if (const std::optional<SettingsTab> tab = fromRaw<SettingsTab>(*raw)) {
                MainNavigation::shared().setSettingsTab(*tab);
                qInfo("Framelux: settings tab %s", qPrintable(*raw));
            }
        MainWindowController::show(MainSection::settings);
        output.summary = QStringLiteral("Opened settings");
        co_return output;
    }
    if (view == u"editor" && args.boolean(QStringLiteral("from_clipboard")).value_or(false)) {
        ClipboardOpener::openClipboard();
        output.summary = QStringLiteral("Opened the clipboard in the editor");
        co_return output;
    }

    auto resolving = captureFile(args, context);
    const QString path = co_await std::move(resolving);
    const QString name = QFileInfo(path).fileName();
    if (view == u"editor") {
        auto opening = openInEditor(path);
        co_await std::move(opening);
    } else if (view == u"video_editor") {
        if (!isVideo(path)) throw ToolError(QStringLiteral("The video editor opens MP4/MOV files."));
        VideoEditorWindowController::open(path);
    } else if (view == u"quick_access") {
        auto adding = toQuickAccess(path);
        co_await std::move(adding);
    } else if (view == u"finder") {
        // The answer waits for the desktop's: a folder nothing opened is an
        // error, with the reason.
        auto revealing = Reveal::showInFileManager(QStringList{path});
        if (const std::optional<QString> failure = co_await std::move(revealing))
            throw ToolError(QStringLiteral("Could not show ") + name + QStringLiteral(" in a file manager: ") + *failure +
                            QStringLiteral("."));
    } else if (view == u"default_app") {
        // Only documents go to the system's opener: a launcher or a program
        // would run.
        if (!openableByDefaultApp(path))
            throw ToolError(QStringLiteral("default_app opens images, movies, PDFs and documents only."));
        auto opening = Reveal::openAwaited(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()), name);
        if (const std::optional<QString> failure = co_await std::move(opening))
            throw ToolError(QStringLiteral("Could not open ") + name + QStringLiteral(": ") + *failure + QStringLiteral("."));
    } else if (view == u"print") {
        std::optional<QImage> image;
        if (!isVideo(path)) {
            auto loading = firstImage(path);
            image = co_await std::move(loading);
        }
        if (!image || image->isNull()) throw ToolError(QStringLiteral("Only images can be printed."));
        if (const auto& print = ItemServices::hooks().print) print(*image, QStringLiteral("Framelux capture"));
    } else if (view == u"share") {
        HistoryBatch::share(QStringList{path}, nullptr);
    } else if (view == u"airdrop") {
        // Asked afresh: the agent learns whether the file went anywhere.
        auto looking = NearbyShare::lookUp();
        const std::vector<NearbyDevice> devices = co_await std::move(looking);
        if (devices.empty()) throw ToolError(QStringLiteral("Nearby sharing is not available on this computer."));
        const NearbyDevice& device = devices.front();
        auto sending = NearbyShare::send(device, QStringList{path});
        if (const std::optional<QString> failure = co_await std::move(sending))
            throw ToolError(QStringLiteral("Nearby sharing could not send ") + name + QStringLiteral(" to ") + device.name +
                            QStringLiteral(": ") + *failure + QStringLiteral("."));
        output.notes << QStringLiteral("Sent to ") + device.name + QStringLiteral(" through KDE Connect.");
        Toast::show(QStringLiteral("Sending %1 to %2").arg(name, device.name), 2.2);
    } else {
        throw ToolError(QStringLiteral("Unknown view ") + ToolOutput::quoted(view) + QStringLiteral("."));
    }
    output.json["capture"] = text(name);
    output.summary = QStringLiteral("Showed ") + name + QStringLiteral(" in ") + view;
    co_return output;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = [] {
        Json copyProperties = Schema::source();
        Schema::merge(copyProperties, Json{{"text", Schema::string(QStringLiteral("Copy this text instead of a capture."))}});
        Json pinProperties = Schema::imageSource();
        Schema::merge(pinProperties,
                      Json{{"action", Schema::string(QStringLiteral("Default \"pin\"."),
                                                     QStringList{"pin", "hide_all", "show_all", "close_all"})},
                           {"at", Schema::point(QStringLiteral("Top-left corner, in global screen points. Default: centred."))}});
        Json showProperties = Schema::imageSource();
        Schema::merge(showProperties,
                      Json{{"view", Schema::string(QStringLiteral("Where to show it."),
                                                   QStringList{"editor", "video_editor", "quick_access", "finder",
                                                               "default_app", "print", "share", "airdrop", "home",
                                                               "library", "explore", "agents", "support", "settings",
                                                               "history", "welcome"})},
                           {"settings_tab", Schema::string(QStringLiteral("With view \"settings\": the tab to open."),
                                                           settingsTabs())}});
        return std::vector<AgentTool>{
            AgentTool{QStringLiteral("copy_to_clipboard"), QStringLiteral("Copy to clipboard"),
                      QStringLiteral("Puts a capture (as an image, or the file for videos) or some text on the clipboard."),
                      false, false, Schema::object(copyProperties), copy},
            AgentTool{QStringLiteral("pin_screenshot"), QStringLiteral("Pin a screenshot on screen"),
                      QStringLiteral("Floats an image above all windows (a reference the user can keep in view), or "
                                     "hides, shows or closes all pins."),
                      false, false, Schema::object(pinProperties), pin},
            AgentTool{QStringLiteral("show_in_framelux"), QStringLiteral("Show something to the user"),
                      platformText(QStringLiteral(
                          "Opens a capture or a Framelux window for the user: \"editor\" (annotate it themselves), "
                          "\"video_editor\", \"quick_access\" (the floating thumbnail), \"finder\" (reveal the file), "
                          "\"default_app\", \"print\", \"share\" (share sheet), \"airdrop\"; or without a capture: "
                          "\"home\", \"library\", \"agents\", \"support\" (messages and feature ideas), \"settings\", "
                          "\"history\", \"welcome\" (the welcome tour).")),
                      false, false, Schema::object(showProperties, {QStringLiteral("view")}), show},
        };
    }();
    return list;
}

} // namespace OutputActions

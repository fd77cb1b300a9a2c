// take_screenshot: the capture group's first tool. Asks for capture access,
// hides the desktop icons when asked, shoots the target, delivers the shot
// through the user's output pipeline (never asking for a name), keeps a
// window's editable project, and describes the stored file with a preview.

#include "Agent/CaptureActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentImage.h"
#include "Agent/AgentSchema.h"
#include "Agent/MCPSession.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/CapturesUnderWay.h"
#include "Capture/OutputPipeline.h"
#include "Desktop/DesktopIconHider.h"
#include "Platform/Background.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/MemoryPolicy.h"
#include "Settings/PresetStore.h"
#include "Formats/ImageUtils.h"

#include <QFileInfo>
#include <algorithm>

namespace CaptureActions {

namespace {

using AgentJSON::text;

// Raised the desktop cover for this call: puts it back as it found it.
void toggleCover() { DesktopIconHider::shared().toggle(); }

QCoro::Task<Shot> shootCovered(QString target, ToolArgs args, ToolContext context, int delay, bool hideIcons) {
    bool raised = false;
    if (hideIcons && DesktopIconHider::shared().windows().isEmpty()) {
        toggleCover();
        raised = true;
        try {
            auto settling = Clock::current().sleep(250);
            co_await std::move(settling);
        } catch (...) {
        }
    }
    try {
        auto shooting = shoot(target, args, context, delay, std::nullopt);
        Shot shot = co_await std::move(shooting);
        if (raised) toggleCover();
        co_return shot;
    } catch (...) {
        if (raised) toggleCover();
        throw;
    }
}

// The preview of the image as its stored PNG reads back; none when the
// file may read back otherwise.
QCoro::Task<std::optional<ToolOutput>> previewOfStored(QImage image) {
    ToolOutput preview;
    auto attaching = AgentFiles::attachStoredPNGPreview(std::move(image), &preview);
    if (!co_await std::move(attaching)) co_return std::nullopt;
    co_return preview;
}

} // namespace

void StoringPreview::watch(DeliveryOptions& options, bool wanted) {
    if (!wanted) return;
    options.whileStoringPNG = [this](const QImage& image) { m_making.emplace(previewOfStored(image)); };
}

QCoro::Task<std::optional<ToolOutput>> StoringPreview::take() {
    if (!m_making) co_return std::nullopt;
    QCoro::Task<std::optional<ToolOutput>> making = std::move(*m_making);
    m_making.reset();
    std::optional<ToolOutput> preview = co_await std::move(making);
    co_return preview;
}

BeautifyPreset findPreset(const QString& name) {
    const std::vector<BeautifyPreset>& presets = PresetStore::shared().presets();
    for (const BeautifyPreset& preset : presets)
        if (preset.name.compare(name, Qt::CaseInsensitive) == 0) return preset;
    for (const BeautifyPreset& preset : presets)
        if (AgentScreens::containsIgnoringCase(preset.name, name)) return preset;
    QStringList names;
    for (const BeautifyPreset& preset : presets) names << preset.name;
    throw ToolError(QStringLiteral("No preset ") + ToolOutput::quoted(name) + QStringLiteral(". Presets: ") +
                    names.join(QStringLiteral(", ")) + QStringLiteral("."));
}

QCoro::Task<ToolOutput> finish(QString path, Shot shot, bool beautified, ToolArgs args, QString summary,
                               StoringPreview& preview) {
    ToolOutput output;
    output.json = AgentFiles::describe(path);
    output.summary = summary;
    output.json["target"] = text(shot.target);
    output.json["display_id"] = shot.screen ? Displays::idOf(shot.screen) : 0u;
    output.json["pixels_per_point"] = shot.scale;
    if (shot.context.appName) output.json["app"] = text(*shot.context.appName);
    if (shot.context.windowTitle && !shot.context.windowTitle->isEmpty())
        output.json["window"] = text(*shot.context.windowTitle);
    if (shot.covers && !beautified) output.json["screen_rect"] = AgentJSON::rect(*shot.covers);

    if (const std::optional<QString> destination = args.string(QStringLiteral("save_to"))) {
        auto copying = AgentFiles::saveCopy(path, *destination, std::nullopt,
                                            args.boolean(QStringLiteral("overwrite")).value_or(false));
        const QString copy = co_await std::move(copying);
        output.json["saved_copy"] = text(copy);
    }

    const bool wanted = args.boolean(QStringLiteral("return_image")).value_or(true);
    auto taking = preview.take();
    const std::optional<ToolOutput> made = co_await std::move(taking);
    if (wanted && made) {
        for (const auto& [key, value] : made->json.items()) output.json[key] = value;
        output.images.insert(output.images.end(), made->images.begin(), made->images.end());
    } else if (wanted) {
        auto reading = AgentImage::load(path, 0);
        const std::optional<QImage> stored = co_await std::move(reading);
        if (stored) {
            auto attaching = AgentFiles::attachPreview(*stored, &output, true);
            co_await std::move(attaching);
        }
    }
    co_return output;
}

QCoro::Task<ToolOutput> screenshot(ToolArgs args, ToolContext context) {
    // Agents take screenshots in bursts: the large blocks of one capture are
    // reused by the next, and the history's reading of their text waits
    // until the burst is over.
    const MemoryPolicy::LargeBlockHold keepingBlocks;
    const Background::Foreground foreground;
    const QString target = defaultTarget(args);
    auto asking = context.require(AgentAccess::Category::capture, describe(target, args));
    co_await std::move(asking);
    // Allowed, the capture is under way: a quit waits for it.
    const CapturesUnderWay::Hold underWay;

    const int delay = int(std::clamp<qint64>(args.integer(QStringLiteral("delay_seconds")).value_or(0), 0, 60));
    const bool hideIcons = args.boolean(QStringLiteral("hide_desktop_icons")).value_or(false);
    auto shooting = shootCovered(target, args, context, delay, hideIcons);
    const Shot shot = co_await std::move(shooting);

    std::optional<BeautifyPreset> preset;
    if (const std::optional<QString> name = args.string(QStringLiteral("preset"))) preset = findPreset(*name);
    const bool beautify = args.boolean(QStringLiteral("beautify")).value_or(preset.has_value());

    const QString what = shot.window ? QStringLiteral("a screenshot of ") + shot.context.appName.value_or(QStringLiteral("a window"))
                                     : QStringLiteral("a screenshot");
    DeliveryOptions options;
    options.copyToClipboard = args.boolean(QStringLiteral("copy_to_clipboard")).value_or(false);
    options.showQuickAccess = args.boolean(QStringLiteral("show_thumbnail")).value_or(false);
    options.autoBeautify = beautify;
    options.preset = preset;
    options.askForName = false;
    options.format = args.string(QStringLiteral("format"));
    options.announcement = context.announcement(QStringLiteral("took ") + what);
    options.announceAfterwards = true;
    StoringPreview preview;
    preview.watch(options, args.boolean(QStringLiteral("return_image")).value_or(true));
    auto delivering = OutputPipeline::deliverImage(shot.image, shot.scale, false, shot.window.has_value(), shot.context,
                                                   options);
    std::optional<QString> file;
    {
        const CapturesUnderWay::CountedByDelivery counted(underWay);
        file = co_await std::move(delivering);
    }
    if (!file) throw ToolError(QStringLiteral("Could not save the screenshot."));
    if (context.session) context.session->ownedCaptures.insert(QFileInfo(*file).fileName());

    if (shot.window && Defaults::shared().boolean(QStringLiteral("saveEditableProjects"))) {
        const BeautifyPreset used = preset.value_or(PresetStore::shared().active());
        CaptureCoordinator::WindowProject project;
        project.scale = shot.scale;
        project.padding = beautify ? double(used.padding) : shot.window->shadow ? 48 : 0;
        project.cornerRadius = beautify ? double(used.radius) : 0;
        project.background = beautify ? used.style : QStringLiteral("none");
        project.sourceFileName = QFileInfo(*file).fileName();
        project.windowShadow = Defaults::shared().boolean(QStringLiteral("windowShadow"));
        auto saving = CaptureCoordinator::saveWindowProject(std::move(project), shot.window->raw, shot.window->backdrop,
                                                            *file);
        co_await std::move(saving);
    }

    auto finishing = finish(*file, shot, beautify, args,
                            QStringLiteral("Took ") + what + QStringLiteral(" \u2192 ") + QFileInfo(*file).fileName(),
                            preview);
    ToolOutput output = co_await std::move(finishing);
    co_return output;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = [] {
        Json properties{
            {"target", Schema::string(QStringLiteral("What to capture. Default: \"window\" when app/window_id is given, "
                                                     "\"area\" when rect is given, else \"screen\"."),
                                      QStringList{"screen", "area", "window", "previous_area", "select_area",
                                                  "select_window", "framelux_menu"})},
            {"delay_seconds",
             Schema::integer(QStringLiteral("Wait this long first, with an on-screen countdown (0 to 60)."), 0, 60)},
            {"include_cursor", Schema::boolean(QStringLiteral("Show the mouse pointer (screen and area only)."))},
            {"hide_desktop_icons",
             Schema::boolean(QStringLiteral("Hide desktop icons (and widgets) just for this capture."))},
            {"window_shadow",
             Schema::boolean(QStringLiteral("Window captures: keep the window's drop shadow. Default: the user's setting."))},
            {"window_size", Schema::string(QStringLiteral("Window captures: resize the window first, e.g. \"1280x800\" "
                                                          "(points; add \"px\" for pixels, e.g. \"2540x1520px\")."))},
            {"beautify", Schema::boolean(QStringLiteral("Put the shot on a background with padding and rounded corners."))},
            {"preset", Schema::string(QStringLiteral("Beautify preset name (list_styles). Implies beautify."))},
            {"format", Schema::string(QStringLiteral("Image format. Default: the user's setting."),
                                      QStringList{"png", "jpg", "heic", "webp"})},
        };
        Schema::merge(properties, Schema::screenTarget());
        Schema::merge(properties, Schema::output());
        return std::vector<AgentTool>{
            AgentTool{
                QStringLiteral("take_screenshot"),
                QStringLiteral("Take a screenshot"),
                QStringLiteral("Captures the screen and saves it to Framelux's history. Targets: \"screen\" (a whole "
                               "display), \"area\" (a rect on a display), \"window\" (one app window, clean, with "
                               "transparency and shadow), \"previous_area\" (the last area the user captured), "
                               "\"select_area\" / \"select_window\" (the user picks on screen), \"framelux_menu\" "
                               "(Framelux's own menu bar menu, for demos). Returns the capture id, file path, size and "
                               "a preview."),
                false, false, Schema::object(properties),
                [](ToolArgs args, ToolContext context) { return screenshot(std::move(args), std::move(context)); }},
            scrollingTool(),
            textTool(),
            arrangeTool(),
            desktopIconsTool(),
        };
    }();
    return list;
}

} // namespace CaptureActions

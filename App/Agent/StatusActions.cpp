#include "Agent/StatusActions.h"

#include "Agent/AgentColors.h"
#include "Agent/AgentSchema.h"
#include "Agent/AgentScreens.h"
#include "Agent/MCPSession.h"
#include "Agent/StyleVocabulary.h"
#include "AppInfo.h"
#include "Capture/CaptureCoordinator.h"
#include "Desktop/DesktopIconHider.h"
#include "History/HistoryManager.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PermissionProbe.h"
#include "Settings/Prefs.h"
#include "Settings/PresetStore.h"
#include "Formats/ImageUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace StatusActions {

namespace {

using AgentJSON::text;

Json strings(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(text(s));
    return out;
}

// X11 asks no consent: a device is either usable or not.
const char* deviceAccess(bool usable) { return usable ? "granted" : "denied"; }

Json permissions() {
    PermissionProbe& probe = PermissionProbe::current();
    return Json{
        {"screen_recording", probe.screenCapture()},
        {"accessibility", probe.accessibility()},
        {"microphone", deviceAccess(probe.microphone())},
        {"camera", deviceAccess(probe.camera())},
    };
}

Json history() {
    const Defaults& defaults = Defaults::shared();
    return Json{
        {"captures", qint64(HistoryManager::shared().allItems().size())},
        {"folder", text(HistoryManager::shared().directory())},
        {"limit", std::max<qint64>(1, defaults.integer(QStringLiteral("historyLimit")))},
    };
}

Json output() {
    const Defaults& defaults = Defaults::shared();
    const QString format = defaults.string(QStringLiteral("imageFormat")).value_or(QStringLiteral("png"));
    return Json{
        {"image_format", text(ImageUtils::canEncode(format) ? format : QStringLiteral("png"))},
        {"save_folder", text(Prefs::saveDirectory())},
        {"auto_save_to_folder", defaults.boolean(QStringLiteral("autoSaveToDisk"))},
        {"editable_projects", defaults.boolean(QStringLiteral("saveEditableProjects"))},
        {"active_preset", text(PresetStore::shared().active().name)},
    };
}

Json agentAccess(const MCPSession& session) {
    const AgentAccess& access = AgentAccess::shared();
    Json policies = Json::object();
    for (AgentAccess::Category c : allCases<AgentAccess::Category>()) policies[text(toRaw(c))] = text(toRaw(access.policy(c)));
    return Json{
        {"you_are", text(session.displayName())},
        {"previews", text(toRaw(access.imageSharing()))},
        {"sensitive_data_hidden_from_you", access.redactForAgents()},
        {"policies", policies},
    };
}

ToolOutput made(Json json, const QString& summary) {
    ToolOutput out;
    out.json = std::move(json);
    out.summary = summary;
    return out;
}

QCoro::Task<ToolOutput> runStatus(ToolArgs, ToolContext context) { co_return status(context); }
QCoro::Task<ToolOutput> runWindows(ToolArgs args, ToolContext) { co_return windows(args); }
QCoro::Task<ToolOutput> runStyles(ToolArgs, ToolContext) { co_return styles(); }

} // namespace

double tenths(double seconds) { return std::round(seconds * 10) / 10; }

Json recording() {
    const ScreenRecorder& recorder = CaptureCoordinator::shared().recorder();
    const ScreenRecorder::State state = recorder.state();
    static const char* const names[] = {"idle", "recording", "paused", "stopping"};
    Json out{{"state", names[int(state)]}};
    if (state != ScreenRecorder::State::recording && state != ScreenRecorder::State::paused) return out;
    double elapsed = recorder.accumulatedTime();
    if (const auto since = recorder.activeSince())
        elapsed += double(since->msecsTo(Clock::current().now())) / 1000.0;
    out["elapsed_seconds"] = tenths(elapsed);
    out["size"] = {{"width", recorder.recordingSize().width()}, {"height", recorder.recordingSize().height()}};
    return out;
}

ToolOutput status(const ToolContext& context) {
    Json displays = Json::array();
    for (QScreen* s : QGuiApplication::screens()) displays.push_back(AgentScreens::info(s));
    return made(Json{
                    {"app", {{"name", "Framelux"}, {"version", "1.0.0"}}},
                    {"displays", displays},
                    {"permissions", permissions()},
                    {"recording", recording()},
                    {"busy_with_selection", CaptureCoordinator::shared().busyWithSelection()},
                    {"history", history()},
                    {"output", output()},
                    {"desktop_icons_hidden", DesktopIconHider::shared().isActive()},
                    {"agent_access", agentAccess(*context.session)},
                },
                QStringLiteral("Checked status"));
}

ToolOutput windows(const ToolArgs& args) {
    const std::optional<QString> app = args.string(QStringLiteral("app"));
    const bool includeOwn = app && AgentScreens::containsIgnoringCase(*app, AppInfo::name);
    Json list = Json::array();
    for (const AgentScreens::Window& w : AgentScreens::windows(includeOwn))
        if (!app || AgentScreens::containsIgnoringCase(w.app, *app)) list.push_back(AgentScreens::describe(w));
    const auto count = qint64(list.size());
    return made(Json{{"windows", list}, {"count", count}},
                QStringLiteral("Listed ") + QString::number(count) + QStringLiteral(" windows"));
}

ToolOutput styles() {
    const PresetStore& store = PresetStore::shared();
    Json presets = Json::array();
    const QUuid active = store.activeID();
    for (const BeautifyPreset& p : store.presets())
        presets.push_back(Json{{"name", text(p.name)},
                               {"background", text(p.style)},
                               {"padding", p.padding},
                               {"corner_radius", p.radius},
                               {"active", p.id == active}});

    Json backgrounds = Json::array();
    for (const auto& [id, label] : StyleVocabulary::backgroundStyles())
        backgrounds.push_back(Json{{"id", text(id)}, {"label", text(label)}});

    Json fonts = Json::array();
    for (const auto& f : StyleVocabulary::availableFonts())
        fonts.push_back(Json{{"label", text(f.label)}, {"font", text(f.postScriptName.value_or(QStringLiteral("system")))}});

    QStringList colors;
    for (const auto& entry : AgentColors::named()) colors << entry.first; // the map keeps them sorted
    colors << QStringLiteral("#RRGGBB") << QStringLiteral("#RRGGBBAA") << QStringLiteral("brand (Tarnwick gradient)");

    QStringList formats;
    for (const char* f : {"png", "jpg", "heic", "webp"})
        if (ImageUtils::canEncode(QString::fromLatin1(f))) formats << QString::fromLatin1(f);

    return made(Json{
                    {"presets", presets},
                    {"backgrounds", backgrounds},
                    {"fonts", fonts},
                    {"colors", strings(colors)},
                    {"emoji", strings(StyleVocabulary::emoji())},
                    {"annotation_types", strings(StyleVocabulary::annotationTypes())},
                    {"text_styles", Json::array({"plain", "filled", "outlined"})},
                    {"image_formats", strings(formats)},
                    {"video_resolutions", Json::array({"original", "r1080", "r720", "r480"})},
                    {"video_codecs", Json::array({"h264", "hevc"})},
                    {"recording_resolutions", Json::array({"native", "uhd", "fullHD", "hd"})},
                    {"gif_qualities", Json::array({"small", "balanced", "sharp"})},
                    {"sensitive_data_kinds", strings(StyleVocabulary::sensitiveKinds())},
                    {"scroll_directions", Json::array({"auto", "vertical", "horizontal"})},
                },
                QStringLiteral("Listed styles"));
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list = {
        AgentTool{
            QStringLiteral("get_status"),
            QStringLiteral("Framelux status"),
            QStringLiteral("What Framelux can do right now: displays (ids, frames, scale), permissions, whether a recording "
                           "is running, history size, output settings and what the user lets agents see. Call this first."),
            true, false, Schema::object(Json::object()), runStatus},
        AgentTool{
            QStringLiteral("list_windows"),
            QStringLiteral("List windows"),
            QStringLiteral("On-screen app windows, front to back, with ids, app names, titles and frames (points, top-left "
                           "origin). Use the id or app name with take_screenshot, start_recording or scrolling_capture."),
            true, false,
            Schema::object(Json{{"app", Schema::string(QStringLiteral("Only windows of apps whose name contains this. "
                                                                       "\"Framelux\" lists Framelux's own windows."))}}),
            runWindows},
        AgentTool{
            QStringLiteral("list_styles"),
            QStringLiteral("List styles and options"),
            QStringLiteral("Everything the editing tools accept: beautify presets, background styles, fonts, colors, emoji, "
                           "annotation types, image formats, video and GIF options, and the kinds of sensitive data "
                           "Framelux can detect."),
            true, false, Schema::object(Json::object()), runStyles},
    };
    return list;
}

} // namespace StatusActions

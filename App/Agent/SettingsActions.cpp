#include "Agent/SettingsActions.h"

#include "Agent/AgentFiles.h"
#include "Agent/AgentSchema.h"
#include "Agent/CaptureActions.h"
#include "Agent/MCPSession.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformWords.h"
#include "Settings/PresetStore.h"
#include "Settings/SettingEnums.h"
#include "Formats/ImageUtils.h"
#include "Base/RawEnum.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <cmath>

namespace SettingsActions {

namespace {

using AgentJSON::text;

template <typename E>
QStringList rawCases() {
    QStringList list;
    for (E e : allCases<E>()) list << toRaw(e);
    return list;
}

// The shortest text that reads back as the same double, always with a fraction.
QString decimal(double v) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    QString s = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(v);
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i')) s += QStringLiteral(".0");
    return s;
}

const Row& rowFor(const QString& key) {
    for (const Row& row : rows())
        if (row.key == key) return row;
    Q_UNREACHABLE();
}

QStringList keys() {
    QStringList list;
    for (const Row& row : rows()) list << row.key;
    return list;
}

} // namespace

const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        auto choice = [](std::initializer_list<const char*> options) {
            QStringList list;
            for (const char* o : options) list << QString::fromLatin1(o);
            return Kind{Choice{list}};
        };
        auto row = [](const char* key, const char* pref, Kind kind, const QString& detail) {
            return Row{QString::fromLatin1(key), QString::fromLatin1(pref), std::move(kind), platformText(detail)};
        };
        return std::vector<Row>{
            row("image_format", "imageFormat", choice({"png", "jpg", "heic", "webp"}), QStringLiteral("Format for new screenshots.")),
            row("jpeg_quality", "jpegQuality", DoubleRange{0.1, 1.0}, QStringLiteral("JPEG/HEIC/WebP quality.")),
            row("convert_to_srgb", "convertToSRGB", Bool{}, QStringLiteral("Convert captures to sRGB.")),
            row("crop_notch", "cropNotch", Bool{}, QStringLiteral("Trim the notch strip from full-screen shots.")),
            row("retina_suffix", "retinaSuffix", Bool{}, QStringLiteral("Add @2x to Retina file names.")),
            row("downscale_retina", "downscaleRetina", Bool{}, QStringLiteral("Save Retina captures at 1x.")),
            row("copy_to_clipboard", "copyToClipboard", Bool{}, QStringLiteral("Copy every capture to the clipboard.")),
            row("auto_save", "autoSaveToDisk", Bool{}, QStringLiteral("Also save every capture to the save folder.")),
            row("save_folder", "saveDirectory", Folder{}, QStringLiteral("Folder for saved captures (must exist).")),
            row("filename_template", "filenameTemplate", Text{},
                QStringLiteral("File names: {date} {time} {app} {window} {counter}.")),
            row("show_quick_access", "showQuickAccess", Bool{}, QStringLiteral("Thumbnail after each capture.")),
            row("quick_access_size", "qaoSize", choice({"small", "medium", "large"}), QStringLiteral("Thumbnail size.")),
            row("quick_access_auto_dismiss", "qaoAutoDismiss", IntRange{0, 600},
                QStringLiteral("Seconds before thumbnails close (0 = never).")),
            row("capture_sound", "captureSound", Bool{}, QStringLiteral("Play a sound on capture.")),
            row("freeze_screen", "freezeScreen", Bool{}, QStringLiteral("Freeze the screen while selecting.")),
            row("window_shadow", "windowShadow", Bool{}, QStringLiteral("Keep the shadow on window captures.")),
            row("show_magnifier", "showMagnifier", Bool{}, QStringLiteral("Magnifier loupe while selecting.")),
            row("hide_desktop_widgets", "hideDesktopWidgets", Bool{}, QStringLiteral("Hide widgets along with desktop icons.")),
            row("auto_beautify", "autoBeautify", Bool{}, QStringLiteral("Apply the active preset to every screenshot.")),
            row("active_preset", "", Preset{}, QStringLiteral("The beautify preset in use (by name).")),
            row("editable_projects", "saveEditableProjects", Bool{}, QStringLiteral("Keep annotations editable after closing.")),
            row("scroll_direction", "scrollAxis", choice({"auto", "vertical", "horizontal"}),
                QStringLiteral("Scrolling capture direction.")),
            row("recording_fps", "recFPS", IntRange{1, 60}, QStringLiteral("Video frames per second.")),
            row("recording_codec", "recCodec", choice({"h264", "hevc"}), QStringLiteral("Video codec.")),
            row("recording_max_resolution", "recMaxResolution", choice({"native", "uhd", "fullHD", "hd"}),
                QStringLiteral("Cap on recorded size.")),
            row("recording_show_cursor", "recShowCursor", Bool{}, QStringLiteral("Show the pointer in recordings.")),
            row("recording_reduce_noise", "recCleanVoice", Bool{},
                QStringLiteral("Remove background noise from the microphone after recording (Apple voice isolation, "
                               "when the Mac has it).")),
            row("recording_studio_mode", "recStudio", Bool{},
                QStringLiteral("Record screen video without the system pointer, then open the editor with a smooth "
                               "pointer, background and zooms.")),
            row("recording_show_clicks", "recShowClicks", Bool{}, QStringLiteral("Highlight clicks.")),
            row("recording_show_keystrokes", "recShowKeystrokes", Bool{}, QStringLiteral("Show pressed keys.")),
            row("recording_microphone", "recMic", Bool{}, QStringLiteral("Record the microphone.")),
            row("recording_system_audio", "recSystemAudio", Bool{}, QStringLiteral("Record the Mac's sound.")),
            row("recording_mono_audio", "recMonoAudio", Bool{}, QStringLiteral("Mono audio.")),
            row("recording_camera", "recWebcam", Bool{}, QStringLiteral("Webcam bubble.")),
            row("recording_countdown", "recCountdown", IntRange{0, 10}, QStringLiteral("Countdown seconds.")),
            row("recording_show_controls", "recShowHUD", Bool{}, QStringLiteral("Floating recording controls.")),
            row("recording_prevent_sleep", "recPreventSleep", Bool{}, QStringLiteral("Keep the display awake while recording.")),
            row("gif_fps", "gifFPS", IntRange{1, 30}, QStringLiteral("GIF frames per second.")),
            row("gif_max_width", "gifMaxWidth", IntRange{200, 2400}, QStringLiteral("GIF width cap.")),
            row("gif_quality", "gifQuality", choice({"small", "balanced", "sharp"}), QStringLiteral("GIF size/quality.")),
            row("menu_bar_icon", "menuBarIcon", Choice{rawCases<MenuBarIcon>()}, QStringLiteral("Menu bar glyph.")),
            row("menu_bar_timer", "menuBarTimer", Bool{},
                QStringLiteral("Elapsed time beside the menu bar icon while recording.")),
            row("menu_bar_click", "menuBarClick", Choice{rawCases<MenuBarClick>()},
                QStringLiteral("What a left click on the menu bar icon does.")),
            row("menu_bar_shortcut_hints", "menuBarShortcutHints", Bool{}, QStringLiteral("Show shortcuts beside menu items.")),
        };
    }();
    return table;
}

const QStringList& userOnly() {
    static const QStringList list{
        platformText(QStringLiteral("post-capture commands and recording Shortcuts (they run code)")),
        QStringLiteral("history limit (lowering it deletes captures)"),
        QStringLiteral("AI agent access"),
        QStringLiteral("keyboard shortcuts, launch at login, update checks"),
    };
    return list;
}

Json value(const Row& row) {
    const Defaults& store = Defaults::shared();
    return std::visit(
        [&](const auto& kind) -> Json {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, IntRange>) return store.integer(row.pref);
            else if constexpr (std::is_same_v<K, DoubleRange>) return store.real(row.pref);
            else if constexpr (std::is_same_v<K, Bool>) return store.boolean(row.pref);
            else if constexpr (std::is_same_v<K, Preset>) return text(PresetStore::shared().active().name);
            else return text(store.string(row.pref).value_or(QString()));
        },
        row.kind);
}

Json describe(const Kind& kind) {
    return std::visit(
        [](const auto& k) -> Json {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, IntRange>)
                return text(QStringLiteral("integer %1 to %2").arg(k.low).arg(k.high));
            else if constexpr (std::is_same_v<K, DoubleRange>)
                return text(QStringLiteral("number ") + decimal(k.low) + QStringLiteral(" to ") + decimal(k.high));
            else if constexpr (std::is_same_v<K, Choice>) {
                Json list = Json::array();
                for (const QString& o : k.options) list.push_back(text(o));
                return list;
            } else if constexpr (std::is_same_v<K, Bool>) return "true/false";
            else if constexpr (std::is_same_v<K, Folder>) return "absolute path to an existing folder";
            else if constexpr (std::is_same_v<K, Text>) return "text";
            else {
                Json list = Json::array();
                for (const BeautifyPreset& p : PresetStore::shared().presets()) list.push_back(text(p.name));
                return list;
            }
        },
        kind);
}

Json validate(const Json& given, const Row& row) {
    const QString& key = row.key;
    const ToolArgs args(Json{{key.toStdString(), given}});
    const QString& v = key;
    return std::visit(
        [&](const auto& k) -> Json {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, IntRange>) {
                const std::optional<double> number = args.real(v);
                const double rounded = number ? std::round(*number) : NAN;
                if (!std::isfinite(rounded) || rounded < double(k.low) || rounded > double(k.high))
                    throw ToolError(key + QStringLiteral(" takes a whole number %1 to %2.").arg(k.low).arg(k.high));
                return qint64(rounded);
            } else if constexpr (std::is_same_v<K, DoubleRange>) {
                const std::optional<double> number = args.real(v);
                if (!number || !std::isfinite(*number) || *number < k.low || *number > k.high)
                    throw ToolError(key + QStringLiteral(" takes a number ") + decimal(k.low) + QStringLiteral(" to ") +
                                    decimal(k.high) + QStringLiteral("."));
                return *number;
            } else if constexpr (std::is_same_v<K, Choice>) {
                if (const std::optional<QString> s = args.string(v))
                    for (const QString& option : k.options)
                        if (option.compare(*s, Qt::CaseInsensitive) == 0) {
                            if (row.pref == u"imageFormat" && !ImageUtils::canEncode(option))
                                throw ToolError(platformText(QStringLiteral("This Mac can't write ")) + option +
                                                QStringLiteral(" images."));
                            return text(option);
                        }
                throw ToolError(key + QStringLiteral(" takes one of: ") + k.options.join(QStringLiteral(", ")) +
                                QStringLiteral("."));
            } else if constexpr (std::is_same_v<K, Bool>) {
                const std::optional<bool> b = args.boolean(v);
                if (!b) throw ToolError(key + QStringLiteral(" takes true or false."));
                return *b;
            } else if constexpr (std::is_same_v<K, Folder>) {
                const std::optional<QString> s = args.string(v);
                if (!s) throw ToolError(key + QStringLiteral(" takes a folder path."));
                // Where every capture is then saved: by the rule of every
                // agent write, without the save folder it replaces.
                const QString path =
                    AgentFiles::checkDestination(*s, key, AgentFiles::WritablePlaces::current(false));
                const QFileInfo info(path);
                if (!info.isDir())
                    throw ToolError(ToolOutput::quoted(path) + QStringLiteral(" is not an existing folder."));
                return text(path);
            } else if constexpr (std::is_same_v<K, Text>) {
                const std::optional<QString> s = args.string(v);
                if (!s || s->contains(u'/')) throw ToolError(key + QStringLiteral(" takes text without slashes."));
                return text(*s);
            } else {
                const std::optional<QString> s = args.string(v);
                if (!s) throw ToolError(QStringLiteral("active_preset takes a preset name."));
                return text(CaptureActions::findPreset(*s).name);
            }
        },
        row.kind);
}

QString plain(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_float()) {
        // Doubles keep their fraction in the shortest form: 0.8, 1.0 -> 1.
        return AgentJSON::numberText(value);
    }
    return AgentJSON::numberText(value);
}

ToolOutput get() {
    Json settings = Json::object();
    for (const Row& row : rows())
        settings[text(row.key)] = Json{{"value", value(row)}, {"allowed", describe(row.kind)}, {"about", text(row.detail)}};
    Json only = Json::array();
    for (const QString& s : userOnly()) only.push_back(text(s));
    ToolOutput output;
    output.json = Json{{"settings", settings}, {"user_only", only}};
    output.summary = QStringLiteral("Read settings");
    return output;
}

QCoro::Task<ToolOutput> update(ToolArgs args, ToolContext context) {
    const auto it = args.raw().find("settings");
    if (it == args.raw().end() || !it->is_object() || it->empty())
        throw ToolError(QStringLiteral("Pass `settings`, e.g. {\"image_format\": \"jpg\"}."));

    // The object's keys come sorted by code point.
    std::vector<std::pair<QString, Json>> changes;
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        const QString key = QString::fromStdString(entry.key());
        const bool known = std::any_of(rows().begin(), rows().end(), [&](const Row& s) { return s.key == key; });
        if (!known)
            throw ToolError(ToolOutput::quoted(key) + QStringLiteral(" can't be changed by agents. Changeable: ") +
                            keys().join(QStringLiteral(", ")) + QStringLiteral("."));
        changes.emplace_back(key, validate(entry.value(), rowFor(key)));
    }

    QStringList described;
    for (const auto& [key, value] : changes) described << key + QStringLiteral(" \u2192 ") + plain(value);
    const QString list = described.join(QStringLiteral(", "));
    auto asking = context.require(AgentAccess::Category::manage, QStringLiteral("change settings: ") + list);
    co_await std::move(asking);

    // A preset may have gone while the user answered: look it up again
    // before anything is written, so the call writes all or nothing.
    std::optional<QUuid> preset;
    for (const auto& [key, value] : changes)
        if (std::holds_alternative<Preset>(rowFor(key).kind))
            preset = CaptureActions::findPreset(QString::fromStdString(value.get<std::string>())).id;

    QVariantMap values;
    Json changed = Json::object();
    for (const auto& [key, value] : changes) {
        const Row& row = rowFor(key);
        if (std::holds_alternative<Preset>(row.kind)) {
            // Written on its own, below.
        } else if (value.is_boolean()) {
            values.insert(row.pref, value.get<bool>());
        } else if (value.is_number_integer()) {
            values.insert(row.pref, qint64(value.get<qint64>()));
        } else if (value.is_number()) {
            values.insert(row.pref, value.get<double>());
        } else {
            values.insert(row.pref, QString::fromStdString(value.get<std::string>()));
        }
        changed[text(key)] = text(plain(value));
    }
    // Stored, or nothing changes: a change that only held until the app
    // quits is no change to report.
    const auto notStored = [](const QString& why) {
        return ToolError(QStringLiteral("Could not save settings: ") + why + QStringLiteral(". Nothing was changed."));
    };
    PresetStore& presets = PresetStore::shared();
    const QUuid presetBefore = presets.activeID();
    if (preset) {
        if (const std::optional<QString> failed = presets.setActiveID(*preset)) {
            presets.setActiveID(presetBefore);
            throw notStored(*failed);
        }
    }
    if (const std::optional<QString> failed = Defaults::shared().setAll(values)) {
        if (preset) presets.setActiveID(presetBefore);
        throw notStored(*failed);
    }

    const QString who = context.session ? context.session->displayName() : QStringLiteral("An agent");
    Toast::show(who + QStringLiteral(" changed ") +
                    (changes.size() == 1 ? QStringLiteral("a setting")
                                         : QString::number(changes.size()) + QStringLiteral(" settings")),
                2.2);
    ToolOutput output;
    output.json = Json{{"changed", changed}};
    output.summary = QStringLiteral("Changed settings: ") + list;
    co_return output;
}

const std::vector<AgentTool>& tools() {
    static const std::vector<AgentTool> list{
        AgentTool{QStringLiteral("get_settings"), QStringLiteral("Read settings"),
                  QStringLiteral("Framelux's capture, output and recording settings that agents may change, with their "
                                 "current values and allowed values."),
                  true, false, Schema::object(Json::object()),
                  [](ToolArgs, ToolContext) -> QCoro::Task<ToolOutput> { co_return get(); }},
        AgentTool{QStringLiteral("update_settings"), QStringLiteral("Change settings"),
                  QStringLiteral("Changes Framelux settings (see get_settings for keys and allowed values), e.g. "
                                 "{\"image_format\": \"jpg\", \"recording_fps\": 60}. Asks the user unless they "
                                 "allowed it. Commands that run after captures, the history limit and AI access can "
                                 "only be changed by the user."),
                  false, false,
                  Schema::object(Json{{"settings",
                                       {{"type", "object"},
                                        {"description", "Keys and new values."},
                                        {"additionalProperties", true}}}},
                                 {QStringLiteral("settings")}),
                  [](ToolArgs args, ToolContext context) { return update(std::move(args), std::move(context)); }},
    };
    return list;
}

} // namespace SettingsActions

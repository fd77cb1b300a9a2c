#include "Main/Settings/SettingInfo.h"

#include "AppInfo.h"
#include "Platform/PlatformWords.h"
#include "Shell/PostCaptureAction.h"

#include <QHash>
#include <array>

namespace {

using T = SettingsTab;

struct Row {
    const char* id;
    const char* title;
    const char* detail;
    T tab;
    const char* keywords;
};

// The command row names the shell that runs the command here: zsh, or sh
// where zsh is not installed.
SettingInfo withShell(SettingInfo info) {
    if (info.id == u"postScript")
        info.detail.replace(QStringLiteral("Runs in zsh."),
                            QStringLiteral("Runs in %1.").arg(PostCaptureAction::shellName()));
    return info;
}

SettingInfo shown(const Row& r) {
    return {QString::fromUtf8(r.id), platformText(QString::fromUtf8(r.title)), platformText(QString::fromUtf8(r.detail)),
            r.tab, QString::fromUtf8(r.keywords)};
}

// General, then the first rows of the tray tab.
constexpr Row kGeneral[] = {
    {"launchAtLogin", "Launch at login", "Start quietly in the menu bar when you log in.", T::general,
     "startup boot open automatically"},
    {"openWindowAtLaunch", "Open this window when Framelux starts", "Off: it starts straight into the menu bar.",
     T::general, "home launch window"},
    {"shareStats", "Share anonymous usage counts",
     "How often features are used, like \"area capture: 12\". Never your captures, text or file names.", T::general,
     "analytics statistics privacy telemetry usage"},
    {"welcomeTour", "Welcome tour", "Permissions, shortcuts and the basics, in five quick steps.", T::general,
     "onboarding intro getting started tutorial help"},
    {"quickAccess", "Show the floating thumbnail", "Drag it anywhere, or hover it to copy, save, annotate or pin.",
     T::general, "quick access overlay preview"},
    {"thumbnailSize", "Thumbnail size", "", T::general, "quick access overlay small medium large"},
    {"thumbnailDismiss", "Close the thumbnail after", "Swipe it sideways to dismiss it yourself.", T::general,
     "quick access overlay auto dismiss timeout"},
    {"copyToClipboard", "Copy to clipboard", "Every capture is ready to paste.", T::general, "paste pasteboard"},
    {"autoSave", "Save to your folder", "Also write each capture to the save location.", T::general,
     "auto save disk file desktop"},
    {"captureSound", "Play the shutter sound", "", T::general, "audio sound effect"},
    {"saveLocation", "Save location", "", T::general, "folder directory desktop path"},
    {"historyLimit", "Keep in Library", "", T::general, "history storage limit"},
    {"editableProjects", "Keep annotations editable",
     "Saves a .framelux project beside annotated captures, so you can move or delete objects later.", T::general,
     "project sidecar arrows"},
    {"hideWidgets", "Hide widgets with desktop icons", "Clears the desktop completely for clean screenshots.",
     T::general, "desktop icons clean"},
    {"permScreen", "Screen Recording", "Needed for every screenshot and recording.", T::general,
     "permission privacy access"},
    {"permAccessibility", "Accessibility", "Scrolling capture, click highlights, keystrokes and window sizing.",
     T::general, "permission privacy access"},
    {"permMicrophone", "Microphone", "Only when you record with your voice.", T::general,
     "permission privacy mic audio"},
    {"permCamera", "Camera", "Only for the webcam bubble in recordings.", T::general, "permission privacy webcam video"},
    {"showIcon", "Show icon in the menu bar", "", T::menuBar, "hide status item tray"},
    {"iconStyle", "Icon", "Pick the glyph that sits in your menu bar.", T::menuBar, "symbol glyph style look"},
    {"recordingTimer", "Show the timer while recording", "Elapsed time beside the icon, so you always know you're live.",
     T::menuBar, "elapsed clock recording"},
    {"clickAction", "When you click the icon", "Right click always opens the menu.", T::menuBar,
     "left click behaviour action"},
};

// After the menu groups.
constexpr Row kMenuBarTail[] = {
    {"shortcutHints", "Show shortcuts in the menu", "Key combinations beside each item.", T::menuBar,
     "hotkey keyboard hints"},
    {"dockIcon", "Show in the Dock", "", T::menuBar, "dock icon cmd tab switcher"},
};

// The menu groups' rows, in case order.
constexpr std::array<std::pair<const char*, const char*>, 5> kGroups{{
    {"Recording", "Record Screen and Record GIF"},
    {"Text, scrolling & timer", "Capture Text, Scrolling Capture and Timed Capture"},
    {"Desktop & pins", "Hide Desktop Icons, Pinned Screenshots, Restore Thumbnail"},
    {"History & files", "History, Open Project and Open Clipboard in Editor"},
    {"AI connection status", "Shows which AI apps are connected right now"},
}};

// Capture, Recording, Automation (the link row comes from urlCommands) and About.
constexpr Row kCaptureToAutomation[] = {
    {"freezeScreen", "Freeze the screen while selecting",
     "Captures exactly what you saw, even menus, tooltips and hover states.", T::capture, "selection freeze"},
    {"magnifier", "Show the magnifier", "A loupe for pixel perfect selections.", T::capture, "loupe zoom crosshair"},
    {"windowShadow", "Keep the shadow on window captures", "", T::capture, "window shadow"},
    {"downscaleRetina", "Save Retina captures at 1\u00D7", "Half the pixels on each side, for much smaller files.",
     T::capture, "retina scale size resolution"},
    {"cropNotch", "Trim the notch from full screen shots", "", T::capture, "notch macbook menu bar"},
    {"imageFormat", "Image format", "", T::capture, "png jpeg jpg heic webp file type"},
    {"imageQuality", "Quality", "Lower makes smaller files.", T::capture, "compression jpeg"},
    {"srgb", "Convert to sRGB", "Same colours in every browser and on every screen.", T::capture,
     "color colour profile p3"},
    {"retinaSuffix", "Add @2x to Retina file names", "", T::capture, "retina file name suffix"},
    {"filenameTemplate", "File name", "", T::capture, "file name template date time token"},
    {"captureCounter", "Next number", "Used by the {counter} token.", T::capture, "counter increment"},
    {"askForName", "Ask for a name after every capture", "", T::capture, "rename file name prompt"},
    {"scrollDirection", "Scrolling capture direction",
     "Auto tries vertical first and switches if nothing moves. Esc finishes early.", T::capture,
     "scroll long page stitch"},
    {"autoBeautify", "Beautify every screenshot",
     "Applies the active preset automatically. Hold \u21E7 while capturing to skip it.", T::capture,
     "background wallpaper padding preset"},
    {"beautifyPreset", "Preset", "", T::capture, "beautify background style padding corners"},
    {"beautifyBackground", "Background", "", T::capture, "beautify wallpaper gradient"},
    {"beautifyPadding", "Padding", "", T::capture, "beautify margin"},
    {"beautifyCorners", "Corners", "", T::capture, "beautify radius rounded"},
    {"studioMode", "Studio mode", "Smooth pointer, background and zooms, added after you record.", T::recording,
     "studio cursor pointer smooth background polish zoom"},
    {"fps", "Frame rate", "", T::recording, "fps frames smooth video"},
    {"resolution", "Recording size",
     "Retina screens render far above their panel size; a cap keeps recordings smooth.", T::recording,
     "resolution 4k 1080p 720p"},
    {"codec", "Codec", "", T::recording, "h264 hevc h265 compression"},
    {"systemAudio", "Record the Mac's sound", "", T::recording, "system audio sound"},
    {"microphone", "Record the microphone", "", T::recording, "mic voice audio"},
    {"monoAudio", "Mono audio", "One channel, clearer for voice overs.", T::recording, "stereo channel"},
    {"cleanVoice", "Reduce background noise",
     "Removes fans, traffic and keyboard sounds from your microphone after you stop, with speech noise reduction on "
     "this computer.",
     T::recording, "noise reduction voice isolation denoise clean audio microphone"},
    {"showCursor", "Show the pointer", "", T::recording, "cursor mouse"},
    {"showClicks", "Highlight clicks", "A ring wherever you click.", T::recording, "click mouse ring"},
    {"showKeystrokes", "Show keystrokes", "Keys you press appear on screen.", T::recording, "keyboard keys overlay"},
    {"floatingControls", "Floating recording controls", "Stop, pause and restart without the menu bar.",
     T::recording, "hud bar controls"},
    {"countdown", "Countdown", "", T::recording, "delay timer 3 seconds"},
    {"webcam", "Camera bubble", "Your face in a corner of the recording.", T::recording,
     "webcam camera face overlay"},
    {"cameraDevice", "Camera", "Virtual cameras (OBS, v4l2loopback) appear once running.", T::recording,
     "webcam device"},
    {"mirrorCamera", "Mirror the camera", "", T::recording, "flip webcam"},
    {"presenterOverlay", "Allow Presenter Overlay", "Turn it on from Control Center \u203A Video Effects while recording.",
     T::recording, "presenter overlay video effects"},
    {"preventSleep", "Keep the display awake", "Interrupted recordings are recovered on the next launch.",
     T::recording, "sleep display awake"},
    {"gifFPS", "GIF frame rate", "", T::recording, "gif fps"},
    {"gifWidth", "Max GIF width", "", T::recording, "gif size width"},
    {"gifQuality", "GIF quality", "\u201CSmaller file\u201D suits chat apps with upload limits.", T::recording,
     "gif size compression"},
    {"postAction", "After each capture, run", "", T::automation, "script shell command shortcut hook upload"},
    {"postScope", "Run it after", "", T::automation, "screenshots recordings"},
    {"postScript", "Command",
     "Runs in zsh. The file is $1 and $FRAMELUX_FILE; $FRAMELUX_KIND, $FRAMELUX_APP and $FRAMELUX_WINDOW are set too. "
     "Stopped after 60 s.",
     T::automation, "shell script zsh"},
    {"postShortcut", "Shortcut", "The capture is handed to the Shortcut as its input.", T::automation,
     "shortcuts app"},
    {"recStartShortcut", "When recording starts, run", "", T::automation, "focus do not disturb shortcut"},
    {"recStopShortcut", "When recording stops, run", "", T::automation, "focus do not disturb shortcut"},
};

constexpr Row kAutomationTail[] = {
    {"aiAgents", "AI agents", "Let Claude, ChatGPT, Cursor and others take screenshots and recordings for you.",
     T::automation, "mcp claude chatgpt cursor codex"},
    {"checkUpdates", "Check for updates", "", T::about, "version update"},
    {"autoUpdates", "Check for updates automatically",
     "Once a day. Updates are signed by Tarnwick and checked before they install.", T::about,
     "automatic update daily"},
    {"autoInstall", "Download and install automatically", "Installed the next time Framelux quits.", T::about,
     "automatic update install background"},
    {"releaseNotes", "Release notes", "What changed in every version.", T::about,
     "changelog what's new version history"},
    {"crashReports", "Crash reports", "Kept on this Mac. One is sent only when you choose Send Report after a crash.",
     T::about, "diagnostics logs"},
    {"quitApp", "Quit Framelux", "Shortcuts stop working until you open it again.", T::about, "exit close"},
};

// Every row of every tab, offered here or not, in index order.
const std::vector<SettingInfo>& table() {
    static const std::vector<SettingInfo> all = [] {
        std::vector<SettingInfo> out;
        for (const Row& r : kGeneral) out.push_back(shown(r));
        for (MenuBarGroup g : allCases<MenuBarGroup>()) out.push_back(settingInfo(g));
        for (const Row& r : kMenuBarTail) out.push_back(shown(r));
        for (HotkeyAction a : allCases<HotkeyAction>()) out.push_back(settingInfo(a));
        for (const Row& r : kCaptureToAutomation) out.push_back(shown(r));
        out.push_back(SettingInfo::urlCommands());
        for (const Row& r : kAutomationTail) out.push_back(shown(r));
        return out;
    }();
    return all;
}

} // namespace

const std::vector<SettingInfo>& SettingInfo::index() {
    static const std::vector<SettingInfo> offered = [] {
        std::vector<SettingInfo> out;
        for (const SettingInfo& info : table())
            if (offeredHere(info.id)) out.push_back(withShell(info));
        return out;
    }();
    return offered;
}

const SettingInfo& SettingInfo::urlCommands() {
    static const SettingInfo info{
        QStringLiteral("urlCommands"), QStringLiteral("framelux:// links"),
        platformText(QStringLiteral("Raycast, Alfred, Shortcuts and scripts can drive ") + AppInfo::name +
                     QStringLiteral(" with these.")),
        SettingsTab::automation, QStringLiteral("url scheme raycast alfred automation")};
    return info;
}

std::optional<SettingInfo> SettingInfo::find(const QString& id) {
    for (const SettingInfo& info : table())
        if (info.id == id) return withShell(info);
    return std::nullopt;
}

SettingInfo SettingInfo::named(const char* id) {
    std::optional<SettingInfo> info = find(QString::fromUtf8(id));
    if (!info) qFatal("No setting row is called %s", id);
    return *std::move(info);
}

bool SettingInfo::offeredHere(const QString& id) {
    static const QStringList never{
        QStringLiteral("dockIcon"),    QStringLiteral("cropNotch"),   QStringLiteral("presenterOverlay"),
        QStringLiteral("autoUpdates"), QStringLiteral("autoInstall"),
    };
    // The after-capture shortcut exists only where a shortcut runner is
    // installed; the recording hooks run a shell command without one.
    if (id == u"postShortcut") return PostCaptureAction::hasShortcutRunner();
    return !never.contains(id);
}

size_t qHash(const SettingInfo& info, size_t seed) {
    return qHashMulti(seed, info.id, info.title, info.detail, toRaw(info.tab), info.keywords);
}

SettingInfo settingInfo(MenuBarGroup group) {
    const auto& [title, detail] = kGroups[size_t(group)];
    return {QStringLiteral("menuGroup.") + toRaw(group), platformText(QString::fromUtf8(title)),
            platformText(QString::fromUtf8(detail)), SettingsTab::menuBar, QStringLiteral("menu items show hide")};
}

SettingInfo settingInfo(HotkeyAction action) {
    return {QStringLiteral("hotkey.") + toRaw(action), platformText(title(action)), platformText(detail(action)),
            SettingsTab::shortcuts, QStringLiteral("shortcut hotkey keyboard keys")};
}

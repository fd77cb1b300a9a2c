#include "StatusBar/MenuBarLayout.h"

using K = MenuBarEntry::Kind;

namespace {

struct Row {
    K kind;
    const char* id;
    const char* title;
};

// Declaration order, which is also the order of the titles.
constexpr Row kRows[] = {
    {K::separator, "separator", ""},
    {K::openApp, "openApp", "Open Framelux\u2026"},
    {K::agents, "agents", "AI: Claude connected"},
    {K::captureArea, "captureArea", "Capture Area"},
    {K::captureWindow, "captureWindow", "Capture Window"},
    {K::captureFullscreen, "captureFullscreen", "Capture Fullscreen"},
    {K::capturePreviousArea, "capturePreviousArea", "Capture Previous Area"},
    {K::allInOne, "allInOne", "All in One\u2026"},
    {K::recordScreen, "recordScreen", "Record Screen"},
    {K::recordGIF, "recordGIF", "Record GIF"},
    {K::captureText, "captureText", "Capture Text (OCR)"},
    {K::scrollingCapture, "scrollingCapture", "Scrolling Capture (Beta)"},
    {K::timedCapture, "timedCapture", "Timed Capture"},
    {K::desktopIcons, "desktopIcons", "Hide Desktop Icons"},
    {K::pins, "pins", "Pinned Screenshots"},
    {K::restoreThumbnail, "restoreThumbnail", "Restore Closed Thumbnail"},
    {K::history, "history", "History\u2026"},
    {K::openProject, "openProject", "Open Project\u2026"},
    {K::openClipboard, "openClipboard", "Open Clipboard in Editor"},
    {K::settings, "settings", "Settings\u2026"},
    {K::updates, "updates", "Check for Updates\u2026"},
    {K::about, "about", "About Framelux"},
    {K::quit, "quit", "Quit Framelux"},
};

const Row& rowOf(K kind) {
    for (const Row& r : kRows)
        if (r.kind == kind) return r;
    return kRows[0];
}

} // namespace

QString MenuBarEntry::id() const {
    if (kind == K::separator) return QStringLiteral("separator") + QString::number(separatorIndex);
    return QString::fromLatin1(rowOf(kind).id);
}

QString MenuBarEntry::title() const { return QString::fromUtf8(rowOf(kind).title); }

std::vector<MenuBarEntry> MenuBarEntry::layout(const std::function<bool(MenuBarGroup)>& showing,
                                               bool agentsConnected) {
    std::vector<MenuBarEntry> out{of(K::openApp)};
    if (agentsConnected && showing(MenuBarGroup::agents)) out.push_back(of(K::agents));

    std::vector<std::vector<K>> sections;
    sections.push_back({K::captureArea, K::captureWindow, K::captureFullscreen, K::capturePreviousArea, K::allInOne});
    if (showing(MenuBarGroup::recording)) sections.push_back({K::recordScreen, K::recordGIF});
    if (showing(MenuBarGroup::tools)) sections.push_back({K::captureText, K::scrollingCapture, K::timedCapture});
    if (showing(MenuBarGroup::desktop)) sections.push_back({K::desktopIcons, K::pins, K::restoreThumbnail});
    std::vector<K> files;
    if (showing(MenuBarGroup::files)) files = {K::history, K::openProject, K::openClipboard};
    files.push_back(K::settings);
    sections.push_back(files);
    sections.push_back({K::updates, K::about, K::quit});

    for (size_t i = 0; i < sections.size(); ++i) {
        out.push_back(separator(int(i)));
        for (K k : sections[i]) out.push_back(of(k));
    }
    return out;
}

std::optional<QString> menuBarIconSymbol(MenuBarIcon icon) {
    switch (icon) {
    case MenuBarIcon::mark: return std::nullopt;
    case MenuBarIcon::viewfinder: return QStringLiteral("camera.viewfinder");
    case MenuBarIcon::frame: return QStringLiteral("viewfinder");
    case MenuBarIcon::aperture: return QStringLiteral("camera.aperture");
    case MenuBarIcon::camera: return QStringLiteral("camera");
    case MenuBarIcon::selection: return QStringLiteral("rectangle.dashed");
    case MenuBarIcon::crop: return QStringLiteral("crop");
    }
    return std::nullopt;
}

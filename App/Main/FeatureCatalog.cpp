#include "Main/FeatureCatalog.h"

#include "Capture/CaptureCoordinator.h"
#include "Desktop/DesktopIconHider.h"
#include "History/HistoryManager.h"
#include "Main/Brand.h"
#include "Main/CaptureOpener.h"
#include "Main/MainNavigation.h"
#include "Main/MainWindowController.h"
#include "Main/RecordToggle.h"
#include "Pin/PinController.h"
#include "Platform/PlatformWords.h"
#include "Platform/Task.h"
#include "Shell/ClipboardOpener.h"
#include "Formats/ImageUtils.h"
#include "Shell/Reveal.h"
#include "Shell/Toast.h"

namespace FeatureCatalog {

namespace {

using Brand::rgb;

// The colour pairs several features share.
const QList<QColor>& blue() {
    static const QList<QColor> c{Brand::blue(), Brand::sky()};
    return c;
}
const QList<QColor>& violet() {
    static const QList<QColor> c{Brand::violet(), rgb(0.85, 0.45, 0.95)};
    return c;
}
const QList<QColor>& coral() {
    static const QList<QColor> c{Brand::coral(), rgb(0.95, 0.3, 0.5)};
    return c;
}
const QList<QColor>& mint() {
    static const QList<QColor> c{rgb(0.1, 0.6, 0.55), Brand::mint()};
    return c;
}
const QList<QColor>& amber() {
    static const QList<QColor> c{Brand::amber(), Brand::coral()};
    return c;
}
const QList<QColor>& ink() {
    static const QList<QColor> c{Brand::ink(), Brand::blue()};
    return c;
}

template <void (CaptureCoordinator::*command)()>
void call() {
    (CaptureCoordinator::shared().*command)();
}

std::function<void()> openLatestOf(HistoryRecord::Kind kind) {
    return [kind] { detach(openLatest(kind)); };
}

std::function<void()> openSettings(SettingsTab tab) {
    return [tab] {
        MainNavigation::shared().setSettingsTab(tab);
        MainWindowController::show(MainSection::settings);
    };
}

// Only the page changes: the window is neither raised nor activated.
std::function<void()> goTo(MainSection section) {
    return [section] { MainNavigation::shared().setSection(section); };
}

} // namespace

const QList<Feature>& all() {
    using C = Feature::Category;
    using H = HotkeyAction;
    using CC = CaptureCoordinator;
    using K = HistoryRecord::Kind;
    const auto row = [](QString id, const char* title, C category, std::optional<H> hotkey, QString symbol,
                        QList<QColor> colors, QString tryLabel, bool takesScreen, std::function<void()> action,
                        const char* detail) {
        return Feature{std::move(id), platformText(QString::fromUtf8(title)), platformText(QString::fromUtf8(detail)),
                       std::move(symbol), std::move(colors), category, hotkey, std::move(tryLabel), takesScreen,
                       std::move(action)};
    };
    static const QList<Feature> table{
        row("area", "Capture Area", C::capture, H::captureArea, "rectangle.dashed", blue(), "Try it", true,
            call<&CC::captureArea>,
            "Drag any region. Press S to type an exact size, 1 to 4 for common sizes, hold Space to move the "
            "selection, ⇧ for a square."),
        row("window", "Window Capture", C::capture, H::captureWindow, "macwindow", {rgb(0.2, 0.45, 0.95), Brand::violet()},
            "Try it", true, call<&CC::captureWindow>,
            "One window on transparency with its real shadow. Swap what's behind it later: the real desktop, a "
            "gradient or any picture."),
        row("scroll", "Scrolling Capture", C::capture, H::scrollingCapture, "arrow.up.and.down.text.horizontal", mint(),
            "Try it", true, call<&CC::scrollingCapture>,
            "Whole web pages, chats and documents in one image, vertical or sideways, with sticky headers handled."),
        row("timed", "Timed Capture", C::capture, std::nullopt, "timer", amber(), "Start 3 s", true,
            [] { CaptureCoordinator::shared().timedFullscreen(3); },
            "A 3-second countdown to open that menu or hover state before the shot."),
        row("aio", "All in One", C::capture, H::allInOne, "square.grid.2x2.fill", ink(), "Try it", true,
            call<&CC::captureAllInOne>,
            "Select an area first, then choose: capture, copy, record, GIF, text, scroll or pin."),
        row("icons", "Hide Desktop Icons", C::capture, std::nullopt, "eye.slash.fill",
            {rgb(0.3, 0.35, 0.45), rgb(0.55, 0.6, 0.7)}, "Toggle", false, toggleDesktopIcons,
            "Clean desktop for screenshots and demos. Icons and widgets covered, Finder untouched."),
        row("record", "Screen Recording", C::record, H::recordScreen, "record.circle", coral(), "Try it", true,
            [] { RecordToggle::press(false); },
            "MP4 with system audio and microphone, H.264 or HEVC. Pause, resume, restart. Paused time is cut out."),
        row("gif", "GIF Recording", C::record, H::recordGIF, "sparkles.tv", amber(), "Try it", true,
            [] { RecordToggle::press(true); }, "Loops for docs, tickets and chats. Choose size against sharpness."),
        row("overlays", "Camera, Clicks & Keys", C::record, std::nullopt, "person.crop.square.badge.camera", violet(),
            "Open settings", false, openSettings(SettingsTab::recording),
            "Webcam bubble (virtual cameras too), click highlights and keystrokes on screen. Set them in Settings › "
            "Recording."),
        row("zoom", "Auto Zoom", C::video, std::nullopt, "plus.magnifyingglass", blue(), "Open last recording", false,
            openLatestOf(K::video),
            "Recordings remember your clicks. The video editor zooms smoothly toward each one. It looks edited."),
        row("video", "Video Editor", C::video, std::nullopt, "film.stack", coral(), "Open last recording", false,
            openLatestOf(K::video),
            "Trim, mute, volume up to 200%, mono, 1080p or 720p, HEVC, and see the file size before you send it."),
        row("annotate", "Annotate", C::annotate, std::nullopt, "pencil.tip.crop.circle", blue(), "Open last screenshot",
            false, openLatestOf(K::image),
            "Arrows, shapes, text styles, emoji, spotlight and a highlighter that snaps to words. Everything stays "
            "editable."),
        row("steps", "Step Badges", C::annotate, std::nullopt, "list.number", violet(), "Open last screenshot", false,
            openLatestOf(K::image),
            "“Step 1, 2, 3” pills and numbered counters that renumber themselves when you delete one."),
        row("beautify", "Beautify", C::annotate, std::nullopt, "paintbrush.pointed.fill",
            {Brand::navy(), Brand::blue(), Brand::sky()}, "Open last screenshot", false, openLatestOf(K::image),
            "Glass and gradient backgrounds, padding, rounded corners. Save presets and apply them to every shot."),
        row("cutout", "Remove Background", C::annotate, std::nullopt, "person.and.background.dotted",
            {Brand::violet(), Brand::sky()}, "Open last screenshot", false, openLatestOf(K::image),
            "Lift a person, product or pet off its background on this Mac, then drop it on glass, a gradient, a "
            "color or any photo."),
        row("combine", "Combine & Expand", C::annotate, std::nullopt, "rectangle.split.2x1.fill", mint(),
            "Open last screenshot", false, openLatestOf(K::image),
            "Stack screenshots side by side or top to bottom, or add room around one for notes."),
        row("ocr", "Text & QR Codes", C::capture, H::captureText, "text.viewfinder", violet(), "Try it", true,
            call<&CC::captureText>,
            "Copy text out of anything on screen, even images, videos and locked PDFs, and read QR codes and "
            "barcodes."),
        row("pin", "Pin to Screen", C::organize, H::togglePins, "pin.fill", amber(), "Pin last screenshot", false,
            [] { detach(pinLatest()); },
            "Float a screenshot over everything as a reference. Scroll to fade, ⌥-scroll to resize."),
        row("library", "Searchable Library", C::organize, std::nullopt, "text.magnifyingglass", blue(), "Open library",
            false, goTo(MainSection::library),
            "Every capture is read once, on this Mac. Search for words inside screenshots and recordings."),
        row("batch", "Keep, PDF, ZIP, AirDrop", C::organize, std::nullopt, "square.stack.3d.up.fill", ink(),
            "Open library", false, goTo(MainSection::library),
            "Protect captures from cleanup, export a selection as one PDF or ZIP, or AirDrop it to your phone."),
        row("projects", "Editable Projects", C::organize, std::nullopt, "doc.richtext.fill", mint(),
            "Open last screenshot", false, openLatestOf(K::image),
            "Close the editor and come back tomorrow. Arrows and text are still objects. Save .framelux files "
            "anywhere."),
        row("redact", "Irreversible Redaction", C::privacy, std::nullopt, "eye.trianglebadge.exclamationmark.fill",
            coral(), "Open last screenshot", false, openLatestOf(K::image),
            "Finds emails, phone numbers, card numbers, IBANs and API keys, and blurs them for good. Nothing to "
            "undo."),
        row("local", "Nothing Leaves Your Mac", C::privacy, std::nullopt, "lock.shield.fill",
            {rgb(0.1, 0.55, 0.4), Brand::mint()}, "Show folder", false,
            [] { Reveal::inFileManager(HistoryManager::shared().directory()); },
            "No account, no upload, no tracking. Captures, text and history live in your Library folder."),
        row("hooks", "Capture Actions", C::automate, std::nullopt, "bolt.horizontal.fill", amber(), "Open settings",
            false, openSettings(SettingsTab::automation),
            "Run your own shell command or Shortcut after each capture: your own upload, vault or webhook."),
        row("urls", "framelux:// Automation", C::automate, std::nullopt, "link", ink(), "Open settings", false,
            openSettings(SettingsTab::automation),
            "Raycast, Alfred, Shortcuts and scripts can capture, record and open files with a link."),
        row("share", "Open With Framelux", C::automate, std::nullopt, "square.and.arrow.down.on.square.fill", blue(),
            "Open clipboard", false, [] { ClipboardOpener::openClipboard(); },
            "Share menu, Services, Finder “Open With” and the clipboard all open straight in the editor."),
        row("agents", "AI Agents (MCP)", C::ai, std::nullopt, "wand.and.stars",
            {Brand::navy(), Brand::blue(), Brand::violet()}, "Set up", false, goTo(MainSection::agents),
            "Claude, ChatGPT (Codex), Cursor and VS Code can take, record, annotate and export for you, with your "
            "permission every time it matters."),
    };
    return table;
}

std::optional<QString> firstOfKind(const QStringList& items, HistoryRecord::Kind kind) {
    for (const QString& path : items)
        if (HistoryRecord::kindOf(path) == kind) return path;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> latest(HistoryRecord::Kind kind) {
    // allItems() takes its own lock: it may run on a worker.
    HistoryManager* history = &HistoryManager::shared();
    QCoro::Task<QStringList> listing = runBlocking([history] { return history->allItems(); });
    const QStringList items = co_await std::move(listing);
    co_return firstOfKind(items, kind);
}

QCoro::Task<> openLatest(HistoryRecord::Kind kind) {
    QCoro::Task<std::optional<QString>> finding = latest(kind);
    const std::optional<QString> path = co_await std::move(finding);
    if (!path) {
        Toast::show(kind == HistoryRecord::Kind::video ? QStringLiteral("Record something first")
                                                       : QStringLiteral("Take a screenshot first"),
                    Toast::kSeconds);
        co_return;
    }
    QCoro::Task<> opening = CaptureOpener::open(*path);
    co_await std::move(opening);
}

QCoro::Task<> pinLatest() {
    QCoro::Task<std::optional<QString>> finding = latest(HistoryRecord::Kind::image);
    const std::optional<QString> path = co_await std::move(finding);
    std::optional<QImage> image;
    if (path) {
        QCoro::Task<std::optional<QImage>> decoding = runBlocking([p = *path] { return ImageUtils::readImage(p); });
        image = co_await std::move(decoding);
    }
    if (!image || image->isNull()) {
        Toast::show(QStringLiteral("Take a screenshot first"), Toast::kSeconds);
        co_return;
    }
    PinController::show(*image);
}

void toggleDesktopIcons() {
    DesktopIconHider& hider = DesktopIconHider::shared();
    hider.toggle();
    // The state reached, not the one asked for: covering may give no window.
    Toast::show(hider.windows().isEmpty() ? QStringLiteral("Desktop icons visible")
                                          : QStringLiteral("Desktop icons hidden"),
                Toast::kSeconds);
}

} // namespace FeatureCatalog

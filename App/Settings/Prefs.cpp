#include "Settings/Prefs.h"
#include "Platform/Defaults.h"
#include "Platform/Paths.h"

#include <QDir>
#include <charconv>
#include <cmath>
#include <limits>

namespace Prefs {
namespace {

struct Entry {
    const char* key;
    QVariant value;
};

// The registered defaults, in their documented order. saveDirectory is
// filled in at registration.
std::vector<Entry> table() {
    return {
        {"imageFormat", QStringLiteral("png")},
        {"jpegQuality", 0.9},
        {"convertToSRGB", false},
        {"cropNotch", true},
        {"retinaSuffix", false},
        {"showMagnifier", true},
        {"askForName", false},
        {"captureCounter", 1},
        {"showQuickAccess", true},
        {"copyToClipboard", true},
        {"autoSaveToDisk", false},
        {"saveDirectory", QVariant()},
        {"filenameTemplate", QStringLiteral("Framelux {date} at {time}")},
        {"downscaleRetina", false},
        {"freezeScreen", true},
        {"windowShadow", true},
        {"captureSound", true},
        {"qaoAutoDismiss", 0},
        {"qaoSize", QStringLiteral("medium")},
        {"hideDesktopWidgets", true},
        {"recFPS", 30},
        {"recShowCursor", true},
        {"recShowClicks", true},
        {"recShowKeystrokes", false},
        {"recMic", false},
        {"recSystemAudio", true},
        {"recWebcam", false},
        {"recCountdown", 3},
        {"recPreventSleep", true},
        {"recShowHUD", true},
        {"gifFPS", 10},
        {"gifMaxWidth", 1200},
        {"gifQuality", QStringLiteral("balanced")},
        {"recMonoAudio", false},
        {"recCleanVoice", true},
        {"shareStats", false},
        {"recCameraID", QString("")},
        {"recMirrorCamera", true},
        {"recPresenterOverlay", true},
        {"recMaxResolution", QStringLiteral("uhd")},
        {"recCodec", QStringLiteral("h264")},
        {"recStudio", false},
        {"scrollAxis", QStringLiteral("auto")},
        {"historyLimit", 100},
        {"saveEditableProjects", true},
        {"postAction", QStringLiteral("none")},
        {"postActionScript", QString("")},
        {"postActionShortcut", QString("")},
        {"postActionScope", QStringLiteral("both")},
        {"recStartShortcut", QString("")},
        {"recStopShortcut", QString("")},
        {"autoBeautify", false},
        {"beautifyStyle", QStringLiteral("glassTarnwick")},
        {"beautifyPadding", 64},
        {"beautifyRadius", 14},
        {"showHomeAtLaunch", true},
        {"menuBarShowIcon", true},
        {"menuBarIcon", QStringLiteral("mark")},
        {"menuBarTimer", true},
        {"menuBarClick", QStringLiteral("menu")},
        {"menuBarShortcutHints", true},
        {"dockIcon", QStringLiteral("whileOpen")},
    };
}

QString defaultSaveDirectory() {
    const QString desktop = Paths::desktopFolder();
    return desktop.isEmpty() ? QStringLiteral("~/Desktop") : desktop;
}

template <typename E>
E readEnum(const char* key, E fallback) {
    const auto s = Defaults::shared().string(QString::fromLatin1(key));
    if (!s) return fallback;
    return fromRaw<E>(*s).value_or(fallback);
}

QString formatNumber(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return QString::number(v);
    QString s = QString::fromLatin1(buf, int(end - buf));
    if (std::isfinite(v) && !s.contains('.') && !s.contains('e')) s += QStringLiteral(".0");
    return s;
}

std::optional<double> parseNumber(const QString& piece) {
    QByteArray b = piece.toLatin1();
    if (b.isEmpty() || piece.size() != b.size()) return std::nullopt;
    const char* first = b.constData();
    const char* last = first + b.size();
    if (*first == '+') ++first;
    if (first == last || *first == ' ' || last[-1] == ' ') return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return v;
}

std::optional<RememberedArea> readArea(const QString& rectKey, const QString& displayKey) {
    const auto text = Defaults::shared().string(rectKey);
    if (!text) return std::nullopt;
    const auto rect = parseRect(*text);
    if (!rect) return std::nullopt;
    qint64 display = 0;
    const QVariant dv = Defaults::shared().object(displayKey);
    if (dv.isValid()) {
        const double d = Defaults::shared().real(displayKey);
        if (std::floor(d) != d && dv.typeId() == QMetaType::Double) return std::nullopt;
        display = Defaults::shared().integer(displayKey);
    }
    if (display < 0 || display > qint64(std::numeric_limits<quint32>::max())) return std::nullopt;
    return RememberedArea{*rect, quint32(display)};
}

void writeArea(const QString& rectKey, const QString& displayKey, const std::optional<RememberedArea>& area) {
    if (!area) return;
    Defaults::shared().set(rectKey, formatRect(area->rect));
    Defaults::shared().set(displayKey, qint64(area->displayID));
}

} // namespace

QVariantMap defaultsTable() {
    QVariantMap map;
    for (const auto& e : table())
        map.insert(QString::fromLatin1(e.key), e.value.isValid() ? e.value : QVariant(defaultSaveDirectory()));
    return map;
}

QStringList defaultsKeyOrder() {
    QStringList keys;
    for (const auto& e : table()) keys << QString::fromLatin1(e.key);
    return keys;
}

QString menuBarGroupKey(MenuBarGroup group) { return QStringLiteral("menuBar.show.") + toRaw(group); }

void registerDefaults() {
    Defaults::shared().registerDefaults(defaultsTable());
    QVariantMap groups;
    for (MenuBarGroup g : allCases<MenuBarGroup>()) groups.insert(menuBarGroupKey(g), true);
    Defaults::shared().registerDefaults(groups);
}

QString saveDirectory() {
    QString path = Defaults::shared().string(QStringLiteral("saveDirectory")).value_or(QStringLiteral("~/Desktop"));
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = Paths::home() + path.mid(1);
    return path;
}

QString filenameTemplate() {
    return Defaults::shared().string(QStringLiteral("filenameTemplate"))
        .value_or(QStringLiteral("Framelux {date} at {time}"));
}

QAOSize qaoSize() { return readEnum("qaoSize", QAOSize::medium); }
GIFQuality gifQuality() { return readEnum("gifQuality", GIFQuality::balanced); }
RecordingCodec recCodec() { return readEnum("recCodec", RecordingCodec::h264); }
RecordingResolution recMaxResolution() { return readEnum("recMaxResolution", RecordingResolution::uhd); }
ScrollAxis scrollAxis() { return readEnum("scrollAxis", ScrollAxis::automatic); }
PostCaptureAction::Kind postAction() { return readEnum("postAction", PostCaptureAction::Kind::none); }
PostCaptureAction::Scope postActionScope() { return readEnum("postActionScope", PostCaptureAction::Scope::both); }
MenuBarIcon menuBarIcon() { return readEnum("menuBarIcon", MenuBarIcon::mark); }
MenuBarClick menuBarClick() { return readEnum("menuBarClick", MenuBarClick::menu); }
DockIconMode dockIcon() { return readEnum("dockIcon", DockIconMode::whileOpen); }

std::optional<RememberedArea> lastArea() {
    return readArea(QStringLiteral("lastAreaRect"), QStringLiteral("lastAreaDisplay"));
}
void setLastArea(const std::optional<RememberedArea>& area) {
    writeArea(QStringLiteral("lastAreaRect"), QStringLiteral("lastAreaDisplay"), area);
}
std::optional<RememberedArea> lastRecordingArea() {
    return readArea(QStringLiteral("lastRecAreaRect"), QStringLiteral("lastRecAreaDisplay"));
}
void setLastRecordingArea(const std::optional<RememberedArea>& area) {
    writeArea(QStringLiteral("lastRecAreaRect"), QStringLiteral("lastRecAreaDisplay"), area);
}

QString formatRect(const QRectF& rect) {
    return QStringList{formatNumber(rect.x()), formatNumber(rect.y()), formatNumber(std::abs(rect.width())),
                       formatNumber(std::abs(rect.height()))}
        .join(',');
}

std::optional<QRectF> parseRect(const QString& text) {
    std::vector<double> numbers;
    for (const QString& piece : text.split(',', Qt::SkipEmptyParts))
        if (auto n = parseNumber(piece)) numbers.push_back(*n);
    if (numbers.size() != 4) return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

} // namespace Prefs

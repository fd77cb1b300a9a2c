#include "Hotkeys/Hotkey.h"
#include "Platform/KeyMap.h"

#include <QKeyEvent>
#include <array>

namespace {

struct ActionInfo {
    const char* title;
    const char* detail;
    const char* symbol;
    quint32 keyCode;
    quint32 modifiers;
};

// In case order.
constexpr std::array<ActionInfo, 10> kActions{{
    {"Capture Area", "Drag over any part of the screen", "rectangle.dashed", 26, 0x300},
    {"Capture Window", "Click a window, shadow and all", "macwindow", 28, 0x300},
    {"Capture Fullscreen", "The whole display under the pointer", "display", 25, 0x300},
    {"Capture Previous Area", "Same rectangle as last time", "arrow.counterclockwise.circle", 22, 0x300},
    {"All in One", "Pick area, window, screen, text or recording in one place", "square.grid.2x2.fill", 18, 0x1200},
    {"Record Screen / Stop", "Start a video; press again to stop", "record.circle", 29, 0x300},
    {"Record GIF / Stop", "Start a GIF; press again to stop", "sparkles.tv", 29, 0x1200},
    {"Capture Text (OCR)", "Copy the text inside any area", "text.viewfinder", 18, 0x300},
    {"Scrolling Capture", "Stitch a long page into one image", "arrow.up.and.down.text.horizontal", 19, 0x1200},
    {"Hide / Show All Pins", "Hide or bring back pinned screenshots", "pin.fill", 35, 0x1200},
}};

const ActionInfo& info(HotkeyAction action) { return kActions[size_t(action)]; }

// The screenshot keys of the other desktop that stored shortcuts come from: 3, 4, 5.
constexpr std::array<quint32, 3> kScreenshotKeys{20, 21, 23};

// Modifier names in this desktop's usual order, with the stored bit of each.
struct ModifierName {
    quint32 bit;
    const char* name;
};
constexpr std::array<ModifierName, 4> kModifierNames{{
    {Hotkey::command, "Ctrl"},
    {Hotkey::option, "Alt"},
    {Hotkey::shift, "Shift"},
    {Hotkey::control, "Super"},
}};

std::optional<quint32> parseDecimal(const QString& chunk) {
    if (chunk.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (QChar c : chunk) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + quint64(c.unicode() - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return quint32(value);
}

} // namespace

QString title(HotkeyAction a) { return QString::fromUtf8(info(a).title); }
QString detail(HotkeyAction a) { return QString::fromUtf8(info(a).detail); }
QString symbol(HotkeyAction a) { return QString::fromUtf8(info(a).symbol); }
Hotkey defaultHotkey(HotkeyAction a) { return {info(a).keyCode, info(a).modifiers}; }

std::optional<Hotkey> Hotkey::fromStorageString(const QString& stored) {
    std::vector<quint32> numbers;
    for (const QString& chunk : stored.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (auto n = parseDecimal(chunk)) numbers.push_back(*n);
    if (numbers.size() != 2) return std::nullopt;
    return Hotkey{numbers[0], numbers[1]};
}

QString Hotkey::storageString() const { return QStringLiteral("%1:%2").arg(keyCode).arg(carbonModifiers); }

std::optional<Hotkey> Hotkey::fromEvent(const QKeyEvent& event) {
    std::optional<quint16> code = KeyMap::keyCodeForNativeScanCode(event.nativeScanCode());
    if (!code) code = KeyMap::keyCodeForKeysym(event.nativeVirtualKey());
    if (!code) code = KeyMap::keyCodeForQtKey(event.key());
    if (!code) return std::nullopt;
    const Qt::KeyboardModifiers m = event.modifiers();
    quint32 mods = 0;
    if (m & Qt::ControlModifier) mods |= command;
    if (m & Qt::ShiftModifier) mods |= shift;
    if (m & Qt::AltModifier) mods |= option;
    if (m & Qt::MetaModifier) mods |= control;
    return Hotkey{*code, mods};
}

QStringList Hotkey::glyphs() const {
    QStringList parts;
    for (const auto& m : kModifierNames)
        if (carbonModifiers & m.bit) parts << QString::fromLatin1(m.name);
    parts << KeyNames::name(keyCode);
    return parts;
}

QString Hotkey::display() const { return glyphs().join(QLatin1Char('+')); }

bool Hotkey::isUsable() const {
    if (carbonModifiers & (command | option | control)) return true;
    if (keyCode > 0xFFFF) return false;
    const auto& names = KeyNames::map();
    const auto it = names.find(quint16(keyCode));
    return it != names.end() && it->second.size() >= 2 && it->second.startsWith(QLatin1Char('F'));
}

bool Hotkey::clashesWithMacScreenshots() const {
    const bool screenshotKey = std::find(kScreenshotKeys.begin(), kScreenshotKeys.end(), keyCode) != kScreenshotKeys.end();
    return screenshotKey && (carbonModifiers & command) && (carbonModifiers & shift);
}

std::optional<HotkeyRegistrar::Combination> Hotkey::combination() const {
    if (keyCode > 0xFFFF) return std::nullopt;
    const quint32 keysym = KeyMap::keysymForKeyCode(quint16(keyCode));
    if (!keysym) return std::nullopt;
    Qt::KeyboardModifiers m;
    if (carbonModifiers & command) m |= Qt::ControlModifier;
    if (carbonModifiers & shift) m |= Qt::ShiftModifier;
    if (carbonModifiers & option) m |= Qt::AltModifier;
    if (carbonModifiers & control) m |= Qt::MetaModifier;
    return HotkeyRegistrar::Combination{keysym, m};
}

namespace KeyNames {

const std::map<quint16, QString>& map() {
    static const std::map<quint16, QString> names = {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {31, "O"}, {32, "U"},
        {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"}, {29, "0"},
        {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {43, ","}, {44, "/"}, {47, "."},
        {42, "\\"}, {50, "`"},
        {36, QString(QChar(0x21A9))}, {48, QString(QChar(0x21E5))}, {49, "Space"}, {51, QString(QChar(0x232B))},
        {53, QString(QChar(0x238B))}, {115, QString(QChar(0x2196))}, {116, QString(QChar(0x21DE))},
        {117, QString(QChar(0x2326))}, {119, QString(QChar(0x2198))}, {121, QString(QChar(0x21DF))},
        {123, QString(QChar(0x2190))}, {124, QString(QChar(0x2192))}, {125, QString(QChar(0x2193))},
        {126, QString(QChar(0x2191))},
        {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"},
        {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
    };
    return names;
}

QString name(quint32 keyCode) {
    if (keyCode <= 0xFFFF) {
        const auto it = map().find(quint16(keyCode));
        if (it != map().end()) return it->second;
    }
    return QStringLiteral("Key%1").arg(keyCode);
}

} // namespace KeyNames

#pragma once
// The vocabulary of global shortcuts: the ten actions, one key combination
// and the names of keys. Combinations are stored in the portable form
// (virtual key code and modifier mask, "26:768") and shown with this
// desktop's modifier names: the command bit is Ctrl, control is Super,
// option is Alt and shift is Shift.

#include "Platform/HotkeyRegistrar.h"
#include "Base/RawEnum.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class QKeyEvent;

enum class HotkeyAction {
    captureArea,
    captureWindow,
    captureFullscreen,
    capturePreviousArea,
    allInOne,
    recordScreen,
    recordGIF,
    captureText,
    scrollingCapture,
    togglePins,
};

FL_RAW_ENUM(HotkeyAction, {HotkeyAction::captureArea, "captureArea"}, {HotkeyAction::captureWindow, "captureWindow"},
            {HotkeyAction::captureFullscreen, "captureFullscreen"},
            {HotkeyAction::capturePreviousArea, "capturePreviousArea"}, {HotkeyAction::allInOne, "allInOne"},
            {HotkeyAction::recordScreen, "recordScreen"}, {HotkeyAction::recordGIF, "recordGIF"},
            {HotkeyAction::captureText, "captureText"}, {HotkeyAction::scrollingCapture, "scrollingCapture"},
            {HotkeyAction::togglePins, "togglePins"})

struct Hotkey {
    // The modifier bits of the stored mask.
    static constexpr quint32 command = 0x100; // Ctrl here
    static constexpr quint32 shift = 0x200;   // Shift
    static constexpr quint32 option = 0x800;  // Alt
    static constexpr quint32 control = 0x1000; // Super

    quint32 keyCode = 0;
    quint32 carbonModifiers = 0;

    bool operator==(const Hotkey&) const = default;

    // "26:768"; parts that are empty or not numbers are dropped, and
    // exactly two numbers must remain.
    static std::optional<Hotkey> fromStorageString(const QString& stored);
    QString storageString() const;
    // The combination of a key press (Caps Lock and the like are dropped).
    static std::optional<Hotkey> fromEvent(const QKeyEvent& event);

    // "Ctrl+Shift+7": the one place that names a combination for users.
    QString display() const;
    // The same parts one by one, for drawing a key cap each.
    QStringList glyphs() const;

    // True when it holds Ctrl, Alt or Super, or is a function key alone.
    bool isUsable() const;
    // The keys 3, 4 and 5 with both the command and shift bits.
    bool clashesWithMacScreenshots() const;

    // What to ask the system to grab; none for a key this keyboard lacks.
    std::optional<HotkeyRegistrar::Combination> combination() const;
};

QString title(HotkeyAction action);
QString detail(HotkeyAction action);
QString symbol(HotkeyAction action);
Hotkey defaultHotkey(HotkeyAction action);

namespace KeyNames {
// Display names of virtual key codes (76 entries).
const std::map<quint16, QString>& map();
// The entry, else "Key" and the code in decimal.
QString name(quint32 keyCode);
} // namespace KeyNames

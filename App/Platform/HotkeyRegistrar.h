#pragma once
// System-wide key combinations. A registrar grabs a combination for the
// whole desktop under a number of the caller's choosing and reports each
// press of it by that number, always on the GUI thread and never from
// inside the system's event callback. The X11 backend grabs the key on the
// root window; the fake lets tests register and press without a server.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class HotkeyRegistrar : public QObject {
    Q_OBJECT
public:
    // A key by its X keysym (letters in lower case) with Qt's modifier bits:
    // Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier and
    // Qt::MetaModifier (the Super key).
    struct Combination {
        quint32 keysym = 0;
        Qt::KeyboardModifiers modifiers;
        bool operator==(const Combination&) const = default;
    };

    // Why the system refused a combination: another program holds it, or
    // this keyboard has no such key.
    enum class Refusal { taken, noKey };
    // None when registered; a refusal leaves nothing half-registered.
    virtual std::optional<Refusal> registerHotkey(quint32 id, const Combination& combination) = 0;
    virtual void unregisterHotkey(quint32 id) = 0;

    // The registrar of this session: X11 when the app runs on an X server,
    // otherwise one that refuses everything. Tests install a fake.
    static HotkeyRegistrar& current();
    static void setCurrent(HotkeyRegistrar* registrar); // nullptr restores the system one

signals:
    void pressed(quint32 id);
};

// Accepts every combination not already taken and presses on request.
class FakeHotkeyRegistrar final : public HotkeyRegistrar {
    Q_OBJECT
public:
    std::optional<Refusal> registerHotkey(quint32 id, const Combination& combination) override;
    void unregisterHotkey(quint32 id) override { registered.erase(id); }
    // Posts a press of the combination as the system would (queued).
    bool press(const Combination& combination);

    std::map<quint32, Combination> registered;
    // Combinations the "system" refuses, as if another program held them.
    std::vector<Combination> taken;
    // Keysyms this "keyboard" lacks.
    std::vector<quint32> missingKeys;
};

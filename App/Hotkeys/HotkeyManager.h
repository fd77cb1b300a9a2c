#pragma once
// Registers each action's effective shortcut with the desktop and runs the
// action when its shortcut is pressed. Shortcuts live in the defaults store
// under "hotkey.<action>": absent for the default, "none" when cleared,
// otherwise "keyCode:modifiers". GUI thread only.

#include "Hotkeys/Hotkey.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <optional>
#include <vector>

class HotkeyManager : public QObject {
    Q_OBJECT
public:
    static HotkeyManager& shared();

    // (Re)registers every action's effective shortcut, ids 1, 2, ... in
    // action order; a cleared action takes no id, a refused one keeps its id.
    void registerAll();
    // Unregisters everything until the next registerAll() (while the user
    // types a new combination).
    void suspend();
    // Stores the combination ("none" for nullopt) and re-registers.
    void setHotkey(const std::optional<Hotkey>& hotkey, HotkeyAction action);
    // Stores the combination without registering. With `later`, it counts
    // at once (hotkey(), the next registerAll()) but reaches the settings
    // file on the next turn of the event loop, so a registration right
    // after it does not wait for the disk.
    void store(const std::optional<Hotkey>& hotkey, HotkeyAction action, bool later = false);
    // Writes what store() left for later now.
    void flush();
    // The effective shortcut: stored, else the default; none when cleared.
    std::optional<Hotkey> hotkey(HotkeyAction action) const;

    static QString storageKey(HotkeyAction action);

    // What is registered now, by id.
    const std::map<quint32, HotkeyAction>& actionsByID() const { return m_actionsByID; }
    // Why the system refused the action's shortcut at the last registerAll()
    // (another program holds it, or this keyboard lacks the key); none when
    // it was registered or the action has no shortcut. Kept while suspended.
    std::optional<HotkeyRegistrar::Refusal> refusal(HotkeyAction action) const;

signals:
    // After every registerAll(), once the refusals are known.
    void registrationsChanged();

private:
    HotkeyManager() = default;
    void onPressed(quint32 id);
    void handle(HotkeyAction action);
    void unregisterAll();

    std::map<HotkeyAction, std::optional<Hotkey>> m_unwritten; // stored, not yet in the file
    std::vector<quint32> m_refs;
    std::map<quint32, HotkeyAction> m_actionsByID;
    std::map<HotkeyAction, HotkeyRegistrar::Refusal> m_refusals;
    QPointer<HotkeyRegistrar> m_registrar; // the one m_refs live in
    QMetaObject::Connection m_handler;
};

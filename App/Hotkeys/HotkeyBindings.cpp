#include "Hotkeys/HotkeyBindings.h"

#include "Hotkeys/HotkeyManager.h"
#include "Platform/Defaults.h"

HotkeyBindings& HotkeyBindings::shared() {
    static HotkeyBindings* bindings = new HotkeyBindings();
    return *bindings;
}

void HotkeyBindings::setRecording(std::optional<HotkeyAction> action) {
    if (m_recording == action) return;
    m_recording = action;
    emit recordingChanged();
}

std::optional<HotkeyAction> HotkeyBindings::set(const std::optional<Hotkey>& hotkey, HotkeyAction action) {
    HotkeyManager& manager = HotkeyManager::shared();
    // While this action's recorder listens our shortcuts are suspended, and
    // the recording's end registers them all once: nothing is registered
    // here, and the settings file is written after that registration, so
    // the new shortcut works before the disk has it.
    const bool listening = m_recording == action;
    std::optional<HotkeyAction> displaced;
    // Every other holder loses the combination before the new binding is
    // registered, so the registration already sees the final state.
    if (hotkey) {
        for (HotkeyAction other : allCases<HotkeyAction>()) {
            if (other == action || manager.hotkey(other) != hotkey) continue;
            manager.store(std::nullopt, other, listening);
            displaced = other;
        }
    }
    if (listening) manager.store(hotkey, action, true);
    else manager.setHotkey(hotkey, action);
    bump();
    return displaced;
}

void HotkeyBindings::restoreDefaults() {
    HotkeyManager::shared().flush();
    for (HotkeyAction action : allCases<HotkeyAction>()) Defaults::shared().remove(HotkeyManager::storageKey(action));
    HotkeyManager::shared().registerAll();
    bump();
}

void HotkeyBindings::endRecording(HotkeyAction action) {
    if (m_recording != action) return;
    setRecording(std::nullopt);
    HotkeyManager::shared().registerAll();
}

void HotkeyBindings::bump() {
    ++m_revision;
    emit revisionChanged(m_revision);
}

#include "Hotkeys/HotkeyManager.h"

HotkeyManager& HotkeyManager::shared() {
    static HotkeyManager* manager = new HotkeyManager();
    return *manager;
}

void HotkeyManager::registerAll() {}

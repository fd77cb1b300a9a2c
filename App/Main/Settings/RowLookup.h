#pragma once
// Finding a settings row by its record's id among a widget's descendants
// (search reveals, tests).

#include "Main/Settings/SettingControls.h"

inline SettingRow* findSettingRow(const QWidget* root, const QString& id) {
    if (!root) return nullptr;
    for (SettingRow* r : root->findChildren<SettingRow*>())
        if (r->info().id == id) return r;
    return nullptr;
}

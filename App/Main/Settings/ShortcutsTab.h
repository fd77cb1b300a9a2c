#pragma once
// The settings page's Shortcuts tab: a header card with "Restore Defaults",
// then the ten global shortcuts in three cards, one row per action. A row
// edits its shortcut with a ShortcutRecorder and, while the desktop refuses
// the stored shortcut, says why under it.

#include "Hotkeys/Hotkey.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <QAbstractButton>

class SettingRow;
class SettingsNote;
class ShortcutRecorder;

class ShortcutRow : public QWidget {
public:
    explicit ShortcutRow(HotkeyAction action, QWidget* parent = nullptr);
    // The two colours of the row's icon, by the action's group.
    static QList<QColor> colors(HotkeyAction action);
    // The note under the row, or empty when none shows.
    static QString noteText(HotkeyAction action);

    SettingRow* row() const { return m_row; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    SettingsNote* note() const { return m_note; }

private:
    void refreshNote();
    HotkeyAction m_action;
    SettingRow* m_row;
    ShortcutRecorder* m_recorder;
    SettingsNote* m_note = nullptr;
    QString m_noteText;
};

class ShortcutsSettingsTab : public QWidget {
public:
    explicit ShortcutsSettingsTab(QWidget* parent = nullptr);
    ShortcutRow* row(HotkeyAction action) const;
    QAbstractButton* restoreDefaultsButton() const { return m_restore; }
    // Asks, and on "Restore Defaults" gives every action its default back.
    void confirmRestoreDefaults();

private:
    QAbstractButton* m_restore;
    QList<ShortcutRow*> m_rows;
};

#pragma once
// The settings page's tray tab: the live preview beside the cards (wide
// page) or above them, then the cards "Tray icon", "Clicking the icon" and
// "Tray contents". Every control writes its key at once; the tray follows
// the keys by itself. The taskbar card is not offered: taskbars list
// windows, not applications.

#include <QWidget>

class ChoiceTiles;
class MenuBarPreview;
class QBoxLayout;
class SettingRow;
class SettingsNote;

class MenuBarSettingsTab : public QWidget {
public:
    explicit MenuBarSettingsTab(QWidget* parent = nullptr);
    SettingRow* row(const QString& id) const;
    MenuBarPreview* preview() const { return m_preview; }
    ChoiceTiles* iconPicker() const { return m_icons; }
    ChoiceTiles* clickPicker() const { return m_clicks; }
    // The note shown while the tray icon is hidden; none while it shows.
    SettingsNote* hiddenNote() const { return m_note; }
    // Wide: the preview at the left at 330 points; else above the cards.
    bool isWide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* iconCard();
    QWidget* clickCard();
    QWidget* contentsCard();
    void followShowIcon();

    QBoxLayout* m_layout;
    MenuBarPreview* m_preview;
    ChoiceTiles* m_icons = nullptr;
    ChoiceTiles* m_clicks = nullptr;
    SettingRow* m_showIconRow = nullptr;
    SettingRow* m_iconRow = nullptr;
    QBoxLayout* m_iconCardRows = nullptr;
    SettingsNote* m_note = nullptr;
};

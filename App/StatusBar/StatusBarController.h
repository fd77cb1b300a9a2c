#pragma once
// The status item (a tray icon) and the one menu behind it, rebuilt each
// time it opens.

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;
struct MenuBarEntry;

class StatusBarController : public QObject {
    Q_OBJECT
public:
    StatusBarController();
    ~StatusBarController() override;
    static StatusBarController* current();

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu; }
    // Re-reads the menu-bar settings: visibility, glyph, click behaviour.
    void applyPreferences();
    // Rebuilds the menu's items (done before every opening).
    void rebuildMenu();

private:
    void addEntry(const MenuBarEntry& entry);
    void onActivated(int reason);

    QSystemTrayIcon* m_statusItem = nullptr;
    QMenu* m_menu = nullptr;
    bool m_menuIsOpen = false;
};

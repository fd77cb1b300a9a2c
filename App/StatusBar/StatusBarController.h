#pragma once
// The status item (a tray icon) and the one menu behind it, rebuilt each
// time it opens.

#include "Platform/Clock.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/SettingEnums.h"

#include <QObject>
#include <QCoroTask>
#include <QImage>
#include <QKeySequence>
#include <QPointer>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
struct MenuBarEntry;
enum class HotkeyAction;

class StatusBarController : public QObject {
    Q_OBJECT
public:
    // The recorder whose state the item shows (the capture coordinator's).
    explicit StatusBarController(ScreenRecorder* recorder = nullptr);
    ~StatusBarController() override;
    static StatusBarController* current();

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu; }
    // Re-reads the menu-bar settings: visibility, glyph, click behaviour.
    void applyPreferences();
    // Rebuilds the menu's items (done before every opening).
    void rebuildMenu();

    // What the item shows: the glyph's name and the text beside it.
    QString imageName() const { return m_imageName; }
    QString title() const { return m_title; }
    void recordingStateChanged(ScreenRecorder::State state);
    void updateElapsed();
    void showIdleIcon();
    // " 1:05": whole minutes, a colon, two-digit seconds, after a space.
    static QString elapsedText(double seconds);
    // The shortcut shown beside an item for a global shortcut, in the
    // desktop's key names ("Shift+Super+1"); empty when hints are off or the
    // action has no shortcut.
    static QString shortcutHint(HotkeyAction action);
    // Names of the connected agents' sessions for the agents row.
    static void setAgentNamesProvider(std::function<QStringList()> provider);
    // The open-project panel.
    void openProject();
    // Opens the menu, takes a picture of it about 0.4 s later and closes it
    // (for agents). None when the item is hidden or a capture is under way.
    QCoro::Task<std::optional<QImage>> captureMenu();

private:
    void addEntry(const MenuBarEntry& entry);
    void buildRecordingMenu();
    QAction* addItem(QMenu* menu, const QString& title, std::function<void()> action,
                     std::optional<HotkeyAction> hint = std::nullopt);
    QMenu* recordMenu(bool gif);
    // Stops a running recording instead of starting another.
    void recordStep(std::function<void()> start);
    void onActivated(int reason);

    void setImage(const QString& name, const QString& description);
    void setTitle(const QString& title);
    void refreshIcon();

    QPointer<ScreenRecorder> m_recorder;
    QSystemTrayIcon* m_statusItem = nullptr;
    TimerHandle m_recordingTimer;
    std::optional<MenuBarIcon> m_shownIcon;
    QString m_imageName;
    QString m_title;
    QMenu* m_menu = nullptr;
    bool m_menuIsOpen = false;
    bool m_menuCapturePending = false;
};

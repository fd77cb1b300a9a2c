#pragma once
// The settings page's General tab: the cards "Startup", "After every
// capture", "Files & Library" and the permissions card. The switches,
// pickers and menus write their keys at once; launch at login writes the
// autostart entry and, when that fails, says why and shows the real state.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class PermissionsCard;
class QAbstractButton;
class QVBoxLayout;
class SettingRow;
class SettingSwitch;
class SlidingRow;

class GeneralSettingsTab : public QWidget {
public:
    explicit GeneralSettingsTab(QWidget* parent = nullptr);
    ~GeneralSettingsTab() override;

    // "2 captures in your Library now. …"
    static QString librarySentence(int count);
    // The entries of a folder, hidden ones skipped, from their names alone;
    // 0 when it cannot be listed. Blocking: called off the GUI thread.
    static int countEntries(const QString& folder);
    // The save location as shown: the stored value, or the default folder
    // when none is stored, with the home folder written "~".
    static QString displayPath();
    // The folder "Show" reveals: the save location or, when it is missing,
    // its nearest existing parent (a relative value counts from home).
    static QString revealedFolder();

    // Shows the folder chooser and stores the chosen folder.
    void chooseDirectory();
    // Covers or uncovers the desktop, then titles the button by the result.
    void toggleDesktopCover();

    SettingRow* row(const QString& id) const;
    SettingSwitch* launchSwitch() const { return m_launchSwitch; }
    QAbstractButton* coverButton() const { return m_coverButton; }
    QAbstractButton* chooseButton() const { return m_chooseButton; }
    PermissionsCard* permissionsCard() const { return m_permissions; }
    int libraryCount() const { return m_libraryCount; }
    // Increases when a library count read has landed (for tests).
    int libraryCountReads() const { return m_libraryReads; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* startupCard();
    QWidget* afterCaptureCard();
    QWidget* filesCard();
    void setLaunchAtLogin(bool on);
    void showQuickAccessRows(bool animate);
    void countLibrary();
    void showLibraryCount(int count);

    bool m_launchAtLogin;
    std::function<void()> m_showLaunch;
    SettingSwitch* m_launchSwitch = nullptr;
    QVBoxLayout* m_column;
    SlidingRow* m_thumbnailSize = nullptr;
    SlidingRow* m_thumbnailDismiss = nullptr;
    QAbstractButton* m_coverButton = nullptr;
    QAbstractButton* m_chooseButton = nullptr;
    PermissionsCard* m_permissions = nullptr;
    int m_libraryCount = 0;
    int m_libraryReads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

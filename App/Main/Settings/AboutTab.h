#pragma once
// The settings page's About tab: the mark, name, version and promises; the
// update check (the package manager updates Framelux here) and the release
// notes; the crash reports kept on this computer, counted off the GUI thread
// each time the tab shows, shown in the file manager or deleted; and Quit.

#include <QWidget>
#include <memory>

class QAbstractButton;
class SettingRow;

class AboutSettingsTab : public QWidget {
    Q_OBJECT // looked up among the settings page's widgets
public:
    explicit AboutSettingsTab(QWidget* parent = nullptr);
    ~AboutSettingsTab() override;

    // The crash row's explanation for a number of reports.
    static QString crashSentence(int count);
    // The release notes' web address.
    static QString releaseNotesUrl();

    // Lists the reports again and selects them all in the file manager.
    void showReports();
    // Deletes every report, then counts what is left.
    void deleteReports();

    SettingRow* row(const QString& id) const;
    QAbstractButton* showButton() const { return m_show; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QAbstractButton* quitButton() const { return m_quit; }
    int crashCount() const { return m_crashCount; }
    // Increases when a count has landed (for tests).
    int crashCounts() const { return m_counts; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* updatesCard();
    QWidget* diagnosticsCard();
    void count(bool clearFirst);
    void showCount(int count);

    SettingRow* m_crashRow = nullptr;
    QAbstractButton* m_show = nullptr;
    QAbstractButton* m_delete = nullptr;
    QAbstractButton* m_quit = nullptr;
    int m_crashCount = 0;
    int m_counts = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

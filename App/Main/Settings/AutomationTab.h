#pragma once
// The settings page's Automation tab: the action run after every capture
// (a shell command, or a shortcut where a shortcut runner is installed),
// with a test on the newest capture; the recording hooks (shortcuts, or
// shell commands where there is no shortcut runner); the ready-made
// framelux:// links to copy; and the way to the AI agents page. Every field
// writes its key at once, exactly as typed; the tab runs nothing except
// through the test button.

#include "Platform/Clock.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <memory>

class QVBoxLayout;
class SlidingRow;
class SettingRow;

class AutomationSettingsTab : public QWidget {
    Q_OBJECT // looked up among the settings page's widgets
public:
    explicit AutomationSettingsTab(QWidget* parent = nullptr);
    ~AutomationSettingsTab() override;

    // The example links, in the order shown.
    static const QStringList& links();
    // How long the test button stays "Running…" after a test.
    static constexpr qint64 kTestPauseMs = 2000;

    // Runs the saved action on the newest capture, as after a capture; the
    // History folder is listed off the GUI thread.
    void test();

    SettingRow* row(const QString& id) const;
    // The test button (none while no action is chosen).
    QAbstractButton* testButton() const { return m_testButton; }
    QPlainTextEdit* commandField() const { return m_command; }
    bool isTesting() const { return m_testing; }
    // Increases when a test has shown its toast (for tests).
    int testsDone() const { return m_testsDone; }

private:
    QWidget* afterCaptureCard();
    QWidget* hooksCard();
    QWidget* linksCard();
    QWidget* agentsCard();
    void buildActionRows(bool animate);
    QWidget* makeActionRows();
    void showTesting();
    void finishTest(const QStringList& captures);

    SlidingRow* m_actionRows = nullptr;
    QString m_shownKind;
    bool m_actionRowsBuilt = false;
    QPointer<QAbstractButton> m_testButton;
    QPointer<QPlainTextEdit> m_command;
    bool m_testing = false;
    bool m_listing = false;
    int m_testsDone = 0;
    TimerHandle m_testPause;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

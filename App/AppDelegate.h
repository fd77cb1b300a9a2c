#pragma once
// Process start-up: decides whether the launch is quiet, runs the launch
// sequence in its fixed order, builds the main menu, answers reopen
// requests, opens links and files, and stops the agent server on quit.

#include "Platform/Clock.h"

#include <QMenu>
#include <QObject>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class StatusBarController;
class ServicesProvider;

struct LaunchOptions {
    bool agentLaunch = false;   // --agent-launch: started by the MCP bridge
    bool background = false;    // --background: no main window
    bool loginItem = false;     // --login-item: started at login (quiet)
    bool service = false;       // --service: the "open with Framelux" desktop action
    QStringList open;           // links and files given on the command line

    static LaunchOptions parse(const QStringList& arguments, const QString& workingDirectory);
    // The same from the arguments as bytes (without the program's name).
    static LaunchOptions parse(const std::vector<std::string>& arguments, const std::string& workingDirectory);
    // A launch at login or one that only opens links or files shows no window.
    bool quiet() const { return loginItem || service || !open.isEmpty(); }
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(LaunchOptions options, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* instance();

    // The window the launch opens first, if any.
    enum class FirstWindow { none, welcomeTour, mainWindow };
    static FirstWindow chooseFirstWindow(bool onboarded, bool quiet, bool agentLaunch, bool background,
                                         bool showHomeAtLaunch);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // A later launch with nothing to open (or a click on the app's icon).
    void applicationShouldHandleReopen();
    // Links and files, each on its own, in order.
    void openURLs(const QStringList& urlsAndFiles);
    // The "open with Framelux" service on what the user copied last.
    void performService();

    bool quietLaunch() const { return m_quietLaunch; }
    StatusBarController* statusBar() const { return m_statusBar.get(); }

public slots:
    void showSettings();
    void showWelcomeTour();
    void showSupport();

private:
    // The shared menus that the main window and the editors show (MainMenu).
    void buildMainMenu();

    LaunchOptions m_options;
    std::unique_ptr<StatusBarController> m_statusBar;
    std::unique_ptr<ServicesProvider> m_services;
    TimerHandle m_usageTimer;
    bool m_quietLaunch = false;
};

#include "AppDelegate.h"

#include "Agent/AgentServer.h"
#include "Agent/MCPSession.h"
#include "Capture/CaptureCoordinator.h"
#include "Capture/ScrollingCaptureController.h"
#include "Editor/EditorHooks.h"
#include "Agent/LaunchEnvironment.h"
#include "AppInfo.h"
#include "History/HistoryIndex.h"
#include "History/HistoryManager.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/ThemePalette.h"
#include "Main/MainMenu.h"
#include "Main/MainWindowController.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Platform/Background.h"
#include "Platform/NearbyShare.h"
#include "Platform/SafeFiles.h"
#include "Platform/Defaults.h"
#include "Platform/InstanceHandoff.h"
#include "Platform/NativeNames.h"
#include "Platform/MemoryPolicy.h"
#include "Platform/Paths.h"
#include "Platform/TextEngine.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Task.h"
#include "Recording/ScreenRecorder.h"
#include "Settings/Prefs.h"
#include "StatusBar/StatusBarController.h"
#include "Shell/AppQuit.h"
#include "Shell/ClipboardOpener.h"
#include "WebService/CrashReporter.h"
#include "Shell/ServicesProvider.h"
#include "WebService/SupportCenter.h"
#include "Shell/Toast.h"
#include "Shell/URLCommands.h"
#include "WebService/UpdateChecker.h"
#include "WebService/Usage.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {
AppDelegate* g_instance = nullptr;

// Tells the user once that the settings file could not be read.
void announceSettingsReset(const QString& copyPath) {
    if (copyPath.isEmpty()) return;
    qInfo("Framelux: settings were reset; the unreadable file is kept at %s", qPrintable(copyPath));
    Toast::show(QStringLiteral("Settings could not be read and were reset. A copy of the old settings is at %1")
                    .arg(copyPath),
                6);
}

// Links and files, each on its own, in order. Links run at once; files are
// checked and read off the GUI thread (a file hand-off can name a FIFO or a
// file on a stalled disk).
QCoro::Task<> openInOrder(QStringList items) {
    for (const QString& item : items) {
        // Links go to the command language as written ("framelux:stop" has no "//").
        if (item.startsWith(QLatin1String("framelux:"), Qt::CaseInsensitive)) {
            try {
                URLCommands::handle(item);
            } catch (const std::exception& e) {
                qWarning("Framelux: could not open %s: %s", qPrintable(item), e.what());
            }
            continue;
        }
        // Only files of this machine: a web address or another host's
        // file: URL names nothing here, whatever its path says.
        const QString path =
            item.contains(QLatin1String("://")) ? ClipboardOpener::localFile(QUrl(item)) : item;
        if (path.isEmpty()) {
            qWarning("Framelux: not a file or framelux link: %s", qPrintable(item));
            continue;
        }
        QCoro::Task<bool> opening = ClipboardOpener::openInBackground(path);
        const bool opened = co_await std::move(opening);
        if (!opened) qWarning("Framelux: could not open %s", qPrintable(item));
    }
}
} // namespace

LaunchOptions LaunchOptions::parse(const QStringList& arguments, const QString& workingDirectory) {
    std::vector<std::string> args;
    for (int i = 1; i < arguments.size(); ++i) args.push_back(QFile::encodeName(arguments[i]).toStdString());
    return parse(args, QFile::encodeName(workingDirectory).toStdString());
}

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    LaunchOptions o;
    for (const std::string& a : arguments) {
        if (a == "--agent-launch") o.agentLaunch = true;
        else if (a == "--background") o.background = true;
        else if (a == "--login-item") o.loginItem = true;
        else if (a == "--service") o.service = true;
    }
    // One rule for links and files, shared with the forwarding launcher;
    // names are taken as the bytes they are (they need not be UTF-8).
    for (const std::string& item : InstanceHandoff::openItems(arguments, workingDirectory))
        o.open << NativeNames::toPath(QByteArray::fromStdString(item));
    return o;
}

AppDelegate::AppDelegate(LaunchOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    g_instance = this;
}

AppDelegate::~AppDelegate() {
    if (g_instance == this) g_instance = nullptr;
}

AppDelegate* AppDelegate::instance() { return g_instance; }

AppDelegate::FirstWindow AppDelegate::chooseFirstWindow(bool onboarded, bool quiet, bool agentLaunch,
                                                        bool background, bool showHomeAtLaunch) {
    if (!onboarded && !quiet && !agentLaunch) return FirstWindow::welcomeTour;
    if (!agentLaunch && !background && !quiet && showHomeAtLaunch) return FirstWindow::mainWindow;
    return FirstWindow::none;
}

void AppDelegate::applicationWillFinishLaunching() {
    MemoryPolicy::returnLargeBlocksWhenFreed();
    m_quietLaunch = m_options.quiet();
}

void AppDelegate::applicationDidFinishLaunching() {
    CrashReporter::install();
    Prefs::registerDefaults();
    announceSettingsReset(Defaults::shared().takeDamagedCopy());
    connect(&Defaults::shared(), &Defaults::settingsReset, this,
            [] { announceSettingsReset(Defaults::shared().takeDamagedCopy()); });
    ThemePalette::follow();
    buildMainMenu();
    MainWindowController::applyDockPreference();
    QTimer::singleShot(0, this, &ScrollingCaptureController::prepare);
    EditorHooks::install();
    NearbyShare::refresh(); // so that the first menu knows the devices in reach
    m_statusBar = std::make_unique<StatusBarController>(&CaptureCoordinator::shared().recorder());
    StatusBarController::setAgentNamesProvider([] {
        QStringList names;
        for (const auto& session : AgentServer::shared().sessions()) names << session->displayName();
        return names;
    });
    HotkeyManager::shared().registerAll();
    // Pruning spares kept captures, which are known once the index has
    // read its file; it reads it in the background while the launch goes on.
    detach([]() -> QCoro::Task<> {
        QCoro::Task<> landing = HistoryIndex::shared().whenLoaded();
        co_await std::move(landing);
        QCoro::Task<> pruning = runBlocking([] { HistoryManager::shared().pruneIfNeeded(); });
        co_await std::move(pruning);
    }());
    // Writes a killed run left unfinished go before anything is written.
    detach(runBlocking([saveFolder = Prefs::saveDirectory()] {
        HistoryManager::shared().removeUnfinishedFiles();
        SafeFiles::removeLeftovers(saveFolder);
    }));
    // Captures that never reached the index (a crash, a damaged index) are
    // found by search again: the once-per-run backfill starts right after
    // the launch, in the background.
    QMetaObject::invokeMethod(this, [] { HistoryIndex::shared().startBackfill(); }, Qt::QueuedConnection);
    (void)PermissionProbe::current().screenCapture();
    m_services = std::make_unique<ServicesProvider>();
    ServicesProvider::refreshServices();
    CrashReporter::reportIfNeeded();
    UpdateChecker::checkInBackgroundIfDue();
    Paths::clearMediaTempFolder();
    detach(ScreenRecorder::recoverIfNeeded());
    LaunchEnvironment::record();
    AgentServer::shared().start();

    const Defaults& d = Defaults::shared();
    switch (chooseFirstWindow(d.boolean("onboarded"), m_quietLaunch, m_options.agentLaunch, m_options.background,
                              d.boolean("showHomeAtLaunch"))) {
    case FirstWindow::welcomeTour: OnboardingWindowController::show(); break;
    case FirstWindow::mainWindow: MainWindowController::show(); break;
    case FirstWindow::none: break;
    }

    SupportCenter::shared().startWatching();
    Usage::sendIfDue();
    m_usageTimer = Clock::current().schedule(10800 * 1000LL, [] { Usage::sendIfDue(); }, true);
    Clock::current().runLater(20 * 1000, [] { Usage::askOnce(); });
}

void AppDelegate::applicationWillTerminate() {
    // The recorder's threads end before the application does; whatever was
    // not finished keeps its marker for the next launch.
    CaptureCoordinator::shared().recorder().abandon();
    AgentServer::shared().stop();
    // The history's text indexing must not hold up the end.
    TextEngine::stopAll();
    Background::stopPausing();
}

void AppDelegate::applicationShouldHandleReopen() { MainWindowController::show(); }

void AppDelegate::showSettings() { MainWindowController::show(MainSection::settings); }
void AppDelegate::showWelcomeTour() { OnboardingWindowController::show(); }
void AppDelegate::showSupport() { MainWindowController::show(MainSection::support); }

void AppDelegate::buildMainMenu() { MainMenu::build(); }

void AppDelegate::openURLs(const QStringList& urlsAndFiles) { detach(openInOrder(urlsAndFiles)); }

void AppDelegate::performService() {
    if (!m_services) m_services = std::make_unique<ServicesProvider>();
    QString error;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        m_services->openWithFramelux(*data, QString(), &error);
    else error = QStringLiteral("Nothing Framelux can open");
    // The desktop has no place to show a service's error: the toast does.
    if (!error.isEmpty()) Toast::show(error, 2.2);
}

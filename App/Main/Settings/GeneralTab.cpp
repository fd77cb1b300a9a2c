#include "Main/Settings/GeneralTab.h"

#include "Desktop/DesktopIconHider.h"
#include "History/HistoryManager.h"
#include "Main/Brand.h"
#include "Main/Onboarding/OnboardingWindow.h"
#include "Main/Settings/PermissionsCard.h"
#include "Main/Settings/PillPicker.h"
#include "Main/Settings/SettingControls.h"
#include "Main/Settings/RowLookup.h"
#include "Main/Settings/SettingInfo.h"
#include "Main/Settings/SlidingRow.h"
#include "Main/ThemeButtons.h"
#include "Platform/Background.h"
#include "Platform/Defaults.h"
#include "Platform/LoginItem.h"
#include "Platform/Paths.h"
#include "Platform/PlatformWords.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Settings/Prefs.h"
#include "Shell/Reveal.h"
#include "Shell/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <dirent.h>

namespace {

// The Quick Access rows sliding open and shut.

QString coverTitle() {
    return DesktopIconHider::shared().isActive() ? QStringLiteral("Show icons") : QStringLiteral("Hide now");
}

// Where captures are saved; a stored empty value means the default folder.
QString saveFolder() {
    const QString path = Prefs::saveDirectory();
    return path.isEmpty() ? Paths::desktopFolder() : path;
}

QString abbreviated(const QString& path) {
    const QString home = QDir::cleanPath(Paths::home());
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
    return path;
}

} // namespace

GeneralSettingsTab::GeneralSettingsTab(QWidget* parent)
    : QWidget(parent), m_launchAtLogin(LoginItem::isEnabled()) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_column->addWidget(startupCard());
    m_column->addWidget(afterCaptureCard());
    showQuickAccessRows(false);
    m_column->addWidget(filesCard());
    m_permissions = new PermissionsCard;
    m_column->addWidget(m_permissions);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString& key) {
        if (key.isEmpty() || key == QLatin1String("showQuickAccess")) showQuickAccessRows(true);
    });
}

GeneralSettingsTab::~GeneralSettingsTab() { *m_alive = false; }

QWidget* GeneralSettingsTab::startupCard() {
    auto* card = new SettingsCard(QStringLiteral("Startup"), QStringLiteral("How Framelux begins your day"),
                                  QStringLiteral("power"), {QColor::fromRgbF(0.1, 0.62, 0.5), Brand::mint()});
    Binding<bool> launch;
    launch.get = [this] { return m_launchAtLogin; };
    launch.set = [this](const bool& on) { setLaunchAtLogin(on); };
    launch.observe = [this](QObject*, std::function<void()> refresh) { m_showLaunch = std::move(refresh); };
    m_launchSwitch = new SettingSwitch(launch);
    card->add(new SettingRow(SettingInfo::named("launchAtLogin"), m_launchSwitch));
    card->add(switchRow("openWindowAtLaunch", "showHomeAtLaunch", true));
    card->add(switchRow("shareStats", "shareStats", false));
    auto* tour = new SoftButton(QStringLiteral("Show Tour"));
    connect(tour, &QAbstractButton::clicked, this, [] { OnboardingWindowController::show(); });
    card->add(new SettingRow(SettingInfo::named("welcomeTour"), tour));
    return card;
}

void GeneralSettingsTab::setLaunchAtLogin(bool on) {
    m_launchAtLogin = on;
    const std::optional<QString> why = LoginItem::setEnabled(on);
    if (!why) return;
    Toast::show(QStringLiteral("Launch at login unavailable: ") + *why, 2.2);
    // Shows the real state; showing never writes, so nothing is tried again.
    m_launchAtLogin = LoginItem::isEnabled();
    if (m_showLaunch) m_showLaunch();
}

QWidget* GeneralSettingsTab::afterCaptureCard() {
    auto* card = new SettingsCard(QStringLiteral("After every capture"),
                                  QStringLiteral("What happens the moment you take a shot"), QStringLiteral("sparkles"),
                                  {Brand::blue(), Brand::sky()});
    card->add(switchRow("quickAccess", "showQuickAccess", true));
    m_thumbnailSize = new SlidingRow([] {
        auto* size = new PillPicker<QString>(
            DefaultsBinding::string(QStringLiteral("qaoSize"), QStringLiteral("medium")),
            {{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}}, true);
        size->setFixedWidth(230);
        return new SettingRow(SettingInfo::named("thumbnailSize"), size);
    }, Springs::settingsRow);
    card->add(m_thumbnailSize);
    m_thumbnailDismiss = new SlidingRow([] {
        auto* dismiss = new SettingMenu<qint64>(DefaultsBinding::integer(QStringLiteral("qaoAutoDismiss"), 0),
                                                {{0, "Never"}, {5, "5 seconds"}, {10, "10 seconds"}, {30, "30 seconds"}});
        return new SettingRow(SettingInfo::named("thumbnailDismiss"), dismiss);
    }, Springs::settingsRow);
    card->add(m_thumbnailDismiss);
    card->add(switchRow("copyToClipboard", "copyToClipboard", true));
    card->add(switchRow("autoSave", "autoSaveToDisk", false));
    card->add(switchRow("captureSound", "captureSound", true));
    return card;
}

// The size and dismiss rows exist only while Quick Access is on, so search
// finds no such row to light up while it is off. They slide open and shut
// on a spring; each is built again, with the stored values, when it opens.
void GeneralSettingsTab::showQuickAccessRows(bool animate) {
    const bool on = DefaultsBinding::boolean(QStringLiteral("showQuickAccess"), true).get();
    m_thumbnailSize->setShown(on, animate);
    m_thumbnailDismiss->setShown(on, animate);
}

QWidget* GeneralSettingsTab::filesCard() {
    auto* card = new SettingsCard(QStringLiteral("Files & Library"),
                                  platformText(QStringLiteral("Where captures live, always on this Mac")),
                                  QStringLiteral("folder.fill"), {Brand::amber(), QColor::fromRgbF(0.95, 0.55, 0.2)});
    auto* show = new SoftButton(QStringLiteral("Show"));
    connect(show, &QAbstractButton::clicked, this, [] { Reveal::inFileManager(revealedFolder()); });
    auto* choose = new SoftButton(QStringLiteral("Choose…"));
    m_chooseButton = choose;
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseDirectory(); });
    SettingRowOptions location;
    location.detail = displayPath();
    auto* locationRow = new SettingRow(SettingInfo::named("saveLocation"), sideBySide(8, {show, choose}), location);
    card->add(locationRow);
    connect(&Defaults::shared(), &Defaults::changed, locationRow, [locationRow](const QString& key) {
        if (key.isEmpty() || key == QLatin1String("saveDirectory")) locationRow->setDetail(displayPath());
    });

    auto* limit = new SettingMenu<qint64>(DefaultsBinding::integer(QStringLiteral("historyLimit"), 100),
                                          {{25, "25 captures"}, {50, "50 captures"}, {100, "100 captures"},
                                           {300, "300 captures"}});
    card->add(new SettingRow(SettingInfo::named("historyLimit"), limit));
    card->add(switchRow("editableProjects", "saveEditableProjects", true));

    auto* cover = new SoftButton(coverTitle());
    m_coverButton = cover;
    connect(cover, &QAbstractButton::clicked, this, [this] { toggleDesktopCover(); });
    auto* widgets = new SettingSwitch(DefaultsBinding::boolean(QStringLiteral("hideDesktopWidgets"), true));
    card->add(new SettingRow(SettingInfo::named("hideWidgets"), sideBySide(10, {cover, widgets})));
    return card;
}

QString GeneralSettingsTab::librarySentence(int count) {
    return QString::number(count) + QStringLiteral(" capture") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" in your Library now. The oldest are deleted past this.");
}

int GeneralSettingsTab::countEntries(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

QString GeneralSettingsTab::displayPath() {
    const QString stored = Defaults::shared().string(QStringLiteral("saveDirectory")).value_or(QString());
    return abbreviated(stored.isEmpty() ? saveFolder() : stored);
}

QString GeneralSettingsTab::revealedFolder() {
    QString path = QDir::cleanPath(QDir(Paths::home()).absoluteFilePath(saveFolder()));
    while (!QFileInfo(path).isDir() && path != QStringLiteral("/")) path = QFileInfo(path).absolutePath();
    return path;
}

void GeneralSettingsTab::chooseDirectory() {
    auto task = []() -> QCoro::Task<> {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::openFolder;
        request.directory = revealedFolder();
        request.acceptLabel = QStringLiteral("Use Folder");
        QCoro::Task<QStringList> asking = FileDialogPresenter::current().present(request);
        const QStringList chosen = co_await std::move(asking);
        if (!chosen.isEmpty() && !chosen.front().isEmpty())
            Defaults::shared().set(QStringLiteral("saveDirectory"), chosen.front());
    };
    detach(task());
}

void GeneralSettingsTab::toggleDesktopCover() {
    DesktopIconHider::shared().toggle();
    m_coverButton->setText(coverTitle());
}

void GeneralSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    countLibrary();
}

void GeneralSettingsTab::countLibrary() {
    auto task = [](GeneralSettingsTab* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        const QString folder = HistoryManager::shared().directory();
        QFuture<int> counting = QtConcurrent::run(Background::pool(), [folder] { return countEntries(folder); });
        const int count = co_await counting;
        if (*alive) self->showLibraryCount(count);
    };
    detach(task(this, m_alive));
}

void GeneralSettingsTab::showLibraryCount(int count) {
    m_libraryCount = count;
    ++m_libraryReads;
    if (SettingRow* r = row(QStringLiteral("historyLimit"))) r->setDetail(librarySentence(count));
}

SettingRow* GeneralSettingsTab::row(const QString& id) const { return findSettingRow(this, id); }

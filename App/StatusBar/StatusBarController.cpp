#include "StatusBar/StatusBarController.h"

#include "Main/MainWindowController.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "StatusBar/MenuBarLayout.h"
#include "Support/FrameluxMark.h"
#include "Support/UpdateChecker.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
StatusBarController* g_current = nullptr;

QIcon markIcon() {
    QIcon icon;
    for (double dpr : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(FrameluxMark::menuBarImage(22, QColor(235, 235, 235), dpr)));
    return icon;
}

QIcon iconFor(MenuBarIcon choice) {
    if (auto symbol = menuBarIconSymbol(choice)) {
        // Themed icons of the desktop stand in for the named symbols.
        const QIcon themed = QIcon::fromTheme(*symbol == QLatin1String("crop") ? QStringLiteral("transform-crop")
                                                                               : QStringLiteral("camera-photo"));
        if (!themed.isNull()) return themed;
    }
    return markIcon();
}
} // namespace

StatusBarController::StatusBarController() {
    m_menu = new QMenu();
    g_current = this;
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setToolTip(QStringLiteral("Framelux"));
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menuIsOpen = true;
        rebuildMenu();
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this] { m_menuIsOpen = false; });
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { onActivated(int(r)); });
    applyPreferences();
    connect(&Defaults::shared(), &Defaults::changed, this, &StatusBarController::applyPreferences);
}

StatusBarController::~StatusBarController() {
    if (g_current == this) g_current = nullptr;
    delete m_menu;
}

StatusBarController* StatusBarController::current() { return g_current; }

void StatusBarController::applyPreferences() {
    const bool visible = Defaults::shared().boolean(QStringLiteral("menuBarShowIcon"));
    m_statusItem->setIcon(iconFor(Prefs::menuBarIcon()));
    if (!m_menuIsOpen) {
        if (Prefs::menuBarClick() == MenuBarClick::menu) {
            if (m_statusItem->contextMenu() != m_menu) m_statusItem->setContextMenu(m_menu);
        } else if (m_statusItem->contextMenu()) {
            m_statusItem->setContextMenu(nullptr);
        }
    }
    if (m_statusItem->isVisible() != visible) m_statusItem->setVisible(visible);
}

void StatusBarController::onActivated(int reason) {
    if (reason == QSystemTrayIcon::Trigger && Prefs::menuBarClick() == MenuBarClick::openApp)
        MainWindowController::show(MainSection::home);
    else if (reason == QSystemTrayIcon::Trigger && Prefs::menuBarClick() == MenuBarClick::menu)
        m_menu->popup(QCursor::pos());
}

void StatusBarController::rebuildMenu() {
    m_menu->clear();
    const auto entries = MenuBarEntry::layout(
        [](MenuBarGroup g) { return Defaults::shared().boolean(Prefs::menuBarGroupKey(g)); }, false);
    for (const auto& e : entries) addEntry(e);
}

void StatusBarController::addEntry(const MenuBarEntry& entry) {
    using K = MenuBarEntry::Kind;
    if (entry.kind == K::separator) {
        m_menu->addSeparator();
        return;
    }
    QAction* action = m_menu->addAction(entry.title());
    action->setObjectName(entry.id());
    switch (entry.kind) {
    case K::openApp: connect(action, &QAction::triggered, [] { MainWindowController::show(MainSection::home); }); break;
    case K::history: connect(action, &QAction::triggered, [] { MainWindowController::show(MainSection::library); }); break;
    case K::settings: connect(action, &QAction::triggered, [] { MainWindowController::show(MainSection::settings); }); break;
    case K::updates: connect(action, &QAction::triggered, [] { UpdateChecker::checkNow(); }); break;
    case K::about:
        connect(action, &QAction::triggered, [] {
            QMessageBox::about(nullptr, QStringLiteral("Framelux"), QStringLiteral("Framelux 1.0.0"));
        });
        break;
    case K::quit:
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        connect(action, &QAction::triggered, qApp, &QApplication::quit);
        break;
    default: break;
    }
}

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
#include <QPainter>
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

// A red record dot, or two pause bars, drawn in code.
QIcon recordingIcon(bool paused) {
    QIcon icon;
    for (int side : {22, 44}) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = side;
        p.setPen(QPen(QColor(235, 235, 235), s * 0.08));
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.setPen(Qt::NoPen);
        if (paused) {
            p.setBrush(QColor(235, 235, 235));
            p.drawRect(QRectF(s * 0.37, s * 0.32, s * 0.09, s * 0.36));
            p.drawRect(QRectF(s * 0.54, s * 0.32, s * 0.09, s * 0.36));
        } else {
            p.setBrush(QColor(235, 64, 52));
            p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        }
        icon.addPixmap(QPixmap::fromImage(img));
    }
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

StatusBarController::StatusBarController(ScreenRecorder* recorder) : m_recorder(recorder) {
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
    if (m_recorder) {
        QPointer<StatusBarController> weak(this);
        m_recorder->stateObservers.push_back([weak](ScreenRecorder::State s) {
            if (weak) weak->recordingStateChanged(s);
        });
    }
    connect(&Defaults::shared(), &Defaults::changed, this, &StatusBarController::applyPreferences);
}

StatusBarController::~StatusBarController() {
    if (g_current == this) g_current = nullptr;
    delete m_menu;
}

StatusBarController* StatusBarController::current() { return g_current; }

void StatusBarController::applyPreferences() {
    const auto state = m_recorder ? m_recorder->state() : ScreenRecorder::State::idle;
    const bool visible = state != ScreenRecorder::State::idle ||
                         Defaults::shared().boolean(QStringLiteral("menuBarShowIcon"));
    if (!m_menuIsOpen) {
        if (Prefs::menuBarClick() == MenuBarClick::menu) {
            if (m_statusItem->contextMenu() != m_menu) m_statusItem->setContextMenu(m_menu);
        } else if (m_statusItem->contextMenu()) {
            m_statusItem->setContextMenu(nullptr);
        }
    }
    if (m_statusItem->isVisible() != visible) m_statusItem->setVisible(visible);
    if (state == ScreenRecorder::State::idle) {
        showIdleIcon();
    } else if (!Defaults::shared().boolean(QStringLiteral("menuBarTimer"))) {
        setTitle(QString());
    } else if (m_recordingTimer.isActive()) {
        updateElapsed();
    }
}

QString StatusBarController::elapsedText(double seconds) {
    const qint64 n = qint64(seconds);
    return QStringLiteral(" %1:%2").arg(n / 60).arg(n % 60, 2, 10, QLatin1Char('0'));
}

void StatusBarController::recordingStateChanged(ScreenRecorder::State state) {
    m_recordingTimer.cancel();
    switch (state) {
    case ScreenRecorder::State::recording: {
        setImage(QStringLiteral("record.circle"), QStringLiteral("Recording"));
        updateElapsed();
        QPointer<StatusBarController> weak(this);
        m_recordingTimer = Clock::current().schedule(500, [weak] {
            if (weak) weak->updateElapsed();
        }, true);
        break;
    }
    case ScreenRecorder::State::paused:
        setImage(QStringLiteral("pause.circle"), QStringLiteral("Recording paused"));
        updateElapsed();
        break;
    case ScreenRecorder::State::stopping:
        setTitle(Defaults::shared().boolean(QStringLiteral("menuBarTimer")) ? QStringLiteral(" \u2026") : QString());
        break;
    case ScreenRecorder::State::idle:
        m_imageName.clear();
        m_shownIcon.reset();
        showIdleIcon();
        break;
    }
    applyPreferences();
}

void StatusBarController::updateElapsed() {
    if (!m_recorder) return;
    const auto s = m_recorder->state();
    if (s != ScreenRecorder::State::recording && s != ScreenRecorder::State::paused) return;
    if (!Defaults::shared().boolean(QStringLiteral("menuBarTimer"))) {
        setTitle(QString());
        return;
    }
    setTitle(elapsedText(m_recorder->elapsed()));
}

void StatusBarController::showIdleIcon() {
    const MenuBarIcon icon = Prefs::menuBarIcon();
    if (m_shownIcon == icon && !m_imageName.isEmpty()) return;
    m_shownIcon = icon;
    m_imageName = toRaw(icon);
    m_title.clear();
    m_statusItem->setIcon(iconFor(icon));
    m_statusItem->setToolTip(QStringLiteral("Framelux"));
}

void StatusBarController::setImage(const QString& name, const QString& description) {
    m_imageName = name;
    m_statusItem->setIcon(recordingIcon(name == QLatin1String("pause.circle")));
    m_statusItem->setToolTip(description + m_title);
}

void StatusBarController::setTitle(const QString& title) {
    m_title = title;
    // A tray icon has no text beside it: the elapsed time goes in its tooltip.
    const QString base = m_imageName == QLatin1String("pause.circle") ? QStringLiteral("Recording paused")
                         : m_imageName == QLatin1String("record.circle") ? QStringLiteral("Recording")
                                                                         : QStringLiteral("Framelux");
    m_statusItem->setToolTip(base + title);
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

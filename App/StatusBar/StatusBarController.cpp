#include "StatusBar/StatusBarController.h"

#include "AppInfo.h"
#include "Capture/CaptureCoordinator.h"
#include "Desktop/DesktopIconHider.h"
#include "Editor/EditorWindowController.h"
#include "Editor/ProjectDocument.h"
#include "History/QuickAccess.h"
#include "Hotkeys/Hotkey.h"
#include "Hotkeys/HotkeyManager.h"
#include "Main/MainWindowController.h"
#include "Pin/PinController.h"
#include "Platform/Presenters.h"
#include "Platform/Task.h"
#include "Shell/AppQuit.h"
#include "Shell/ClipboardOpener.h"
#include "Base/Coords.h"
#include "Platform/Defaults.h"
#include "Settings/Prefs.h"
#include "StatusBar/MenuBarIconGlyph.h"
#include "StatusBar/MenuBarLayout.h"
#include "Shell/FrameluxMark.h"
#include "Platform/TrayColors.h"
#include "WebService/UpdateChecker.h"
#include "Platform/LabelText.h"
#include "Main/AboutBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
StatusBarController* g_current = nullptr;
std::function<QStringList()> g_agentNames;

bool isOnScreen(const QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }

// Light marks with a dark rim read on light and dark panels alike; a tray
// that names its icons' colour gets the mark in that colour alone.
const QColor kLight(235, 235, 235);
const QColor kRim(30, 30, 30, 220);

// A red record dot, or two pause bars, drawn in code.
QIcon recordingIcon(bool paused) {
    const QColor line = TrayColors::foreground().value_or(kLight);
    const bool rimmed = !TrayColors::foreground();
    QIcon icon;
    for (int side : {22, 44}) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = side;
        const double rim = rimmed ? s / 22.0 : 0;
        const QRectF ring(s * 0.12, s * 0.12, s * 0.76, s * 0.76);
        const QRectF bars[] = {{s * 0.37, s * 0.32, s * 0.09, s * 0.36}, {s * 0.54, s * 0.32, s * 0.09, s * 0.36}};
        for (const bool under : {true, false}) {
            if (under && !rimmed) continue;
            const QColor color = under ? kRim : line;
            const double grow = under ? rim : 0;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, s * 0.08 + 2 * grow));
            p.drawEllipse(ring);
            p.setPen(Qt::NoPen);
            if (paused) {
                p.setBrush(color);
                for (const QRectF& bar : bars) p.drawRect(bar.adjusted(-grow, -grow, grow, grow));
            } else {
                p.setBrush(under ? kRim : QColor(235, 64, 52));
                p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4).adjusted(-grow, -grow, grow, grow));
            }
        }
        icon.addPixmap(QPixmap::fromImage(img));
    }
    return icon;
}

// The glyph the settings tiles show, so tile and tray agree.
QIcon iconFor(MenuBarIcon choice) {
    const std::optional<QColor> asked = TrayColors::foreground();
    QIcon icon;
    for (double dpr : {1.0, 2.0}) {
        const QImage image = asked ? MenuBarIconGlyph::image(choice, 22, *asked, dpr)
                                   : MenuBarIconGlyph::image(choice, 22, kLight, dpr, kRim);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// One project document at a time, starting in the save folder.
QCoro::Task<> openProjectPanel() {
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::openFiles;
    r.title = QStringLiteral("Open Project");
    r.directory = Prefs::saveDirectory();
    r.nameFilters = {ProjectDocument::nameFilter()};
    const QStringList chosen = co_await FileDialogPresenter::current().present(std::move(r));
    if (!chosen.isEmpty()) EditorWindowController::openProject(chosen.front());
}

} // namespace

StatusBarController::StatusBarController(ScreenRecorder* recorder) : m_recorder(recorder) {
    m_menu = new QMenu();
    g_current = this;
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setToolTip(QStringLiteral("Framelux"));
    showIdleIcon();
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
    // A right click always opens the menu, and so does any click while a
    // recording runs; otherwise a left click does what the user chose.
    const bool recording = m_recorder && m_recorder->state() != ScreenRecorder::State::idle;
    if (reason == QSystemTrayIcon::Context) {
        if (!m_statusItem->contextMenu()) m_menu->popup(QCursor::pos());
        return;
    }
    if (reason != QSystemTrayIcon::Trigger) return;
    if (recording) {
        m_menu->popup(QCursor::pos());
        return;
    }
    switch (Prefs::menuBarClick()) {
    case MenuBarClick::menu: m_menu->popup(QCursor::pos()); break;
    case MenuBarClick::captureArea: CaptureCoordinator::shared().captureArea(); break;
    case MenuBarClick::allInOne: CaptureCoordinator::shared().captureAllInOne(); break;
    case MenuBarClick::openApp: MainWindowController::show(MainSection::home); break;
    }
}

void StatusBarController::rebuildMenu() {
    for (QAction* a : m_menu->actions())
        if (a->menu()) a->menu()->deleteLater();
    m_menu->clear();
    if (m_recorder && m_recorder->state() != ScreenRecorder::State::idle) {
        buildRecordingMenu();
        return;
    }
    const QStringList agents = g_agentNames ? g_agentNames() : QStringList();
    const auto entries = MenuBarEntry::layout(
        [](MenuBarGroup g) { return Defaults::shared().boolean(Prefs::menuBarGroupKey(g)); }, !agents.isEmpty());
    for (const auto& e : entries) addEntry(e);
}

void StatusBarController::setAgentNamesProvider(std::function<QStringList()> provider) {
    g_agentNames = std::move(provider);
}

QString StatusBarController::shortcutHint(HotkeyAction action) {
    if (!Defaults::shared().boolean(QStringLiteral("menuBarShortcutHints"))) return {};
    const auto hotkey = HotkeyManager::shared().hotkey(action);
    return hotkey ? hotkey->display() : QString();
}

QAction* StatusBarController::addItem(QMenu* menu, const QString& title, std::function<void()> action,
                                      std::optional<HotkeyAction> hint) {
    // Only shown beside the item, in this desktop's key names: the global
    // shortcut does the work. A menu shows what follows a tab as the key.
    const QString keys = hint ? shortcutHint(*hint) : QString();
    QAction* a = menu->addAction(keys.isEmpty() ? labelText(title) : labelText(title) + u'\t' + keys);
    if (action) connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return a;
}

void StatusBarController::recordStep(std::function<void()> start) {
    if (m_recorder && m_recorder->state() != ScreenRecorder::State::idle) {
        QTimer::singleShot(0, this, [] { CaptureCoordinator::shared().recorder().stop(); });
        return;
    }
    start();
}

QMenu* StatusBarController::recordMenu(bool gif) {
    auto* sub = new QMenu(m_menu);
    auto& c = CaptureCoordinator::shared();
    addItem(sub, QStringLiteral("Select Area…"), [this, gif, &c] { recordStep([gif, &c] { c.recordArea(gif); }); },
            gif ? HotkeyAction::recordGIF : HotkeyAction::recordScreen);
    addItem(sub, QStringLiteral("Select Window…"), [this, gif, &c] { recordStep([gif, &c] { c.recordWindow(gif); }); });
    const auto screens = QGuiApplication::screens();
    if (screens.size() >= 2) {
        QMenu* full = sub->addMenu(QStringLiteral("Full Screen"));
        for (QScreen* screen : screens) {
            const QString title = QStringLiteral("%1 (%2\u00D7%3)")
                                      .arg(screen->name())
                                      .arg(int(screen->geometry().width()))
                                      .arg(int(screen->geometry().height()));
            QAction* a = addItem(full, title, {});
            a->setData(QVariant::fromValue<quint32>(Coords::displayID(screen)));
            connect(a, &QAction::triggered, this, [this, gif, a, &c] {
                bool ok = false;
                const quint32 id = a->data().toUInt(&ok);
                const std::optional<quint32> display = ok ? std::optional<quint32>(id) : std::nullopt;
                recordStep([gif, display, &c] { c.recordFullscreen(gif, display); });
            });
        }
    } else {
        addItem(sub, QStringLiteral("Full Screen"),
                [this, gif, &c] { recordStep([gif, &c] { c.recordFullscreen(gif, std::nullopt); }); });
    }
    return sub;
}

void StatusBarController::buildRecordingMenu() {
    auto& r = CaptureCoordinator::shared().recorder();
    addItem(m_menu, QStringLiteral("Stop Recording"), [&r] { QTimer::singleShot(0, [&r] { r.stop(); }); },
            HotkeyAction::recordScreen);
    if (r.state() == ScreenRecorder::State::paused)
        addItem(m_menu, QStringLiteral("Resume Recording"), [&r] { r.resume(); });
    else
        addItem(m_menu, QStringLiteral("Pause Recording"), [&r] { r.pause(); });
    addItem(m_menu, QStringLiteral("Restart Recording"), [] { CaptureCoordinator::shared().restartRecording(); });
    addItem(m_menu, QStringLiteral("Cancel Recording (Discard)"),
            [&r] { QTimer::singleShot(0, [&r] { r.cancel(false); }); });
}

void StatusBarController::addEntry(const MenuBarEntry& entry) {
    using K = MenuBarEntry::Kind;
    auto& c = CaptureCoordinator::shared();
    QAction* a = nullptr;
    switch (entry.kind) {
    case K::separator: m_menu->addSeparator(); return;
    case K::openApp:
        a = addItem(m_menu, entry.title(), [] { MainWindowController::show(MainSection::home); });
        a->setIcon(QIcon::fromTheme(QStringLiteral("go-home")));
        break;
    case K::agents: {
        const QStringList names = g_agentNames ? g_agentNames() : QStringList();
        a = addItem(m_menu, QStringLiteral("AI: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" connected"),
                    [] { MainWindowController::show(MainSection::agents); });
        break;
    }
    case K::captureArea: a = addItem(m_menu, entry.title(), [&c] { c.captureArea(); }, HotkeyAction::captureArea); break;
    case K::captureWindow:
        a = addItem(m_menu, entry.title(), [&c] { c.captureWindow(); }, HotkeyAction::captureWindow);
        break;
    case K::captureFullscreen:
        a = addItem(m_menu, entry.title(), [&c] { c.captureFullscreen(); }, HotkeyAction::captureFullscreen);
        break;
    case K::capturePreviousArea:
        a = addItem(m_menu, entry.title(), [&c] { c.capturePreviousArea(); }, HotkeyAction::capturePreviousArea);
        break;
    case K::allInOne: a = addItem(m_menu, entry.title(), [&c] { c.captureAllInOne(); }, HotkeyAction::allInOne); break;
    case K::recordScreen:
    case K::recordGIF:
        a = m_menu->addMenu(recordMenu(entry.kind == K::recordGIF));
        a->setText(entry.title());
        break;
    case K::captureText: a = addItem(m_menu, entry.title(), [&c] { c.captureText(); }, HotkeyAction::captureText); break;
    case K::scrollingCapture:
        a = addItem(m_menu, entry.title(), [&c] { c.scrollingCapture(); }, HotkeyAction::scrollingCapture);
        break;
    case K::timedCapture: {
        auto* sub = new QMenu(m_menu);
        addItem(sub, QStringLiteral("Fullscreen in 3 Seconds"), [&c] { c.timedFullscreen(3); });
        addItem(sub, QStringLiteral("Fullscreen in 10 Seconds"), [&c] { c.timedFullscreen(10); });
        sub->addSeparator();
        addItem(sub, QStringLiteral("Area in 3 Seconds"), [&c] { c.timedArea(3); });
        addItem(sub, QStringLiteral("Area in 10 Seconds"), [&c] { c.timedArea(10); });
        a = m_menu->addMenu(sub);
        a->setText(entry.title());
        break;
    }
    case K::desktopIcons: {
        const bool widgets = Defaults::shared().boolean(QStringLiteral("hideDesktopWidgets"));
        a = addItem(m_menu, entry.title() + (widgets ? QStringLiteral(" & Widgets") : QString()),
                    [] { DesktopIconHider::shared().toggle(); });
        a->setCheckable(true);
        a->setChecked(DesktopIconHider::shared().isActive());
        break;
    }
    case K::pins: {
        auto* sub = new QMenu(m_menu);
        addItem(sub, PinController::pinsHidden() ? QStringLiteral("Show All Pins") : QStringLiteral("Hide All Pins"),
                [] { PinController::hideAll(); }, HotkeyAction::togglePins);
        addItem(sub, QStringLiteral("Close All Pins"), [] { PinController::closeAll(); });
        a = m_menu->addMenu(sub);
        a->setText(entry.title());
        a->setEnabled(PinController::pinCount() > 0);
        break;
    }
    case K::restoreThumbnail:
        a = addItem(m_menu, entry.title(), [] { QuickAccess::restoreLastClosed(); });
        a->setEnabled(QuickAccess::recentlyClosedCount() > 0);
        break;
    case K::history: a = addItem(m_menu, entry.title(), [] { MainWindowController::show(MainSection::library); }); break;
    case K::openProject: a = addItem(m_menu, entry.title(), [this] { openProject(); }); break;
    case K::openClipboard: a = addItem(m_menu, entry.title(), [] { ClipboardOpener::openClipboard(); }); break;
    case K::settings: a = addItem(m_menu, entry.title(), [] { MainWindowController::show(MainSection::settings); }); break;
    case K::updates:
        a = addItem(m_menu, entry.title(), [] { UpdateChecker::checkNow(); });
        a->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
        break;
    case K::about:
        a = addItem(m_menu, entry.title(), [] { AboutBox::show(); });
        a->setIcon(QIcon::fromTheme(QStringLiteral("help-about")));
        break;
    case K::quit:
        a = m_menu->addAction(entry.title());
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        a->setShortcutVisibleInContextMenu(true);
        a->setIcon(QIcon::fromTheme(QStringLiteral("application-exit")));
        connect(a, &QAction::triggered, this, [] { AppQuit::request(); });
        break;
    }
    if (a) a->setObjectName(entry.id());
}

void StatusBarController::openProject() { detach(openProjectPanel()); }

QCoro::Task<std::optional<QImage>> StatusBarController::captureMenu() {
    if (m_menuCapturePending) co_return std::nullopt;
    if (!m_statusItem->isVisible()) {
        qWarning("Menu capture: the tray icon is not shown");
        co_return std::nullopt;
    }
    m_menuCapturePending = true;
    QPointer<StatusBarController> self(this);
    std::optional<QImage> image;
    // A popup can be closed again as soon as it opens: by a key release or a
    // focus change the window manager makes late on a busy machine. It is
    // then opened once more.
    for (int attempt = 0; attempt < 3 && self && !image; ++attempt) {
        const QRect anchor = m_statusItem->geometry();
        m_menu->popup(anchor.isValid() ? anchor.bottomLeft() : QCursor::pos());
        // On the screen, then a little longer: what is taken is what the
        // user would see.
        for (int waited = 0; waited < 5000 && self && m_menu->isVisible() && !isOnScreen(m_menu); waited += 25) {
            auto waiting = Clock::current().sleep(25);
            co_await std::move(waiting);
        }
        auto settling = Clock::current().sleep(150);
        co_await std::move(settling);
        if (!self) break;
        if (!m_menu->isVisible()) {
            qWarning("Menu capture: the menu closed before it was taken (attempt %d)", attempt + 1);
            continue;
        }
        // The menu's own widget, rendered as it is on screen.
        const QPixmap shot = m_menu->grab();
        if (!shot.isNull()) image = shot.toImage();
    }
    if (self) {
        m_menu->hide();
        m_menuCapturePending = false;
    }
    co_return image;
}

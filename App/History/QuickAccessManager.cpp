#include "History/QuickAccessManager.h"

#include "History/QAItemView.h"
#include "Platform/Defaults.h"
#include "Platform/Displays.h"
#include "Platform/FloatingWindows.h"
#include "Platform/MediaProbe.h"
#include "Platform/SafeFiles.h"
#include "Settings/Prefs.h"
#include "Shell/Toast.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRestackMs = 180;

QSizeF boxFor(QAOSize size) {
    switch (size) {
    case QAOSize::small: return {190, 130};
    case QAOSize::large: return {380, 260};
    case QAOSize::medium: break;
    }
    return {280, 190};
}

QScreen* mainScreen() {
    if (QScreen* s = QGuiApplication::primaryScreen()) return s;
    const auto all = QGuiApplication::screens();
    return all.isEmpty() ? nullptr : all.front();
}

void moveTo(QWidget* panel, QPoint target, bool animated) {
    auto* running = panel->findChild<QPropertyAnimation*>(QStringLiteral("restack"), Qt::FindDirectChildrenOnly);
    if (running) {
        running->stop();
        delete running;
    }
    if (!animated || !panel->isVisible() || panel->pos() == target) {
        panel->move(target);
        return;
    }
    auto* slide = new QPropertyAnimation(panel, "pos", panel);
    slide->setObjectName(QStringLiteral("restack"));
    slide->setDuration(kRestackMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// MARK: - QAPanel

QAPanel::QAPanel(QAItem item, QuickAccessManager* manager)
    : QWidget(nullptr), m_item(std::move(item)), m_manager(manager) {
    FloatingWindows::prepareCoverable(this);
    setWindowTitle(QStringLiteral("Quick Access"));
    // The panel is never the active window, and Qt shows tool tips only in
    // active windows unless told otherwise.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    const QSizeF size = sizeFor(m_item, Prefs::qaoSize());
    setFixedSize(int(std::lround(size.width())), int(std::lround(size.height())));
    move(-400, 20); // off screen until the first layout
    m_view = new QAItemView(m_item, this);
    m_view->setGeometry(rect());
    OwnWindows::excludeFromCapture(this);
}

QAPanel::~QAPanel() = default;

QSizeF QAPanel::sizeFor(const QAItem& item, QAOSize setting) {
    const QSizeF box = boxFor(setting);
    // Only the thumbnail's shape counts; a capture's own size gives it
    // without the rounding of the smaller picture kept.
    const QSizeF thumb = item.thumbnail.isNull()       ? QSizeF()
                         : !item.pixelSize.isEmpty() ? QSizeF(item.pixelSize)
                                                     : item.thumbnail.deviceIndependentSize();
    if (thumb.width() > 0 && thumb.height() > 0) {
        const double scale = std::min(box.width() / thumb.width(), box.height() / thumb.height());
        return {std::max(thumb.width() * scale, 100.0), std::max(thumb.height() * scale, 70.0)};
    }
    return {box.width(), box.height() * 0.85};
}

void QAPanel::resizeEvent(QResizeEvent*) {
    if (m_view) m_view->setGeometry(rect());
    // Without a compositor the corners cannot be transparent: cut them.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void QAPanel::closeEvent(QCloseEvent* event) {
    // Closed from outside (the window manager, or the application quitting):
    // leave the stack the usual way. The close is never refused: a refused
    // close would call off the application's quit.
    dismiss();
    event->accept();
}

void QAPanel::scheduleAutoDismiss(double seconds) {
    m_dismissTask.cancel();
    QPointer<QAPanel> weak = this;
    m_dismissTask = Clock::current().schedule(qint64(std::llround(seconds * 1000.0)), [weak] {
        if (weak) weak->dismiss();
    });
}

void QAPanel::dismiss() {
    m_dismissTask.cancel();
    if (m_manager) m_manager->close(this);
}

// MARK: - QuickAccessManager

QuickAccessManager& QuickAccessManager::shared() {
    static QuickAccessManager manager;
    return manager;
}

QuickAccessManager::QuickAccessManager() {
    if (qApp) connect(qApp, &QGuiApplication::focusWindowChanged, this, &QuickAccessManager::followFocus);
}

namespace {
// A window the user works in: a framed, ordinary top-level window (the main
// window, an editor, a dialog), not a panel, pop-up, toast or overlay.
QWidget* workWindowOf(QWindow* window) {
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() != window || qobject_cast<QAPanel*>(w) || !w->isVisible()) continue;
        const Qt::WindowFlags flags = w->windowFlags();
        const Qt::WindowType type = w->windowType();
        if ((type == Qt::Window || type == Qt::Dialog) &&
            !(flags & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)))
            return w;
    }
    return nullptr;
}
} // namespace

void QuickAccessManager::followFocus(QWindow* focused) {
    QWidget* work = workWindowOf(focused);
    // Another of our windows (a menu, a toast, a prompt) changes nothing.
    if (focused && !work) return;
    setBehind(work);
}

void QuickAccessManager::setBehind(QWidget* work) {
    // (A window deleted meanwhile has left m_behind empty already.)
    if (work == m_behind && (work != nullptr) == m_stackBehind) return;
    if (m_behind) m_behind->removeEventFilter(this);
    m_behind = work;
    m_stackBehind = work != nullptr;
    // A window closed or hidden while the user works in it gives the
    // toolkit's focus no say: its leaving is watched here.
    if (work) work->installEventFilter(this);
    for (QAPanel* panel : std::as_const(m_panels)) applyLayer(panel);
}

bool QuickAccessManager::eventFilter(QObject* watched, QEvent* event) {
    // Every click on a panel, on its picture or its buttons alike, reaches
    // the panel's window first.
    if (watched->isWindowType()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            if (event->type() != QEvent::MouseButtonRelease) m_lastPressMs = Clock::current().monotonicMs();
            // A double click is one gesture, and its first click acted: the
            // second acts no more, on a panel that stays (a movie opened, a
            // button pressed) as on one that left. The widgets then hear
            // only its release, which follows no press of theirs.
            if (event->type() == QEvent::MouseButtonDblClick) return true;
            // A panel that has left the stack (its first click opened it)
            // may still get the second click of a double click that the X
            // server sent before the panel was gone: it acts no more.
            const bool inStack = std::any_of(m_panels.cbegin(), m_panels.cend(),
                                             [watched](QAPanel* p) { return p->windowHandle() == watched; });
            return !inStack;
        }
        default: break;
        }
    }
    if (watched == m_behind && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        QTimer::singleShot(0, this, [this] { setBehind(workWindowOf(QGuiApplication::focusWindow())); });
    return false;
}

void QuickAccessManager::applyLayer(QAPanel* panel) {
    if (m_behind && m_behind->isVisible()) FloatingWindows::keepAbove(panel, false, m_behind);
    else FloatingWindows::keepAbove(panel, true);
}

void QuickAccessManager::add(const QAItem& item) {
    auto* panel = new QAPanel(item, this);
    for (QAPanel* older : std::as_const(m_panels)) older->itemView()->setAccent(false);
    m_panels.append(panel);
    panel->itemView()->setAccent(true);
    makeRoom();
    panel->show();
    panel->windowHandle()->installEventFilter(this);
    if (!m_behind) panel->raise();
    FloatingWindows::joinAllDesktops(panel);
    applyLayer(panel);
    layout(true);
    const qint64 seconds = Defaults::shared().integer(QStringLiteral("qaoAutoDismiss"));
    if (seconds >= 1) panel->scheduleAutoDismiss(double(seconds));
    emit stackChanged();
}

void QuickAccessManager::addMedia(const QString& filePath, bool isGIF) {
    QAItem item;
    item.kind = isGIF ? QAItem::Kind::gif : QAItem::Kind::video;
    item.fileURL = filePath;
    if (isGIF) {
        SafeFiles::RegularFile file(filePath);
        if (file.openForReading()) {
            QImageReader reader(&file);
            item.thumbnail = QAItem::thumbnailOf(reader.read()); // null when unreadable: a panel without thumbnail
        }
    }
    add(item);
    if (!isGIF) generateVideoThumbnail(filePath);
}

void QuickAccessManager::generateVideoThumbnail(const QString& filePath) {
    QPointer<QuickAccessManager> self = this;
    QtConcurrent::run([filePath] { return MediaProbe::probe(filePath, 0.1).frame; })
        .then(this, [self, filePath](QImage frame) {
            if (!self || frame.isNull()) return;
            for (QAPanel* panel : std::as_const(self->m_panels)) {
                if (panel->item().fileURL != filePath) continue;
                panel->itemView()->setImage(frame);
                break;
            }
        });
}

void QuickAccessManager::layout(bool animated) {
    m_heldLayout.cancel();
    QScreen* screen = mainScreen();
    if (!screen) return;
    const QRect f = screen->availableGeometry();
    int bottom = f.y() + f.height() - margin; // exclusive bottom edge of the next panel
    for (auto it = m_panels.crbegin(); it != m_panels.crend(); ++it) {
        QAPanel* panel = *it;
        const QPoint target(f.x() + margin, bottom - panel->height());
        moveTo(panel, target, animated);
        bottom = target.y() - gap;
    }
}

void QuickAccessManager::leaveStack(QAPanel* panel) {
    m_recentlyClosed.prepend(panel->item());
    while (m_recentlyClosed.size() > maxRecentlyClosed) m_recentlyClosed.removeLast();
    m_panels.removeAll(panel);
    panel->cancelAutoDismiss();
    panel->hide();
    panel->deleteLater();
}

void QuickAccessManager::makeRoom() {
    QScreen* screen = mainScreen();
    if (!screen) return;
    const int room = screen->availableGeometry().height() - margin;
    auto height = [this] {
        int total = 0;
        for (QAPanel* panel : std::as_const(m_panels)) total += panel->height() + gap;
        return total - gap;
    };
    // The newest always stays, even when it alone is too tall.
    while (m_panels.size() > 1 && height() > room) leaveStack(m_panels.first());
}

void QuickAccessManager::close(QAPanel* panel) {
    if (!m_panels.contains(panel)) return;
    leaveStack(panel);
    if (!m_panels.isEmpty()) m_panels.last()->itemView()->setAccent(true);
    closeGaps();
    emit stackChanged();
}

void QuickAccessManager::closeGaps() {
    // A click that opened or closed a panel may be the first of a double
    // click: the second must find the gap, not the next panel.
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const qint64 since = m_lastPressMs < 0 ? interval : Clock::current().monotonicMs() - m_lastPressMs;
    // (A clock swapped by a test since the press can read earlier.)
    if (since >= interval || since < 0) {
        layout(true);
        return;
    }
    // Looked at again then: a press meanwhile holds the gaps longer.
    m_heldLayout = Clock::current().schedule(interval - since, [this] { closeGaps(); });
}

void QuickAccessManager::restoreLastClosed() {
    if (m_recentlyClosed.isEmpty()) {
        Toast::show(QStringLiteral("Nothing to restore"), 2.2);
        return;
    }
    const QAItem item = m_recentlyClosed.takeFirst();
    add(item);
    // The frame of a movie lives only in its old panel: make it again.
    if (item.kind == QAItem::Kind::video) generateVideoThumbnail(item.fileURL);
}

void QuickAccessManager::orderOutAll() {
    for (QAPanel* panel : std::as_const(m_panels)) panel->hide();
}

void QuickAccessManager::orderInAll() {
    for (QAPanel* panel : std::as_const(m_panels)) {
        panel->show();
        if (!m_behind) panel->raise();
        FloatingWindows::joinAllDesktops(panel);
        applyLayer(panel);
    }
    layout(false);
}

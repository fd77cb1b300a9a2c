#include "History/QAItemView.h"

#include "History/QuickAccessManager.h"
#include "Platform/Defaults.h"
#include "Platform/KeyMonitor.h"
#include "Platform/NearbyShare.h"
#include "Platform/PlatformWords.h"
#include "Base/ScrollDelta.h"
#include "WebService/Usage.h"
#include "Platform/LabelText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <memory>

namespace {

constexpr int kFadeMs = 150;
constexpr int kSwipeMs = 160;
constexpr double kDragDistance = 5;

struct ButtonEntry {
    const char* themeIcon;
    const char* glyph; // drawn when neither icon exists
    const char* label;
    void (QAItemView::*action)();
};

QList<ButtonEntry> buttonsFor(QAItem::Kind kind) {
    const ButtonEntry copy{"edit-copy", "\u2750", "Copy", &QAItemView::copyItem};
    const ButtonEntry save{"document-save", "\u2193", "Save", &QAItemView::saveItem};
    const ButtonEntry reveal{"system-search", "\u2315", "Reveal", &QAItemView::revealItem};
    const ButtonEntry close{"window-close", "\u2715", "Close", &QAItemView::closeItem};
    switch (kind) {
    case QAItem::Kind::image:
        return {{"document-edit", "\u270E", "Annotate", &QAItemView::annotate},
                {"tools-wizard", "\u2726", "Beautify", &QAItemView::beautifyItem},
                {"edit-find", "T", "Extract Text", &QAItemView::extractText},
                copy, save,
                {"window-pin", "\u25C9", "Pin", &QAItemView::pinItem},
                close};
    case QAItem::Kind::video:
        return {{"edit-cut", "\u2702", "Edit / Trim", &QAItemView::editVideo}, copy, save, reveal, close};
    case QAItem::Kind::gif:
        return {copy, save, reveal, close};
    }
    return {};
}

// The bar over the bottom of the thumbnail; clicks on it never open the item.
class ButtonBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 166));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

} // namespace

QAItemView::QAItemView(QAItem item, QAPanel* panel)
    : QWidget(panel), m_item(std::move(item)), m_panel(panel), m_image(m_item.thumbnail) {
    setMouseTracking(false);
    m_bar = new ButtonBar(this);
    m_bar->setAttribute(Qt::WA_NoMousePropagation);
    auto* effect = new QGraphicsOpacityEffect(m_bar);
    effect->setOpacity(0);
    m_bar->setGraphicsEffect(effect);
    m_bar->hide();
    buildButtons();
}

QAItemView::~QAItemView() { removeKeyMonitor(); }

void QAItemView::buildButtons() {
    for (const ButtonEntry& entry : buttonsFor(m_item.kind)) {
        auto* button = new QToolButton(m_bar);
        const QString label = QString::fromUtf8(entry.label);
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(entry.themeIcon));
        if (icon.isNull()) {
            button->setText(QString::fromUtf8(entry.glyph));
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            button->setIcon(icon);
            button->setIconSize(QSize(18, 18));
        }
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(label);
        button->setAccessibleName(label);
        button->setStyleSheet(QStringLiteral(
            "QToolButton { color: white; border: none; background: transparent; font-size: 16px; }"
            "QToolButton:hover { background: rgba(255,255,255,40); }"));
        const auto action = entry.action;
        connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
    }
}

QList<QToolButton*> QAItemView::buttons() const {
    return m_bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void QAItemView::setImage(const QImage& image) {
    m_image = QAItem::thumbnailOf(image);
    update();
}

void QAItemView::setAccent(bool accent) {
    m_accent = accent;
    update();
}

bool QAItemView::buttonBarVisible() const {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_bar->graphicsEffect());
    return m_bar->isVisible() && effect->opacity() > 0;
}

void QAItemView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, 10, 10);
    p.fillPath(clip, palette().color(QPalette::Window));
    if (!m_image.isNull()) {
        // Fitted proportionally, up or down.
        const QSizeF size = m_image.deviceIndependentSize().scaled(bounds.size(), Qt::KeepAspectRatio);
        const QRectF target(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, m_image);
        p.restore();
    }
    const double width = m_accent ? 2 : 1;
    const QColor color = m_accent ? QGuiApplication::palette().color(QPalette::Highlight) : QColor(255, 255, 255, 64);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
}

void QAItemView::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, height() - barHeight, width(), barHeight);
    const auto all = buttons();
    if (all.isEmpty()) return;
    const double each = double(width()) / all.size();
    for (int i = 0; i < all.size(); ++i) {
        const int x0 = int(std::lround(i * each));
        const int x1 = int(std::lround((i + 1) * each));
        all[i]->setGeometry(x0, 0, x1 - x0, barHeight);
    }
}

// MARK: - Hover

void QAItemView::fadeBar(bool in) {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_bar->graphicsEffect());
    auto* fade = new QPropertyAnimation(effect, "opacity", m_bar);
    fade->setDuration(kFadeMs);
    fade->setEndValue(in ? 1.0 : 0.0);
    if (in) m_bar->show();
    else connect(fade, &QPropertyAnimation::finished, m_bar, [this, effect] { if (effect->opacity() == 0) m_bar->hide(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QAItemView::enterEvent(QEnterEvent*) {
    if (m_panel) m_panel->cancelAutoDismiss();
    fadeBar(true);
    installKeyMonitor();
}

void QAItemView::leaveEvent(QEvent*) {
    fadeBar(false);
    removeKeyMonitor();
    const qint64 seconds = Defaults::shared().integer(QStringLiteral("qaoAutoDismiss"));
    if (seconds >= 1 && m_panel) m_panel->scheduleAutoDismiss(double(seconds));
}

// MARK: - Keys

void QAItemView::installKeyMonitor() {
    if (m_keyMonitorInstalled) return;
    m_keyMonitorInstalled = true;
    // Keys bound for our own windows: handled shortcuts are consumed.
    qApp->installEventFilter(this);
    // Keys bound for other apps: observed, never taken. While one of our
    // windows has the focus the filter above sees the key already.
    QPointer<QAItemView> weak = this;
    m_globalKeyMonitor = GlobalKeyMonitor::start([weak](quint32 keysym, Qt::KeyboardModifiers mods) {
        if (!weak || QGuiApplication::focusWindow()) return;
        if (keysym < 0x20 || keysym > 0x7e) return;
        weak->handleShortcut(QChar(char16_t(keysym)).toLower(), mods);
    });
}

void QAItemView::removeKeyMonitor() {
    if (!m_keyMonitorInstalled) return;
    m_keyMonitorInstalled = false;
    qApp->removeEventFilter(this);
    m_globalKeyMonitor.reset();
}

bool QAItemView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // A key the hovered thumbnail answers wins over the same key in the
        // menu of the window that has the keyboard (Ctrl+W closes the
        // thumbnail, not the window): taken, the key comes as a key press.
        auto* key = static_cast<QKeyEvent*>(event);
        static const QList<int> answered{Qt::Key_C, Qt::Key_S, Qt::Key_E, Qt::Key_T, Qt::Key_W};
        if ((key->modifiers() & Qt::ControlModifier) && answered.contains(key->key())) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() < Qt::Key_A || key->key() > Qt::Key_Z) return false;
    const QChar letter = QChar(char16_t('a' + (key->key() - Qt::Key_A)));
    return handleShortcut(letter, key->modifiers());
}

bool QAItemView::handleShortcut(QChar key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier)) return false;
    switch (key.toLower().unicode()) {
    case 'c': copyItem(); return true;
    case 's': saveItem(); return true;
    case 'e':
        Usage::count(QStringLiteral("quick.annotate"));
        openItem();
        return true;
    case 't': copyText(); return true;
    case 'w':
        if (m_panel) m_panel->dismiss();
        return true;
    default: return false;
    }
}

// MARK: - Click and drag out

void QAItemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_mouseDownLocation = event->position().toPoint();
    m_didDrag = false;
}

void QAItemView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_mouseDownLocation || m_didDrag) return;
    const QPointF d = event->position() - QPointF(*m_mouseDownLocation);
    if (std::hypot(d.x(), d.y()) <= kDragDistance) return;
    m_didDrag = true;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_item.fileURL)});
    drag->setMimeData(data);
    if (!m_image.isNull())
        drag->setPixmap(QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Usage::count(QStringLiteral("quick.drag"));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void QAItemView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool clicked = m_mouseDownLocation && !m_didDrag;
    const bool onBar = m_mouseDownLocation && buttonBarVisible() && m_bar->geometry().contains(*m_mouseDownLocation);
    m_mouseDownLocation.reset();
    if (clicked && !onBar) openItem();
}

// MARK: - Swipe to dismiss

void QAItemView::wheelEvent(QWheelEvent* event) {
    const QPointF delta = ScrollDelta::points(event);
    const bool ended = event->phase() == Qt::ScrollEnd;
    // Only sideways scrolling counts (the end of a gesture carries no delta).
    if (!ended && std::abs(delta.y()) >= std::abs(delta.x())) return;
    m_swipeOffset += delta.x();
    if (!m_panel) return;
    if (!ended && std::abs(m_swipeOffset) <= swipeThreshold) {
        m_panel->move(m_panel->x() + int(std::lround(delta.x())), m_panel->y());
        return;
    }
    if (std::abs(m_swipeOffset) > swipeThreshold) {
        const bool toLeft = m_swipeOffset < 0;
        m_swipeOffset = 0;
        swipeAway(toLeft);
        return;
    }
    // The gesture ended short of the threshold: back into the stack.
    m_swipeOffset = 0;
    QuickAccessManager::shared().layout(true);
}

void QAItemView::swipeAway(bool toLeft) {
    QAPanel* panel = m_panel;
    const int shift = toLeft ? -(40 + panel->width()) : panel->width() + 40;
    auto* group = new QParallelAnimationGroup(panel);
    auto* slide = new QPropertyAnimation(panel, "pos", group);
    slide->setDuration(kSwipeMs);
    slide->setEndValue(panel->pos() + QPoint(shift, 0));
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", group);
    fade->setDuration(kSwipeMs);
    fade->setEndValue(0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    QPointer<QAPanel> weak = panel;
    connect(group, &QAbstractAnimation::finished, panel, [weak] {
        if (!weak) return;
        weak->setWindowOpacity(1);
        weak->dismiss();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// MARK: - Context menu

void QAItemView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* QAItemView::buildMenu() {
    auto* menu = new QMenu(this);
    // The keys are labels only: the shortcuts work through the key monitors.
    auto add = [this, menu](const QString& title, void (QAItemView::*action)(), QChar key = {}) {
        QAction* a = menu->addAction(labelText(title), this, action);
        if (!key.isNull()) {
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (key.unicode() - 'A'))));
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        return a;
    };
    switch (m_item.kind) {
    case QAItem::Kind::image:
        add(QStringLiteral("Annotate"), &QAItemView::annotate, u'E');
        add(QStringLiteral("Beautify"), &QAItemView::beautifyItem);
        menu->addSeparator();
        add(QStringLiteral("Copy Image"), &QAItemView::copyItem, u'C');
        add(QStringLiteral("Copy Text"), &QAItemView::copyText, u'T');
        add(QStringLiteral("Extract Text…"), &QAItemView::extractText);
        break;
    case QAItem::Kind::video:
        add(QStringLiteral("Edit / Trim"), &QAItemView::editVideo);
        add(QStringLiteral("Copy"), &QAItemView::copyItem, u'C');
        break;
    case QAItem::Kind::gif:
        add(QStringLiteral("Copy"), &QAItemView::copyItem, u'C');
        break;
    }
    menu->addSeparator();
    // Offered only while a nearby device is in reach. The menu opens with
    // the last answer and follows the lookup its opening starts: a device
    // that left takes the entry away, one that came adds it.
    const QString sendTitle = labelText(platformText(QStringLiteral("AirDrop…")));
    QAction* share = add(QStringLiteral("Share…"), &QAItemView::shareItem);
    auto send = std::make_shared<QPointer<QAction>>();
    auto followDevices = [this, menu, share, send, sendTitle] {
        if (NearbyShare::available() && !*send) {
            *send = new QAction(sendTitle, menu);
            connect(*send, &QAction::triggered, this, &QAItemView::airDropItem);
            menu->insertAction(share, *send);
        } else if (!NearbyShare::available() && *send) {
            menu->removeAction(*send);
            delete send->data();
        }
    };
    followDevices();
    NearbyShare::watch(menu, followDevices);
    NearbyShare::refresh();
    add(QStringLiteral("Save As…"), &QAItemView::saveItem, u'S');
    add(platformText(QStringLiteral("Reveal in Finder")), &QAItemView::revealItem);
    menu->addSeparator();
    add(QStringLiteral("Close"), &QAItemView::closeItem, u'W');
    return menu;
}

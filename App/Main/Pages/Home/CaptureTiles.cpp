#include "Main/Pages/Home/CaptureTiles.h"

#include "Hotkeys/HotkeyManager.h"
#include "Main/Brand.h"
#include "Main/MainWindowController.h"
#include "Main/ThemeButtons.h"
#include "Main/HoverTile.h"
#include "Main/ThemePaint.h"
#include "Main/ThemeViews.h"

#include <QEnterEvent>
#include <algorithm>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace {

constexpr double kTileRadius = 18;
constexpr double kTilePadding = 16;
constexpr double kTileIcon = 42;
constexpr int kSpacing = 14;
constexpr int kMinColumn = 178;
constexpr int kMaxColumn = 260;
constexpr Spring kHoverSpring{0.35, 0.7};

} // namespace

CaptureTile::CaptureTile(const CaptureAction& action, QWidget* parent)
    : QAbstractButton(parent), m_action(action), m_hover(kHoverSpring) {
    setAccessibleName(action.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_ticker = new FrameTicker(this, [this] { return m_hover.isMoving(); }, [this] { update(); });
    PressFeedback::install(this);
    HoverLift::install(this, 1.03);
    connect(this, &QAbstractButton::clicked, this, [this] { MainWindowController::hideThenRun(m_action.run); });
}

std::optional<QString> CaptureTile::keyCapText() const {
    if (!m_action.hotkey) return std::nullopt;
    const std::optional<Hotkey> key = HotkeyManager::shared().hotkey(*m_action.hotkey);
    if (!key) return std::nullopt;
    return key->display();
}

QSize CaptureTile::sizeHint() const { return {kMinColumn, kHeight}; }

void CaptureTile::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void CaptureTile::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CaptureTile::setHovering(bool hovering) {
    m_hover.setTarget(hovering ? 1 : 0);
    m_ticker->restart();
    update();
}

void CaptureTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintHoverTile(p, rect(), {kTileRadius, kTilePadding, kTileIcon, 0.05, 0.11, 0.2, 6}, m_action.symbol, m_action.colors,
                   m_hover.value());
    const bool dark = Brand::isDark();
    QStringList shortened; // what is drawn short, whole in the tooltip

    if (const std::optional<QString> key = keyCapText()) {
        // Shortcut names are longer here than modifier glyphs: a cap that
        // does not fit beside the (turned, grown) icon steps its type down a
        // little, and only then ends in an ellipsis.
        const double room = std::max(0.0, width() - 2 * kTilePadding - kTileIcon - 6 - 8 - 12);
        QFont font = KeyCap::font();
        for (const double size : {9.5, 9.0})
            if (QFontMetricsF(font).horizontalAdvance(*key) > room) Brand::setDesignSize(font, size);
        const QFontMetricsF fm(font);
        const QString shown = fm.elidedText(*key, Qt::ElideRight, room);
        if (shown != *key) shortened << *key;
        const QRectF cap(width() - kTilePadding - fm.horizontalAdvance(shown) - 12, kTilePadding,
                         fm.horizontalAdvance(shown) + 12, QFontMetricsF(KeyCap::font()).height() + 5);
        p.setPen(QPen(Brand::withOpacity(Brand::primary(dark), 0.10), 1));
        p.setBrush(Brand::withOpacity(Brand::primary(dark), 0.07));
        p.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setFont(font);
        p.setPen(Brand::secondary(dark));
        p.drawText(cap, Qt::AlignCenter, shown);
    }

    const double textTop = kTilePadding + kTileIcon + 14;
    const double textWidth = width() - 2 * kTilePadding;
    const QFont title = Brand::uiFont(14.5, QFont::Bold);
    const QFont subtitle = Brand::uiFont(11.5);
    const QFontMetricsF tm(title), sm(subtitle);
    p.setFont(title);
    p.setPen(Brand::primary(dark));
    const QString shownTitle = tm.elidedText(m_action.title, Qt::ElideRight, textWidth);
    if (shownTitle != m_action.title) shortened << m_action.title;
    p.drawText(QRectF(kTilePadding, textTop, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    p.setFont(subtitle);
    p.setPen(Brand::secondary(dark));
    const QString shownSubtitle = sm.elidedText(m_action.subtitle, Qt::ElideRight, textWidth);
    if (shownSubtitle != m_action.subtitle) shortened << m_action.subtitle;
    p.drawText(QRectF(kTilePadding, textTop + tm.height() + 2, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               shownSubtitle);
    const QString tip = shortened.join(u'\n');
    if (toolTip() != tip) setToolTip(tip);
}

CaptureGrid::CaptureGrid(QWidget* parent) : QWidget(parent) {
    for (const CaptureAction& action : CaptureAction::all()) m_tiles << new CaptureTile(action, this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::pair<int, double> CaptureGrid::columns(int width) {
    const int n = std::max(1, (width + kSpacing) / (kMinColumn + kSpacing));
    const double cell = std::min<double>(kMaxColumn, double(width - kSpacing * (n - 1)) / n);
    return {n, std::max<double>(cell, kMinColumn)};
}

int CaptureGrid::heightForWidth(int width) const {
    const int n = columns(width).first;
    const int rows = int((m_tiles.size() + n - 1) / n);
    return rows * CaptureTile::kHeight + (rows - 1) * kSpacing;
}

QSize CaptureGrid::sizeHint() const { return {4 * kMinColumn + 3 * kSpacing, heightForWidth(4 * kMinColumn + 3 * kSpacing)}; }
QSize CaptureGrid::minimumSizeHint() const { return {kMinColumn, CaptureTile::kHeight}; }

void CaptureGrid::resizeEvent(QResizeEvent* event) {
    const int width = event->size().width();
    const auto [n, cell] = columns(width);
    const double total = n * cell + (n - 1) * kSpacing;
    const double left = std::max(0.0, (width - total) / 2);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / n, col = i % n;
        m_tiles[i]->setGeometry(QRectF(left + col * (cell + kSpacing), row * (CaptureTile::kHeight + kSpacing), cell,
                                       CaptureTile::kHeight)
                                    .toRect());
    }
}

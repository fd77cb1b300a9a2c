#pragma once
// One row of the main window's sidebar: a symbol, a title and an optional
// count badge, as a button (Tab reaches it, Space presses it). The
// selection pill behind the selected row is drawn by the sidebar, so it can
// slide from row to row; the row draws its hover plate, its icon in white
// or in its gradient, and its badge.

#include "Main/Motion.h"
#include "Main/ThemeButtons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

class Sidebar;

class SidebarRow : public ThemeButton {
public:
    struct Look {
        QString id;           // "library", "settingscapture", ...
        QString title;
        QString symbol;
        QList<QColor> colors; // the icon's gradient when not selected
        bool compact = false;
    };
    enum class BadgeKind { none, support, agents };

    SidebarRow(Look look, Sidebar* sidebar);
    const Look& look() const { return m_look; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The badge: support shows any count of 1 or more at once; agents grows
    // in from nothing and shrinks away on the badge spring.
    void setBadgeKind(BadgeKind kind) { m_badgeKind = kind; }
    void setBadgeCount(qint64 count);
    qint64 badgeCount() const { return m_count; }
    // The badge's scale now (0: none shown).
    double badgeScale() const;
    // The badge capsule's rectangle at full size, in row coordinates; empty without a badge.
    QRectF badgeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool isAnimating() const override;

private:
    QFont titleFont() const;
    QString badgeText() const;

    Look m_look;
    Sidebar* m_sidebar;
    bool m_selected = false;
    bool m_keyboardFocus = false;
    BadgeKind m_badgeKind = BadgeKind::none;
    qint64 m_count = 0;
    qint64 m_shownCount = 0; // kept while an agents badge shrinks away
    SpringValue m_badge{Springs::badge};
};

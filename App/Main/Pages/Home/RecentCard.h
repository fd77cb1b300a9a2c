#pragma once
// One capture of the home page's recent strip: its thumbnail with the
// kind, the app it came from, the duration and how long ago it was taken.
// A click opens it; while hovered, three quick actions (open, copy, show in
// the file manager) sit in the top-right corner; dragging it out drags the
// file. EmptyRecent stands in for the strip when there is nothing yet.

#include "Main/Motion.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class ThumbnailStore;
class ThumbnailView;

class RecentCard : public QWidget {
public:
    explicit RecentCard(QString path, QWidget* parent = nullptr, ThumbnailStore* store = nullptr);
    const QString& path() const { return m_path; }
    // The caption, read from the index now.
    QString title() const;
    std::optional<QString> duration() const;
    QString when() const;
    bool isHovering() const { return m_hovering; }
    // The quick actions, in order: open, copy, show in the file manager.
    const QList<QAbstractButton*>& quickActions() const { return m_quick; }
    // How far the quick actions have come in (0 gone, 1 in place).
    double quickActionsPresence() const;

    static constexpr int kWidth = 214;
    static constexpr int kHeight = 136;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovering(bool hovering);
    void hoverFrame();
    void startDrag();

    QString m_path;
    ThumbnailView* m_thumbnail;
    QWidget* m_overlay;
    QWidget* m_quickRow;
    QList<QAbstractButton*> m_quick;
    bool m_hovering = false;
    std::optional<QPoint> m_pressAt;
    friend class RecentCardOverlay;
    EasedValue m_hover;
    FrameTicker* m_ticker;
};

// "Nothing here yet": the placeholder card of an empty strip.
class EmptyRecent : public QWidget {
public:
    explicit EmptyRecent(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

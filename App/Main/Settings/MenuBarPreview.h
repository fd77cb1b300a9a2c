#pragma once
// The live preview at the head of the tray tab: a picture of the top of a
// screen with a panel holding the tray icon and, hanging below it, the tray
// menu opened, drawn from the stored tray settings and the effective
// shortcuts and redrawn whenever either changes. "Idle" shows the menu as
// it opens now, "Recording" the menu while a recording runs.

#include "Main/Settings/MenuBarPreviewRows.h"

#include <QWidget>
#include <functional>

class QLabel;

class MenuBarPreview : public QWidget {
public:
    explicit MenuBarPreview(QWidget* parent = nullptr);
    MenuBarPreviewRows::Mode mode() const { return m_mode; }
    void setMode(MenuBarPreviewRows::Mode mode);
    // The rows drawn now.
    const std::vector<MockMenuRow>& rows() const { return m_rows; }
    QString clickSummary() const;
    // The picture: wallpaper, panel strip and the menu (or the hidden note).
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    bool iconShown() const;
    QWidget* m_header;
    QLabel* m_summary;
    MenuBarPreviewRows::Mode m_mode = MenuBarPreviewRows::Mode::idle;
    std::vector<MockMenuRow> m_rows;
    std::function<void()> m_showMode;
};

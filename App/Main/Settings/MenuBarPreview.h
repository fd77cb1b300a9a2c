#pragma once
// The live preview at the head of the tray tab: a picture of the top of a
// screen with a panel whose tray holds the icon (a tray icon has no text:
// a recording's time is in its tooltip, which the line below the picture
// says) and, hanging below it, the tray menu opened, drawn from the stored tray settings and the effective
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
    // What a click on the icon does.
    QString clickSummary() const;
    // The line below the picture: the click summary and, while the timer
    // is on, where the recording's time shows.
    QString summaryText() const;
    // The picture: wallpaper, panel strip and the menu (or the hidden note).
    QRectF pictureRect() const;
    // The tray in the panel strip: the tray icon and a neighbour. The strip
    // holds nothing outside it.
    QRectF trayRect() const;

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

#pragma once
// The settings page: the title and search field, the tab bar and, below
// them, a scrolling area with the current tab or, while the query holds
// more than spaces, the matching settings. The tab and the row to flash
// live in the navigation model; the page keeps only its query. Opening a
// result switches to its tab, scrolls its row to the middle 0.2 s later
// and ends the flash 2.4 s after the open, if it still holds that row.

#include "Main/MainNavigation.h"
#include "Main/Motion.h"
#include "Main/Settings/SettingInfo.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class FrameTicker;
class QGraphicsOpacityEffect;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;
class SettingRow;
class SettingsSearchField;
class SettingsTabBar;

// What each tab shows: one table of tab views.
namespace SettingsTabPages {
using Factory = QWidget* (*)();
Factory factory(SettingsTab tab);
} // namespace SettingsTabPages

class SettingsView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool settingsWide READ settingsWide NOTIFY settingsWideChanged)
public:
    explicit SettingsView(MainNavigation& navigation, QWidget* parent = nullptr);

    // The width of the header, the bar and the content for a page width.
    static int contentWidth(int pageWidth);
    // Whether the content is 780 points wide or more (tabs lay out side by side).
    bool settingsWide() const { return m_wide; }

    QString query() const;
    void setQuery(const QString& query);
    bool isSearching() const;
    // The search's own operation: empties the query, unfocuses the field,
    // then shows the record's tab and flashes its row.
    void open(const SettingInfo& info);
    // The tab bar's choice: empties the query, then sets the tab.
    void chooseTab(SettingsTab tab);

    SettingsSearchField* searchField() const { return m_search; }
    SettingsTabBar* tabBar() const { return m_bar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The tab or the results now shown.
    QWidget* content() const { return m_content; }
    // The row of the current tab with this id, or none.
    SettingRow* row(const QString& id) const;
    // Whether the content is still rising or fading in, or a scroll moving.
    bool isAnimating() const;

signals:
    void settingsWideChanged(bool wide);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildContent(bool tabChanged);
    void reveal(const std::optional<QString>& id);
    void scrollToRow(const QString& id);
    // Where the scroll puts a row in the middle of the view, within its range.
    std::optional<int> scrollTarget(const QString& id);
    void frame();
    void relayout();

    MainNavigation& m_navigation;
    QWidget* m_header;
    SettingsSearchField* m_search;
    SettingsTabBar* m_bar;
    QScrollArea* m_scroll;
    QWidget* m_scrolled;      // the scroll area's widget
    QVBoxLayout* m_column;    // the content's line, then a stretch
    QHBoxLayout* m_line;      // holds the content, centred between two stretches
    QPointer<QWidget> m_content;
    bool m_showingResults = false;
    bool m_wide = true;
    QGraphicsOpacityEffect* m_fadeIn = nullptr;
    SpringValue m_rise{Springs::settingsTab, 1}; // 0: 8 points low and clear, 1: in place
    EasedValue m_resultsFade{Easing::easeOut, 0.2, 1};
    SpringValue m_scrollTo{Springs::settingsReveal};
    bool m_scrolling = false;
    QString m_scrollRow; // the row the scroll is bringing to the middle
    FrameTicker* m_ticker;
};

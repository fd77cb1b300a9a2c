#pragma once
// The library page: a title row over the history browser in a glass frame.
// Everything the page does (search, filters, selection, batch actions)
// belongs to the browser.

#include <QWidget>

class HistoryView;

class LibraryPage : public QWidget {
public:
    explicit LibraryPage(QWidget* parent = nullptr);
    HistoryView* history() const { return m_history; }

private:
    HistoryView* m_history;
};
